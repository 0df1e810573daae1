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
    return cli::withDataDirectory(args[0], err, [&](StorageService &storage) {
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
        return 0;
    });
}
