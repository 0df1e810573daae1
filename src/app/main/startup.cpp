/*
 * Start-up runs in steps that each wait for the one before: claim() opens only the first box,
 * which takes the data's lock, and loadRest() opens the other boxes, initialises the storage
 * service and runs the migrations. run() does both in order on the calling thread, between its two
 * hooks. StoreLoader runs loadRest() on its own worker thread, which can be cancelled through an
 * atomic flag. It posts the outcome back to its own thread as loaded or failed, and then finished.
 */
#include "main/startup.h"

#include "main/migrations.h"
#include "services/storage/storage_service.h"
#include "services/storage/store_lifecycle_service.h"
#include "store/box_store.h"
#include "utils/user_error.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

namespace quorvel {

Q_LOGGING_CATEGORY(lcLoad, "quorvel.startup", QtInfoMsg)

Startup::Outcome Startup::run(store::BoxStore &store, StorageService &storage, const QString &dataDirectory,
                              const Hooks &hooks) {
    if (hooks.initMediaBackend) hooks.initMediaBackend();
    // The lock decides first; when another instance holds it, no other box is opened and the API
    // client hook never runs, though the media back end hook already has.
    if (claim(store, dataDirectory) == Outcome::AlreadyRunning) return Outcome::AlreadyRunning;
    loadRest(store, storage);
    if (hooks.initApiClient) hooks.initApiClient();
    return Outcome::Ready;
}

QString Startup::alreadyRunningMessage() { return QStringLiteral("Quorvel 已在运行。请切换到已打开的窗口。"); }

QString Startup::dataDirectoryMessage(const QString &directory) {
    return QStringLiteral("Quorvel 无法启动：数据目录无法读写。\n") + directory;
}

Startup::Outcome Startup::claim(store::BoxStore &store, const QString &dataDirectory) {
    StoreLifecycleService::prepareStore(store, dataDirectory);
    // Only the first listed box is opened here; this relies on the box list not being empty.
    const auto &first = StoreLifecycleService::boxes().front();
    try {
        StoreLifecycleService::_openBoxSafe(store, QString::fromLatin1(first.name), first.type);
    } catch (const store::StoreError &e) {
        // Only a lock conflict becomes AlreadyRunning; every other store error propagates to the
        // caller.
        if (e.kind() != store::StoreError::Kind::Locked) throw;
        // Another instance has the data open: give back what we opened, touch nothing.
        qWarning().noquote() << "[Startup]" << e.message();
        store.closeAll();
        return Outcome::AlreadyRunning;
    }
    return Outcome::Ready;
}

void Startup::loadRest(store::BoxStore &store, StorageService &storage, const std::atomic<bool> *cancel) {
    // This is checked at each box's callback and once more before storage.init(), so a cancel
    // request takes effect at the next of those points by throwing StartupCancelled.
    const auto checkCancel = [cancel] {
        if (cancel && cancel->load()) throw StartupCancelled();
    };
    QElapsedTimer clock;
    clock.start();
    StoreLifecycleService::openBoxes(store, [&](const char *box) {
        checkCancel();
        qCDebug(lcLoad, "%6.1f ms  opening %s", clock.nsecsElapsed() / 1e6, box);
    });
    checkCancel();
    storage.init();

    // The migrations run in this order after storage.init(); two of them also take the
    // "app_migration" box.
    auto flags = store.box(QStringLiteral("app_migration"));
    Migrations::migrateWordIntervals(storage);
    Migrations::migrateStorageType(storage, *flags);
    Migrations::migrateGroupIsDefault(storage, *flags);
    Migrations::ensureDefaultGroup(storage);
    qCDebug(lcLoad, "%6.1f ms  migrated", clock.nsecsElapsed() / 1e6);
}

// ---------------------------------------------------------------------------------------

struct StoreLoader::Worker {
    QThread *thread = nullptr;
    bool started = false;   // once only, also after wait()
};

StoreLoader::StoreLoader(store::BoxStore &store, StorageService &storage, QObject *parent)
    : QObject(parent), m_store(store), m_storage(storage), m_worker(std::make_unique<Worker>()) {}

// Waiting here keeps `this` alive for as long as the worker's lambda reads m_store, m_storage and
// m_cancel through it.
StoreLoader::~StoreLoader() { wait(); }

void StoreLoader::start() {
    if (m_worker->started) return;
    m_worker->started = true;
    // The queued result can arrive after the loader is gone; the QPointer then reads null and
    // nothing is emitted.
    QPointer<StoreLoader> self(this);
    // This is read on the calling thread before the worker starts; it is only used to build
    // failure messages.
    const QString directory = QDir::toNativeSeparators(m_store.storageDirectory());
    m_worker->thread = QThread::create([this, self, directory] {
        QString failure;
        try {
            Startup::loadRest(m_store, m_storage, &m_cancel);
        } catch (const StartupCancelled &) {
            // A cancelled load posts nothing, so neither loaded, failed nor finished is emitted.
            return;   // quitting: nobody waits for a result
        } catch (const UserError &e) {
            qCritical().noquote() << "[Startup] 启动失败:" << e.message();
            failure = e.message();
        } catch (const store::StoreError &e) {
            qCritical().noquote() << "[Startup] 启动失败:" << e.message();
            // A lock conflict met this late still reads as "already running"; any other store
            // error reports the data directory.
            failure = e.kind() == store::StoreError::Kind::Locked ? Startup::alreadyRunningMessage()
                                                                  : Startup::dataDirectoryMessage(directory);
        } catch (const std::exception &e) {
            qCritical().noquote() << "[Startup] 启动失败:" << e.what();
            failure = Startup::dataDirectoryMessage(directory);
        }
        // Back on the owner's thread: the store becomes usable there from now on.
        QMetaObject::invokeMethod(
            this,
            [self, failure] {
                // The lambda runs on the loader's own thread because the loader is the context
                // object of the queued call.
                if (!self) return;
                if (failure.isEmpty()) {
                    self->m_loaded = true;
                    emit self->loaded();
                } else {
                    self->m_failure = failure;
                    emit self->failed(failure);
                }
                // This is checked again because a slot connected to loaded or failed may have
                // deleted the loader.
                if (self) emit self->finished();
            },
            Qt::QueuedConnection);
    });
    m_worker->thread->setObjectName(QStringLiteral("StoreLoader"));
    m_worker->thread->start();
}

void StoreLoader::wait() {
    // Calling wait() before start(), or a second time, does nothing. `started` stays true, so
    // start() never creates a second thread.
    if (!m_worker || !m_worker->thread) return;
    m_worker->thread->wait();
    delete m_worker->thread;
    m_worker->thread = nullptr;
}

} // namespace quorvel
