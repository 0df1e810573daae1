#pragma once

#include <QString>

namespace quorvel {

class StorageService;
namespace store { class BoxBase; }

// Upgrades of data written by older versions. The once-only ones record a flag in
// "app_migration" after they processed every record, so an interrupted start reruns them.
class Migrations {
public:
    static inline const QString kStorageTypeFlag = QStringLiteral("storageType");
    static inline const QString kGroupIsDefaultFlag = QStringLiteral("groupIsDefault");

    // Every start: never-reviewed words created with interval 1 become new (interval 0).
    static int migrateWordIntervals(StorageService &storage);
    // Once: audio files that only exist in the cloud are marked pending.
    static int migrateStorageType(StorageService &storage, store::BoxBase &flags);
    // Once: the group "default" carries the default flag.
    static int migrateGroupIsDefault(StorageService &storage, store::BoxBase &flags);
    // Puts the default group unless an entry "default" exists (even a deleted one).
    static bool ensureDefaultGroup(StorageService &storage);

    static bool flagSet(const store::BoxBase &flags, const QString &name);
};

} // namespace quorvel
