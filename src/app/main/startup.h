#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <memory>

namespace quorvel {

namespace store { class BoxStore; }
class StorageService;

// The start-up sequence up to the point where the root is shown. Each step waits for
// the previous one.
class Startup {
public:
    struct Hooks {
        std::function<void()> initMediaBackend;   // libmpv as the player's back end
        std::function<void()> initApiClient;
    };

    enum class Outcome { Ready, AlreadyRunning };

    // Opens the store in `dataDirectory`, binds the storage service, runs the migrations
    // and ensures the default group. AlreadyRunning when another instance holds the data.
    static Outcome run(store::BoxStore &store, StorageService &storage, const QString &dataDirectory,
                       const Hooks &hooks = {});

    // run() in two halves, for a window that shows before the data is loaded:
    // claim() opens the first box only (cheap, and it takes the data's lock, so a second
    // instance learns at once that it is one); loadRest() opens the other boxes, binds
    // the storage service and migrates. loadRest() touches nothing but the store and the
    // storage service, so it may run on another thread while nobody else uses them.
    static Outcome claim(store::BoxStore &store, const QString &dataDirectory);
    // `cancel`, when set, stops it between two boxes (StartupCancelled).
    static void loadRest(store::BoxStore &store, StorageService &storage, const std::atomic<bool> *cancel = nullptr);

    // What the user reads when the start-up cannot go on.
    static QString alreadyRunningMessage();
    static QString dataDirectoryMessage(const QString &directory);
};

struct StartupCancelled : std::runtime_error {
    StartupCancelled() : std::runtime_error("start-up cancelled") {}
};

// Runs Startup::loadRest on a worker thread and reports back on the thread that started
// it, which takes the store over from then on. Until `loaded`, nothing else may touch the
// store or the storage service: the application root hands nothing to the screens before
// it.
class StoreLoader : public QObject {
    Q_OBJECT
public:
    StoreLoader(store::BoxStore &store, StorageService &storage, QObject *parent = nullptr);
    ~StoreLoader() override;   // waits for the worker

    void start();
    // Asks the worker to stop after the box it is reading (the application is quitting).
    void cancel() { m_cancel = true; }
    // Blocks until the worker is done (its result is still delivered as a signal).
    void wait();
    bool isLoaded() const { return m_loaded; }
    bool isFinished() const { return m_loaded || !m_failure.isEmpty(); }
    QString failure() const { return m_failure; }

signals:
    void loaded();
    void failed(const QString &message);
    void finished();   // after either of the two

private:
    struct Worker;
    store::BoxStore &m_store;
    StorageService &m_storage;
    std::unique_ptr<Worker> m_worker;
    std::atomic<bool> m_cancel{false};
    bool m_loaded = false;
    QString m_failure;
};

} // namespace quorvel
