#include "main/quorvel_app.h"

#include "main/startup.h"
#include "services/cloud/auth_service.h"
#include "services/cloud/ecdict_service.h"
#include "services/cloud/api_client.h"
#include "services/cloud/oss_service.h"
#include "services/sync/sync_service.h"
#include "platform/keep_awake.h"
#include "services/playback/audio_service.h"
#include "services/storage/storage_service.h"
#include "services/storage/store_lifecycle_service.h"
#include "store/box_store.h"
#include "utils/user_error.h"

#include <utility>
#include <QCoroSignal>
#include <QLoggingCategory>
#include <QQmlEngine>

namespace quorvel {

Q_LOGGING_CATEGORY(lcRoot, "quorvel.startup", QtInfoMsg)

namespace {
QuorvelApp *g_root = nullptr;
} // namespace

QuorvelApp::QuorvelApp(Options options, QObject *parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_navigation(new NavigationController(this)),
      m_uiHost(new QmlUiHost(this)),
      m_config(new AppConfig(this)),
      m_urlOpener(new UrlOpener(this)),
      m_syncFlow(new Flow(QStringLiteral("sync"), this)),
      m_transferFlow(new Flow(QStringLiteral("transfers"), this)),
      m_recognitionFlow(new Flow(QStringLiteral("recognition"), this)),
      m_transfers(new TransferBoard(this)),
      m_syncBoard(new SyncBoard(this)) {
    if (!m_options.store) m_options.store = &store::BoxStore::instance();
    if (!m_options.storage) m_options.storage = &StorageService::instance();
    if (!m_options.audio) m_options.audio = [] () -> AudioService & { return AudioService::instance(); };
    if (!m_options.dictionary) m_options.dictionary = [] () -> DictionaryLookup * { return &EcdictService::instance(); };
    if (!m_options.initCloud) m_options.initCloud = [] { return initCloudClient(); };
    m_loader = std::make_unique<StoreLoader>(*m_options.store, *m_options.storage);
    // The tabs' root screens; a tab whose screen is not built yet says so.
    const QUrl placeholder(QStringLiteral("qrc:/Quorvel/qml/views/PlaceholderPage.qml"));
    std::array<NavigationController::Page, NavigationController::kTabCount> roots;
    for (int i = 0; i < NavigationController::kTabCount; ++i)
        roots[size_t(i)] = {placeholder, {{QStringLiteral("title"), NavigationController::tabLabel(i)}}};
    roots[0] = {QUrl(QStringLiteral("qrc:/Quorvel/qml/pages/LibraryPage.qml")), {}};
    roots[1] = {QUrl(QStringLiteral("qrc:/Quorvel/qml/pages/ReviewPage.qml")), {}};
    roots[2] = {QUrl(QStringLiteral("qrc:/Quorvel/qml/pages/StatisticsPage.qml")), {}};
    roots[3] = {QUrl(QStringLiteral("qrc:/Quorvel/qml/pages/SyncPage.qml")), {}};
    roots[4] = {QUrl(QStringLiteral("qrc:/Quorvel/qml/pages/SettingsPage.qml")), {}};
    m_navigation->setRootPages(roots);
    if (!g_root) g_root = this;
}

QuorvelApp::~QuorvelApp() {
    stopLoading();
    if (g_root == this) g_root = nullptr;
}

QuorvelApp *QuorvelApp::instance() { return g_root; }

QuorvelApp *QuorvelApp::create(QQmlEngine *engine, QJSEngine *) {
    if (!g_root) {
        qCCritical(lcRoot, "[QuorvelApp] the root is made by the host before QML asks for it");
        return nullptr;
    }
    // The host owns the root; the engine must never delete it.
    QQmlEngine::setObjectOwnership(g_root, QQmlEngine::CppOwnership);
    Q_UNUSED(engine);
    return g_root;
}

void QuorvelApp::start() {
    if (m_started) return;
    m_started = true;
    // The boxes load on a worker while the window builds its first frame: on a large
    // library the load is most of the wait. Until that frame is out the load keeps to
    // one core, so that the window has the other.
    connect(m_loader.get(), &StoreLoader::finished, this, &QuorvelApp::finishWhenDue);
    m_options.store->setParallelLoading(m_frameShown);
    m_loader->start();
    finishWhenDue();
}

void QuorvelApp::frameShown() {
    if (m_frameShown) return;
    m_frameShown = true;
    emit frameShownChanged();
    m_options.store->setParallelLoading(true);
    // Not from inside the frame's own signal: whatever else waits for that frame comes
    // first, and the screens are built in the next turn of the event loop.
    QMetaObject::invokeMethod(this, &QuorvelApp::finishWhenDue, Qt::QueuedConnection);
}

void QuorvelApp::finishWhenDue() {
    // The screens are built only after the first frame, so that they never delay it; a
    // root gone before its first frame leaves no start-up waiting behind.
    if (!m_started || !m_frameShown || m_finishing || !m_loader->isFinished()) return;
    m_finishing = true;
    finishStartup();   // runs on by itself
}

void QuorvelApp::stopLoading() {
    if (!m_loader) return;
    m_loader->cancel();
    m_loader->wait();
    m_options.store->setParallelLoading(true);
    // What the worker opened before it stopped is closed here; once ready, the store's
    // own life cycle closes it.
    if (!m_ready && m_started) StoreLifecycleService::closeAll(*m_options.store);
}

QCoro::Task<void> QuorvelApp::finishStartup() {
    QPointer<QuorvelApp> self(this);
    if (!m_loader->isLoaded()) {
        fail(m_loader->failure());
        co_return;
    }
    qCDebug(lcRoot, "[QuorvelApp] data loaded");

    // From here on the store belongs to this thread.
    m_lifecycle = new StoreLifecycleObserver(*m_options.store, this);
    if (m_options.followApplicationState) m_lifecycle->attachToApplication();
    // The credential store may take a moment: awaited through the event loop, so the
    // window keeps drawing meanwhile.
    try {
        co_await m_options.initCloud();
    } catch (const UserError &e) {
        // A failure with a ready sentence (for example an insecure service address).
        if (self) fail(e.message());
        co_return;
    } catch (const std::exception &e) {
        if (self) fail(QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self) co_return;

    StorageService &storage = *m_options.storage;
    m_folders = new FolderProvider(storage, this);
    m_audio = new AudioProvider(storage, m_options.audio(), this);
    m_sentences = new SentenceProvider(this);
    m_words = new WordProvider(storage, m_options.dictionary(), this);
    m_review = new ReviewProvider(this);
    m_stats = new StatsProvider(storage, this);
    m_ready = true;
    emit readyChanged();
    if (!m_filesToOpen.isEmpty()) emit openFilesRequested();
}

void QuorvelApp::openFiles(const QStringList &paths) {
    for (const QString &path : paths)
        if (!m_filesToOpen.contains(path)) m_filesToOpen << path;
    // Before the data is in there is nothing to import into: asked once it is.
    if (m_ready && !m_filesToOpen.isEmpty()) emit openFilesRequested();
}

QStringList QuorvelApp::takeFilesToOpen() { return std::exchange(m_filesToOpen, {}); }

void QuorvelApp::handImport(const QString &folderId, const QStringList &paths) { m_imports[folderId] += paths; }

QStringList QuorvelApp::takeImport(const QString &folderId) { return m_imports.take(folderId); }

QString QuorvelApp::folderName(const QString &folderId) const {
    if (!m_ready) return {};
    const auto folder = m_options.storage->getFolder(folderId);
    return folder && !folder->isDeleted ? folder->name : QString();
}

ScreenContext QuorvelApp::screenContext() const {
    ScreenContext c;
    c.ui = m_uiHost;
    c.navigation = m_navigation;
    if (!m_ready) return c;
    c.storage = m_options.storage;
    c.folders = m_folders;
    c.audio = m_audio;
    c.player = &m_options.audio();
    c.words = m_words;
    c.stats = m_stats;
    c.dictionary = m_options.dictionary();
    c.oss = &OssService::instance();
    c.auth = &AuthService::instance();
    c.transfers = m_transfers;
    c.batch = m_transferFlow;
    c.syncRun = m_syncFlow;
    c.syncBoard = m_syncBoard;
    c.sync = &SyncService::instance();
    c.api = &ApiClient::instance();
    c.keepAwake = &KeepAwake::instance();
    return c;
}

void QuorvelApp::fail(const QString &message) {
    qCCritical(lcRoot).noquote() << "[Startup] 启动失败:" << message;
    m_failure = message;
    emit failed(message);
}

} // namespace quorvel
