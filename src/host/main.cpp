#include "main/single_instance.h"
#include "main/startup.h"
#include "platform/data_directory.h"
#include "platform/quit_signals.h"
#include "services/storage_service.h"
#include "services/store_lifecycle_service.h"
#include "store/box_store.h"

#include <QDebug>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>

#include <clocale>

using namespace quorvel;

namespace {
int showMessage(QGuiApplication &app, QQmlApplicationEngine &engine, const QString &message) {
    engine.setInitialProperties({{QStringLiteral("message"), message}});
    engine.load(QUrl(QStringLiteral("qrc:/Quorvel/qml/StartupMessage.qml")));
    return app.exec();
}
} // namespace

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Quorvel"));
    QGuiApplication::setOrganizationDomain(QStringLiteral(QUORVEL_APP_ID));
    // The media back end parses numbers with the C locale.
    std::setlocale(LC_NUMERIC, "C");

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);

    const QString dataDir = DataDirectory::path();
    SingleInstance instance(dataDir);
    Startup::Outcome outcome;
    try {
        outcome = Startup::run(store::BoxStore::instance(), StorageService::instance(), dataDir);
    } catch (const std::exception &e) {
        qCritical().noquote() << "[Startup] 启动失败:" << e.what();
        return showMessage(app, engine, QStringLiteral("Quorvel 无法启动：数据目录无法读写。\n") + dataDir);
    }
    if (outcome == Startup::Outcome::AlreadyRunning) {
        if (instance.notifyRunning()) return 0;  // the running window comes forward instead
        return showMessage(app, engine, QStringLiteral("Quorvel 已在运行。请切换到已打开的窗口。"));
    }

    StoreLifecycleObserver lifecycle(store::BoxStore::instance());
    lifecycle.attachToApplication();
    QuitSignals::install();
    instance.listen();

    engine.load(QUrl(QStringLiteral("qrc:/Quorvel/qml/Main.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst())) {
        QObject::connect(&instance, &SingleInstance::activationRequested, window, [window] {
            window->show();
            window->raise();
            window->requestActivate();
        });
    }
    return app.exec();
}
