#include "gallery_requests.h"
#include "host_services.h"
#include "main/icon_image_provider.h"
#include "main/single_instance.h"
#include "main/quorvel_app.h"
#include "main/startup.h"
#include "startup_arguments.h"
#include "platform/data_directory.h"
#include "platform/quit_signals.h"
#include "services/playback/audio_service.h"
#include "store/box_store.h"
#include "utils/user_error.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <clocale>
#include <optional>
#include <cstdio>

using namespace quorvel;

Q_LOGGING_CATEGORY(lcStartup, "quorvel.startup", QtInfoMsg)

namespace {
// Milliseconds since the process began, for the start-up trace
// (QT_LOGGING_RULES="quorvel.startup.debug=true").
QElapsedTimer startupClock;
void trace(const char *step) { qCDebug(lcStartup, "%6.1f ms  %s", startupClock.nsecsElapsed() / 1e6, step); }

int showMessage(QGuiApplication &app, QQmlApplicationEngine &engine, FontWarmUp &fonts, const QString &message) {
    fonts.waitForFaces();
    engine.setInitialProperties({{QStringLiteral("message"), message}});
    engine.load(QUrl(QStringLiteral("qrc:/Quorvel/qml/StartupMessage.qml")));
    return app.exec();
}

// --screenshot FILE: save the window as an image once it has settled, then quit
// (visual review and documentation; works with the offscreen platform too).
void screenshotAndQuit(QQmlApplicationEngine &engine, const QString &path) {
    QTimer::singleShot(1500, &engine, [&engine, path] {
        for (QObject *o : engine.rootObjects())
            if (auto *w = qobject_cast<QQuickWindow *>(o); w && w->isVisible()) w->grabWindow().save(path);
        QCoreApplication::quit();
    });
}

QString optionValue(const QStringList &args, const QString &name) {
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

// --quit-after-first-frame: say "first frame" on standard output once a frame is on
// screen, then exit 0 (start-up benchmarks time the line, not the exit).
void quitAfterFirstFrame(QQmlApplicationEngine &engine) {
    for (QObject *o : engine.rootObjects())
        if (auto *w = qobject_cast<QQuickWindow *>(o))
            QObject::connect(w, &QQuickWindow::frameSwapped, qApp, [] {
                std::fputs("first frame\n", stdout);
                std::fflush(stdout);
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }, Qt::SingleShotConnection);
}

// --close-after-first-frame: close the window as a user would once a frame is on screen
// (tests of the orderly exit).
void closeAfterFirstFrame(QQmlApplicationEngine &engine) {
    for (QObject *o : engine.rootObjects())
        if (auto *w = qobject_cast<QQuickWindow *>(o))
            QObject::connect(w, &QQuickWindow::frameSwapped, w, [w] { QTimer::singleShot(0, w, &QWindow::close); },
                             Qt::SingleShotConnection);
}
} // namespace

int main(int argc, char *argv[]) {
    startupClock.start();
    QGuiApplication app(argc, argv);
    trace("application");
    QGuiApplication::setApplicationName(QStringLiteral("Quorvel"));
    QGuiApplication::setOrganizationDomain(QStringLiteral(QUORVEL_APP_ID));
    QGuiApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    // The window belongs to the launcher entry of the same name (task bar icon, grouping).
    QGuiApplication::setDesktopFileName(QStringLiteral(QUORVEL_DESKTOP_ID));
    // The media back end parses numbers with the C locale.
    std::setlocale(LC_NUMERIC, "C");
    // Qt's own texts (the buttons and labels of its file dialog) in Chinese, as every
    // other text the user sees.
    if (auto *qtTexts = new QTranslator(&app);
        qtTexts->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
    const QStringList args = QCoreApplication::arguments();
    const bool gallery = args.contains(QStringLiteral("--gallery"));
    const bool quitAfterFrame = args.contains(QStringLiteral("--quit-after-first-frame"));
    const QString screenshot = optionValue(args, QStringLiteral("--screenshot"));
    // "quorvel FILE…" and the launcher's "open with": imported into a folder the user picks.
    const QStringList files = filesToOpen(args, QDir::currentPath());

    // The fonts load beside the rest of the start-up.
    std::optional<FontWarmUp> fonts(std::in_place);
    if (!fonts->bundled()) qWarning() << "[Startup] Nunito/Fredoka not bundled; using system fonts";
    trace("fonts");
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.addImageProvider(QStringLiteral("icon"), new IconImageProvider);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);

    if (gallery) {
        // The gallery asks the same UI host as the screens (its dialogs and file picker).
        QuitSignals::install();   // SIGTERM ends it in order, as it does the application
        auto *uiHost = new QmlUiHost(&app);
        engine.rootContext()->setContextProperty(QStringLiteral("uiHost"), uiHost);
        engine.rootContext()->setContextProperty(QStringLiteral("galleryRequests"), new GalleryRequests(*uiHost, &app));
        fonts->waitForFaces();
        engine.load(QUrl(QStringLiteral("qrc:/Quorvel/qml/Gallery.qml")));
        if (quitAfterFrame) quitAfterFirstFrame(engine);
        if (!screenshot.isEmpty()) screenshotAndQuit(engine, screenshot);
        return app.exec();
    }

    const QString dataDir = DataDirectory::path();
    SingleInstance instance(dataDir);
    store::BoxStore &boxes = store::BoxStore::instance();
    Startup::Outcome outcome;
    try {
        AudioService::initBackend();
        outcome = Startup::claim(boxes, dataDir);
    } catch (const UserError &e) {
        qCritical().noquote() << "[Startup] 启动失败:" << e.message();
        return showMessage(app, engine, *fonts, e.message());
    } catch (const store::StoreError &e) {
        qCritical().noquote() << "[Startup] 启动失败:" << e.message();
        return showMessage(app, engine, *fonts, Startup::storeFailureMessage(e, QDir::toNativeSeparators(dataDir)));
    } catch (const std::exception &e) {
        qCritical().noquote() << "[Startup] 启动失败:" << e.what();
        return showMessage(app, engine, *fonts, Startup::dataDirectoryMessage(QDir::toNativeSeparators(dataDir)));
    }
    trace("data claimed");
    if (outcome == Startup::Outcome::AlreadyRunning) {
        // The running window comes forward (and takes the files) instead. An instance that
        // has just claimed the data may not answer yet: ask again for a few seconds.
        for (int attempt = 0; attempt < 30; ++attempt) {
            if (instance.notifyRunning(files)) return 0;
            QThread::msleep(100);
        }
        return showMessage(app, engine, *fonts, Startup::alreadyRunningMessage());
    }

    // The root owns everything the screens stand on and finishes the start-up itself: the
    // data loads on a worker, and the tab screens appear once it is in and the first frame
    // is out.
    // Owned by the application so that it outlives the QML engine and its bindings.
    QuorvelApp &root = *new QuorvelApp({}, &app);
    // The data starts loading now, beside the building of the window (also when quitting
    // after the first frame: that frame is then timed as users get it).
    root.start();
    QuitSignals::install();
    instance.listen();
    if (const QString tab = optionValue(args, QStringLiteral("--tab")); !tab.isEmpty()) root.navigation()->switchToTab(tab.toInt());

    trace("services");
    fonts->waitForFaces();
    trace("faces");
    engine.load(QUrl(QStringLiteral("qrc:/Quorvel/qml/Main.qml")));
    trace("window created");
    if (engine.rootObjects().isEmpty()) return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window) return 1;
    QObject::connect(&instance, &SingleInstance::activationRequested, window, [window, &root](const QStringList &paths) {
        window->show();
        window->raise();
        window->requestActivate();
        if (!paths.isEmpty()) root.openFiles(paths);
    });
    if (!files.isEmpty()) root.openFiles(files);

    // A failed start replaces the window with the message.
    QObject::connect(&root, &QuorvelApp::failed, &app, [&engine, window](const QString &message) {
        engine.setInitialProperties({{QStringLiteral("message"), message}});
        engine.load(QUrl(QStringLiteral("qrc:/Quorvel/qml/StartupMessage.qml")));
        window->close();
    });
    // The host channels (now playing, fingerprint) and the media controls, once ready.
    std::unique_ptr<HostServices> hostServices;
    QObject::connect(&root, &QuorvelApp::readyChanged, &app, [&] {
        trace("ready");
        hostServices = std::make_unique<HostServices>(AudioService::instance());
    });
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        trace("first frame");
        root.frameShown();
        // The task bar's icon; decoding it is not worth delaying the first frame for.
        QTimer::singleShot(0, window, [window] { window->setIcon(QIcon(QStringLiteral(":/images/app_icon.png"))); });
    }, Qt::SingleShotConnection);

    if (quitAfterFrame) quitAfterFirstFrame(engine);
    if (args.contains(QStringLiteral("--close-after-first-frame"))) closeAfterFirstFrame(engine);
    // --quit-when-ready: say "ready" once the screens have their data, then exit 0.
    if (args.contains(QStringLiteral("--quit-when-ready")))
        QObject::connect(&root, &QuorvelApp::readyChanged, &app, [] {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        });
    // --close-when-ready: close the window as a user would once the screens are up.
    if (args.contains(QStringLiteral("--close-when-ready")))
        QObject::connect(&root, &QuorvelApp::readyChanged, window, [window] { QTimer::singleShot(0, window, &QWindow::close); });
    if (!screenshot.isEmpty()) {
        QObject::connect(&root, &QuorvelApp::readyChanged, &app, [&engine, screenshot] { screenshotAndQuit(engine, screenshot); });
        QObject::connect(&root, &QuorvelApp::failed, &app, [&engine, screenshot] { screenshotAndQuit(engine, screenshot); });
    }
    const int code = app.exec();
    // Quitting while the data still loads: the worker stops after the box it is reading,
    // then what it opened is closed.
    root.stopLoading();
    return code;
}

