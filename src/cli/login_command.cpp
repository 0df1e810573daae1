#include "commands.h"
#include "run_task.h"

#include "main/startup.h"
#include "services/cloud/api_client.h"
#include "services/cloud/auth_service.h"
#include "services/cloud/credential_store.h"
#include "services/storage/storage_service.h"
#include "services/storage/store_lifecycle_service.h"
#include "store/box_store.h"

#include <QFileInfo>
#include <QSysInfo>
#include <QTextStream>

using namespace quorvel;

// Signs a data directory in, as the app's login screen does: without a code the service
// sends one to the address; with the code the directory is signed in (the token goes to
// the system's credential store, or the settings file where none answers).
int runLoginCommand(const QStringList &args) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 2 && args.size() != 3) {
        err << "Usage: quorvel-cli login DIR EMAIL [CODE]\n";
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
        if (Startup::run(boxes, storage, dir) == Startup::Outcome::AlreadyRunning) {
            err << "数据目录正被另一个进程使用: " << dir << '\n';
            return 1;
        }
        ApiClient api(storage);
        api.init();
        KeychainCredentialStore credentials;
        AuthService auth(api, storage, &credentials);
        if (args.size() == 2) {
            cli::finish(auth.sendCode(args[1]));
            out << "验证码已发送" << Qt::endl;
        } else {
            cli::finish(auth.login(args[1], args[2], QSysInfo::machineHostName() + QStringLiteral(" (quorvel-cli)")));
            out << "登录成功" << Qt::endl;
        }
        code = 0;
    } catch (...) {
        err << cli::describe(std::current_exception()) << Qt::endl;
    }
    try {
        StoreLifecycleService::closeAll(boxes);
    } catch (const std::exception &e) {
        err << e.what() << Qt::endl;
        code = 1;
    }
    return code;
}
