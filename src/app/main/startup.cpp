#include "main/startup.h"

#include "main/migrations.h"
#include "services/storage_service.h"
#include "services/store_lifecycle_service.h"
#include "store/box_store.h"

#include <QDebug>

namespace quorvel {

Startup::Outcome Startup::run(store::BoxStore &store, StorageService &storage, const QString &dataDirectory,
                              const Hooks &hooks) {
    if (hooks.initMediaBackend) hooks.initMediaBackend();
    try {
        StoreLifecycleService::initStore(store, dataDirectory);
    } catch (const store::StoreError &e) {
        if (e.kind() != store::StoreError::Kind::Locked) throw;
        // Another instance has the data open: give back what we opened, touch nothing.
        qWarning().noquote() << "[Startup]" << e.message();
        store.closeAll();
        return Outcome::AlreadyRunning;
    }
    storage.init();
    if (hooks.initApiClient) hooks.initApiClient();

    auto flags = store.box(QStringLiteral("app_migration"));
    Migrations::migrateWordIntervals(storage);
    Migrations::migrateStorageType(storage, *flags);
    Migrations::migrateGroupIsDefault(storage, *flags);
    Migrations::ensureDefaultGroup(storage);
    return Outcome::Ready;
}

} // namespace quorvel
