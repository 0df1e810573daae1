#pragma once

#include "services/storage/storage_service.h"
#include "store/box_store.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

using namespace quorvel;

// The heavy user's library of the benchmarks: 200 folders x 10 files plus one folder of
// 100 files, 50 000 sentences (10 000 in review), 10 000 words and 300 000 reviews over two
// years with an unbroken 400-day streak. Written to `dir`, then opened again, so queries
// run on what a start of the application loads from disk. The suite's smoke run writes
// about a hundredth of each (smoke.h).
struct Library {
    explicit Library(const QString &dir);
    StorageService &storage() { return *storageOwner; }
    QString bigFolder;

private:
    void generate(StorageService &storage, const QString &dir);
    std::unique_ptr<store::BoxStore> boxesOwner;
    std::unique_ptr<StorageService> storageOwner;
};
