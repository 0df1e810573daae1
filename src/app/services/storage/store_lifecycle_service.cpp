#include "services/storage/store_lifecycle_service.h"

#include "models/records.h"
#include "store/box_store.h"
#include "utils/log.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QGuiApplication>

namespace quorvel {

using store::StoreError;

const std::vector<StoreLifecycleService::BoxSpec> &StoreLifecycleService::boxes() {
    static const std::vector<BoxSpec> list{
        {"folders", typeid(Folder)},           {"audio_files", typeid(AudioFile)},
        {"sentences", typeid(Sentence)},       {"words", typeid(Word)},
        {"sentence_words", typeid(SentenceWord)}, {"settings", typeid(AppSettings)},
        {"review_history", typeid(ReviewHistory)}, {"groups", typeid(Group)},
        {"playback_states", typeid(PlaybackState)}, {"app_migration", typeid(store::Value)},
    };
    return list;
}

void StoreLifecycleService::initStore(store::BoxStore &store, const QString &directory) {
    prepareStore(store, directory);
    openBoxes(store);
}

void StoreLifecycleService::prepareStore(store::BoxStore &store, const QString &directory) {
    store.setStorageDirectory(directory);
    registerRecordCodecs(store);
}

void StoreLifecycleService::openBoxes(store::BoxStore &store, const std::function<void(const char *)> &beforeEach) {
    for (const BoxSpec &b : boxes()) {
        if (beforeEach) beforeEach(b.name);
        _openBoxSafe(store, QString::fromLatin1(b.name), b.type);
    }
}

std::shared_ptr<store::BoxBase> StoreLifecycleService::_openBoxSafe(store::BoxStore &store, const QString &name,
                                                                    std::type_index type) {
    try {
        return store.openBox(name, type);
    } catch (const StoreError &e) {
        // A lock held by another running instance says nothing about the file, and
        // neither does a machine out of descriptors, space or permission: setting the
        // box aside would hide data that opens fine once the cause is gone.
        if (e.kind() == StoreError::Kind::Locked || e.isEnvironmental()) throw;
        qCWarning(lcStorage).noquote() << "[StoreLifecycleService] 打开数据盒失败:" << name << e.message();
        // The file is kept, renamed: a frame of a newer version or a fault in one record
        // must not cost the user every record of the box. quorvel-cli reads it.
        try {
            const QString aside = store.setBoxAside(name);
            qCWarning(lcStorage).noquote() << "[StoreLifecycleService] 无法读取的数据盒已移到:" << aside
                                           << "，以空数据盒重新开始";
        } catch (const StoreError &moveError) {
            // Neither readable nor movable: start-up stops with the open error.
            qCWarning(lcStorage).noquote() << "[StoreLifecycleService] 无法移走数据盒:" << name << moveError.message();
            throw e;
        }
    }
    return store.openBox(name, type);
}

void StoreLifecycleService::flushAll(store::BoxStore &store) {
    for (const BoxSpec &b : boxes()) {
        const QString name = QString::fromLatin1(b.name);
        if (!store.isBoxOpen(name)) continue;
        try {
            // Boxes without unflushed writes are skipped inside flush: focus changes
            // come often and an fsync per box is not free.
            store.box(name)->flush();
        } catch (const std::exception &e) {
            qCWarning(lcStorage).noquote() << "[StoreLifecycleService] 写入磁盘失败:" << name << e.what();
        }
    }
}

void StoreLifecycleService::closeAll(store::BoxStore &store) {
    try {
        store.closeAll();
    } catch (const std::exception &e) {
        qCWarning(lcStorage).noquote() << "[StoreLifecycleService] 关闭数据盒失败:" << e.what();
    }
}

StoreLifecycleObserver::StoreLifecycleObserver(store::BoxStore &store, QObject *parent) : QObject(parent), m_store(store) {}

void StoreLifecycleObserver::attachToApplication() {
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            switch (s) {
            case Qt::ApplicationActive: didChangeAppLifecycleState(AppLifecycleState::resumed); break;
            case Qt::ApplicationInactive: didChangeAppLifecycleState(AppLifecycleState::inactive); break;
            case Qt::ApplicationHidden: didChangeAppLifecycleState(AppLifecycleState::hidden); break;
            case Qt::ApplicationSuspended: didChangeAppLifecycleState(AppLifecycleState::paused); break;
            }
        });
    }
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [this] { didChangeAppLifecycleState(AppLifecycleState::detached); });
}

void StoreLifecycleObserver::didChangeAppLifecycleState(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::inactive:
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
        StoreLifecycleService::flushAll(m_store);
        break;
    case AppLifecycleState::detached:
        StoreLifecycleService::flushAll(m_store);
        StoreLifecycleService::closeAll(m_store);
        break;
    case AppLifecycleState::resumed:
        break;
    }
}

} // namespace quorvel
