#include "commands.h"
#include "run_task.h"

#include "main/startup.h"
#include "services/cloud/api_client.h"
#include "services/cloud/credential_store.h"
#include "services/storage/storage_service.h"
#include "services/storage/store_lifecycle_service.h"
#include "services/sync/sync_service.h"
#include "store/box_store.h"
#include "utils/user_error.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QFileInfo>
#include <QTextStream>

#include <exception>
#include <optional>

using namespace quorvel;
using cli::describe;
using cli::finish;


int runSyncCommand(const QStringList &args) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 1) {
        err << "Usage: quorvel-cli sync DIR\n";
        return 2;
    }
    const QString dir = args[0];
    if (!QFileInfo(dir).isDir()) {
        err << "No such data directory: " << dir << '\n';
        return 1;
    }

    store::BoxStore boxes;
    StorageService storage(boxes);
    int code = 1;
    try {
        // Opened as the application opens it (migrations, default group), and refused
        // while the application itself holds the directory.
        if (Startup::run(boxes, storage, dir) == Startup::Outcome::AlreadyRunning) {
            err << "数据目录正被另一个进程使用: " << dir << '\n';
            return 1;
        }
        auto settings = storage.getSettings();
        if (!settings->isLoggedIn() && settings->userId) {
            // The sign-in of this directory keeps its token in the credential store; it
            // is only read here, never moved.
            KeychainCredentialStore credentials;
            if (auto token = finish(credentials.readToken()); token && !token->isEmpty()) {
                settings->token = token;
                settings->tokenInCredentialStore = true;
            }
        }
        if (!settings->isLoggedIn()) {
            err << "请登录后使用此功能\n";
            StoreLifecycleService::closeAll(boxes);
            return 1;
        }

        ApiClient api(storage);
        api.init();
        SyncService sync(api, storage);
        const SyncResult result = finish(sync.sync([&out](const SyncProgress &p) {
            out << p.phase << ' ' << p.table << ' ' << p.current << '/' << p.total << Qt::endl;
        }));
        if (result.success) {
            out << "同步成功" << Qt::endl;
            for (const auto &[name, count] : result.counts) out << name << ' ' << count << Qt::endl;
            code = 0;
        } else {
            err << result.errorMessage << Qt::endl;
        }
    } catch (...) {
        err << describe(std::current_exception()) << Qt::endl;
        code = 1;
    }
    try {
        StoreLifecycleService::closeAll(boxes);
    } catch (const std::exception &e) {
        err << e.what() << Qt::endl;
        code = 1;
    }
    return code;
}
