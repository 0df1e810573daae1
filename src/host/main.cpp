#include "gallery_requests.h"
#include "host_services.h"
#include "main/icon_image_provider.h"
#include "providers/audio_provider.h"
#include "providers/folder_provider.h"
#include "providers/stats_provider.h"
#include "providers/word_provider.h"
#include "services/cloud/auth_service.h"
#include "services/cloud/ecdict_service.h"
#include "utils/user_error.h"
#include "main/single_instance.h"
#include "main/startup.h"
#include "pages/navigation_controller.h"
#include "pages/qml_ui_host.h"
#include "platform/data_directory.h"
#include "platform/quit_signals.h"
#include "platform/url_opener.h"
#include "services/playback/audio_service.h"
#include "services/storage/storage_service.h"
#include "services/storage/store_lifecycle_service.h"
#include "store/box_store.h"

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
    StorageService &storage = StorageService::instance();
    Startup::Outcome outcome;
    try {
        AudioService::initBackend();
        outcome = Startup::claim(boxes, dataDir);
    } catch (const UserError &e) {
        qCritical().noquote() << "[Startup] 启动失败:" << e.message();
        return showMessage(app, engine, *fonts, e.message());
    } catch (const std::exception &e) {
        qCritical().noquote() << "[Startup] 启动失败:" << e.what();
        return showMessage(app, engine, *fonts, Startup::dataDirectoryMessage(QDir::toNativeSeparators(dataDir)));
    }
    trace("data claimed");
    if (outcome == Startup::Outcome::AlreadyRunning) {
        if (instance.notifyRunning()) return 0;  // the running window comes forward instead
        return showMessage(app, engine, *fonts, Startup::alreadyRunningMessage());
    }

    // The rest of the data loads on a worker once the window is up; the screens appear
    // when it is in (a large library takes a second or more to read). It starts after
    // the first frame so that it never competes with it for a core.
    // Owned by the application: bindings read it until the engine is gone.
    StoreLoader &loader = *new StoreLoader(boxes, storage, &app);
    QuitSignals::install();
    instance.listen();

    // Owned by the application so they outlive the QML engine and its bindings.
    auto &navigation = *new NavigationController(&app);
    // Tab screens arrive with their own issues; until then each tab says what it is.
    navigation.setUniformRootPages(QUrl(QStringLiteral("qrc:/Quorvel/qml/views/PlaceholderPage.qml")));
    if (const QString tab = optionValue(args, QStringLiteral("--tab")); !tab.isEmpty()) navigation.switchToTab(tab.toInt());
    engine.rootContext()->setContextProperty(QStringLiteral("appStartup"), &loader);
    engine.rootContext()->setContextProperty(QStringLiteral("appNavigation"), &navigation);
    engine.rootContext()->setContextProperty(QStringLiteral("uiHost"), new QmlUiHost(&app));
    engine.rootContext()->setContextProperty(QStringLiteral("appConfig"), new AppConfig(&app));
    engine.rootContext()->setContextProperty(QStringLiteral("urlOpener"), new UrlOpener(&app));

    // The state holders, available to every screen and living as long as the window.
    // None reads the store before the application is ready.
    const std::pair<const char *, QObject *> holders[] = {
        {"folderProvider", new FolderProvider(storage, &app)},
        {"audioProvider", new AudioProvider(storage, AudioService::instance(), &app)},
        {"sentenceProvider", new SentenceProvider(&app)},
        {"wordProvider", new WordProvider(storage, &EcdictService::instance(), &app)},
        {"reviewProvider", new ReviewProvider(&app)},
        {"statsProvider", new StatsProvider(storage, &app)},
    };
    for (const auto &[name, holder] : holders) engine.rootContext()->setContextProperty(QLatin1String(name), holder);

    trace("services");
    fonts->waitForFaces();
    trace("faces");
    engine.load(QUrl(QStringLiteral("qrc:/Quorvel/qml/Main.qml")));
    trace("window created");
    if (engine.rootObjects().isEmpty()) return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window) return 1;
    QObject::connect(&instance, &SingleInstance::activationRequested, window, [window] {
        window->show();
        window->raise();
        window->requestActivate();
    });

    // A failed load replaces the window with the message.
    QObject::connect(&loader, &StoreLoader::failed, &app, [&engine, window](const QString &message) {
        engine.setInitialProperties({{QStringLiteral("message"), message}});
        engine.load(QUrl(QStringLiteral("qrc:/Quorvel/qml/StartupMessage.qml")));
        window->close();
    });

    // Once the data is in and the first frame is out: the steps that may wait on the
    // system (credential store, session bus), then the screens.
    StoreLifecycleObserver lifecycle(boxes);
    std::unique_ptr<HostServices> hostServices;
    bool frameShown = false;
    const auto finishStartup = [&] {
        if (!frameShown || !loader.isLoaded() || loader.isReady() || quitAfterFrame) return;
        trace("data loaded");
        lifecycle.attachToApplication();
        try {
            initCloudClient();
        } catch (const UserError &e) {
            // A failure with a ready sentence (for example an insecure service address).
            qCritical().noquote() << "[Startup] 启动失败:" << e.message();
            emit loader.failed(e.message());
            return;
        }
        hostServices = std::make_unique<HostServices>(AudioService::instance());
        loader.setReady();
        trace("ready");
    };
    QObject::connect(&loader, &StoreLoader::loaded, &app, finishStartup);
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        trace("first frame");
        frameShown = true;
        loader.start();
        // The task bar's icon; decoding it is not worth delaying the first frame for.
        QTimer::singleShot(0, window, [window] { window->setIcon(QIcon(QStringLiteral(":/images/app_icon.png"))); });
        QTimer::singleShot(0, &app, finishStartup);
    }, Qt::SingleShotConnection);

    if (quitAfterFrame) quitAfterFirstFrame(engine);
    if (args.contains(QStringLiteral("--close-after-first-frame"))) closeAfterFirstFrame(engine);
    // --quit-when-ready: say "ready" once the screens have their data, then exit 0.
    if (args.contains(QStringLiteral("--quit-when-ready")))
        QObject::connect(&loader, &StoreLoader::readyChanged, &app, [] {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        });
    // --close-when-ready: close the window as a user would once the screens are up.
    if (args.contains(QStringLiteral("--close-when-ready")))
        QObject::connect(&loader, &StoreLoader::readyChanged, window, [window] { QTimer::singleShot(0, window, &QWindow::close); });
    if (!screenshot.isEmpty()) {
        QObject::connect(&loader, &StoreLoader::readyChanged, &app, [&engine, screenshot] { screenshotAndQuit(engine, screenshot); });
        QObject::connect(&loader, &StoreLoader::failed, &app, [&engine, screenshot] { screenshotAndQuit(engine, screenshot); });
    }
    const int code = app.exec();
    // Quitting while the data still loads: the worker stops after the box it is reading,
    // then what it opened is closed.
    loader.cancel();
    loader.wait();
    if (!loader.isReady()) StoreLifecycleService::closeAll(boxes);
    return code;
}

