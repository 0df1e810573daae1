#pragma once

#include "main/app_config.h"
#include "main/flow.h"
#include "main/navigation_controller.h"
#include "main/qml_ui_host.h"
#include "main/screen_context.h"
#include "platform/url_opener.h"
#include "providers/audio_provider.h"
#include "providers/folder_provider.h"
#include "providers/stats_provider.h"
#include "providers/sync_board.h"
#include "providers/transfer_board.h"
#include "providers/word_provider.h"

#include <QCoroTask>
#include <QObject>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace quorvel {

namespace store { class BoxStore; }
class AudioService;
class DictionaryLookup;
class StorageService;
class StoreLifecycleObserver;
class StoreLoader;

// What the root works with; the defaults are the process-wide instances. Tests give
// their own store and skip the steps that reach the system.
struct QuorvelAppOptions {
    store::BoxStore *store = nullptr;
    StorageService *storage = nullptr;
    std::function<AudioService &()> audio;
    std::function<DictionaryLookup *()> dictionary;
    std::function<QCoro::Task<void>()> initCloud;   // after the data: API client, session
    bool followApplicationState = true;              // flush on inactive, close on quit
};

// The root of the application: owns what the screens stand on (navigation, UI host, the
// state holders, the long-lived flows) and finishes the start-up. QML reaches everything
// through this one singleton, `QuorvelApp`. The state holders exist only once the data is
// in: before `ready` every one of them is null, so no binding can read a box that is
// still loading on the worker.
class QuorvelApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY failed)
    Q_PROPERTY(quorvel::NavigationController *navigation READ navigation CONSTANT)
    Q_PROPERTY(quorvel::QmlUiHost *uiHost READ uiHost CONSTANT)
    Q_PROPERTY(quorvel::AppConfig *config READ config CONSTANT)
    Q_PROPERTY(quorvel::UrlOpener *urlOpener READ urlOpener CONSTANT)
    Q_PROPERTY(quorvel::FolderProvider *folderProvider READ folderProvider NOTIFY readyChanged)
    Q_PROPERTY(quorvel::AudioProvider *audioProvider READ audioProvider NOTIFY readyChanged)
    Q_PROPERTY(quorvel::SentenceProvider *sentenceProvider READ sentenceProvider NOTIFY readyChanged)
    Q_PROPERTY(quorvel::WordProvider *wordProvider READ wordProvider NOTIFY readyChanged)
    Q_PROPERTY(quorvel::ReviewProvider *reviewProvider READ reviewProvider NOTIFY readyChanged)
    Q_PROPERTY(quorvel::StatsProvider *statsProvider READ statsProvider NOTIFY readyChanged)
    Q_PROPERTY(quorvel::Flow *syncFlow READ syncFlow CONSTANT)
    Q_PROPERTY(quorvel::Flow *transferFlow READ transferFlow CONSTANT)
    Q_PROPERTY(quorvel::Flow *recognitionFlow READ recognitionFlow CONSTANT)
public:
    using Options = QuorvelAppOptions;


    // Not default-constructible on purpose: QML would then make a second, never started
    // root of its own instead of asking create() for this one.
    explicit QuorvelApp(Options options, QObject *parent = nullptr);
    ~QuorvelApp() override;

    // The one root of the process (null before it is made and after it is gone).
    static QuorvelApp *instance();
    // QML's access to the singleton: the root the host made, owned by C++.
    static QuorvelApp *create(QQmlEngine *engine, QJSEngine *);

    // Starts the end of start-up, once (later calls do nothing): the boxes load on a
    // worker; when they are in and the first frame is out, the UI thread takes them over, the store
    // follows the application's state, the cloud client starts, the state holders are
    // made, and `ready` turns true. A failure ends it with `failed` and its message.
    void start();
    // The window's first frame is out: the screens may now be built.
    void frameShown();
    // Quitting: stops the worker after the box it is reading and closes what it opened.
    void stopLoading();

    bool isReady() const { return m_ready; }
    QString failure() const { return m_failure; }

    NavigationController *navigation() const { return m_navigation; }
    QmlUiHost *uiHost() const { return m_uiHost; }
    AppConfig *config() const { return m_config; }
    UrlOpener *urlOpener() const { return m_urlOpener; }
    FolderProvider *folderProvider() const { return m_folders; }
    AudioProvider *audioProvider() const { return m_audio; }
    SentenceProvider *sentenceProvider() const { return m_sentences; }
    WordProvider *wordProvider() const { return m_words; }
    ReviewProvider *reviewProvider() const { return m_review; }
    StatsProvider *statsProvider() const { return m_stats; }
    Flow *syncFlow() const { return m_syncFlow; }
    Flow *transferFlow() const { return m_transferFlow; }
    Flow *recognitionFlow() const { return m_recognitionFlow; }
    // A folder's name ("" when it is gone), for titles.
    Q_INVOKABLE QString folderName(const QString &folderId) const;
    // Files to open from outside ("quorvel FILE…", a later start handing over its files):
    // kept until the data is in, then announced with openFilesRequested(), so that the
    // window asks which folder they go to.
    void openFiles(const QStringList &paths);
    Q_INVOKABLE QStringList takeFilesToOpen();
    // Files waiting to be imported into a folder: the folder's file list takes them once,
    // when it opens, so a rebuilt screen never imports them twice.
    void handImport(const QString &folderId, const QStringList &paths);
    Q_INVOKABLE QStringList takeImport(const QString &folderId);
    // What the screens' controllers work with; empty (all null but the UI host and the
    // navigation) before `ready`.
    ScreenContext screenContext() const;

signals:
    void readyChanged();
    void failed(const QString &message);
    void frameShownChanged();
    void openFilesRequested();

private:
    void finishWhenDue();
    QCoro::Task<void> finishStartup();
    void fail(const QString &message);

    Options m_options;
    bool m_started = false;
    bool m_frameShown = false;
    bool m_finishing = false;
    bool m_ready = false;
    QString m_failure;
    QStringList m_filesToOpen;
    QHash<QString, QStringList> m_imports;
    std::unique_ptr<StoreLoader> m_loader;
    StoreLifecycleObserver *m_lifecycle = nullptr;

    NavigationController *m_navigation;
    QmlUiHost *m_uiHost;
    AppConfig *m_config;
    UrlOpener *m_urlOpener;
    Flow *m_syncFlow;
    Flow *m_transferFlow;
    Flow *m_recognitionFlow;
    TransferBoard *m_transfers;
    SyncBoard *m_syncBoard;
    QPointer<FolderProvider> m_folders;
    QPointer<AudioProvider> m_audio;
    QPointer<SentenceProvider> m_sentences;
    QPointer<WordProvider> m_words;
    QPointer<ReviewProvider> m_review;
    QPointer<StatsProvider> m_stats;
};

} // namespace quorvel
