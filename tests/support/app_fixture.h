#pragma once

#include "main/startup.h"
#include "services/storage/storage_service.h"
#include "store/box_store.h"

#include <QTemporaryDir>

#include <memory>

// A data directory started the way the application starts: store opened, storage
// service bound, migrations run, default group ensured.
struct AppFixture {
    QTemporaryDir dir;
    std::unique_ptr<quorvel::store::BoxStore> store;
    std::unique_ptr<quorvel::StorageService> storage;

    quorvel::Startup::Outcome start() {
        storage.reset();
        store = std::make_unique<quorvel::store::BoxStore>();
        storage = std::make_unique<quorvel::StorageService>(*store);
        return quorvel::Startup::run(*store, *storage, dir.path());
    }
    // Closes everything, as quitting does, and starts again on the same directory.
    quorvel::Startup::Outcome restart() {
        storage.reset();
        store.reset();
        return start();
    }
    QString path(const QString &file) const { return dir.path() + QLatin1Char('/') + file; }
};
