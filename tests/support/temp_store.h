#pragma once

#include "models/records.h"
#include "store/box_store.h"

#include <QTemporaryDir>

#include <memory>

// A box store in a fresh temporary directory with the application's record codecs.
struct TempStore {
    QTemporaryDir dir;
    std::unique_ptr<quorvel::store::BoxStore> store;

    TempStore() { reopenStore(); }

    // Drops the store (closing every box) and starts a new one on the same directory,
    // as a restart of the application would.
    void reopenStore() {
        store.reset();
        store = std::make_unique<quorvel::store::BoxStore>();
        store->setStorageDirectory(dir.path());
        quorvel::registerRecordCodecs(*store);
    }
    QString path(const QString &file) const { return dir.path() + QLatin1Char('/') + file; }
};

QByteArray readFileBytes(const QString &path);
void writeFileBytes(const QString &path, const QByteArray &bytes);
