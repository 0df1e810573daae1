/*
 * Implements the sync sub-command inside withDataDirectory. When the settings are signed out but
 * still hold a user id, it tries the token from the credential store. It refuses if there is still
 * no sign-in. Otherwise it runs SyncService to its end through finish, printing progress lines as
 * they come and then the count for each name.
 */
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
using cli::finish;


int runSyncCommand(const QStringList &args) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 1) {
        err << "Usage: quorvel-cli sync DIR\n";
        return 2;
    }
    return cli::withDataDirectory(args[0], err, [&](StorageService &storage) {
        auto settings = storage.getSettings();
        // The credential store is asked only when there is no sign-in yet but a user id is
        // recorded. The token is set on the in-memory settings only.
        if (!settings->isLoggedIn() && settings->userId) {
            // The sign-in of this directory keeps its token in the credential store; it
            // is only read here, never moved.
            KeychainCredentialStore credentials;
            // An empty token is treated the same as no token, and the settings are left signed
            // out.
            if (auto token = finish(credentials.readToken()); token && !token->isEmpty()) {
                settings->token = token;
                settings->tokenInCredentialStore = true;
            }
        }
        if (!settings->isLoggedIn()) {
            err << "请登录后使用此功能\n";
            return 1;
        }
        ApiClient api(storage);
        api.init();
        SyncService sync(api, storage);
        // Each progress report becomes one "phase table current/total" line, and Qt::endl flushes
        // it so the progress shows while the sync runs.
        const SyncResult result = finish(sync.sync([&out](const SyncProgress &p) {
            out << p.phase << ' ' << p.table << ' ' << p.current << '/' << p.total << Qt::endl;
        }));
        // A failed sync prints its own message on stderr and exits with 1.
        if (!result.success) {
            err << result.errorMessage << Qt::endl;
            return 1;
        }
        out << "同步成功" << Qt::endl;
        for (const auto &[name, count] : result.counts) out << name << ' ' << count << Qt::endl;
        return 0;
    });
}
