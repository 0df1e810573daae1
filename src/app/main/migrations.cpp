#include "main/migrations.h"

#include "services/storage_service.h"
#include "store/box.h"
#include "utils/app_date_utils.h"

#include <unordered_set>

namespace quorvel {

bool Migrations::flagSet(const store::BoxBase &flags, const QString &name) {
    const store::Value *v = flags.find(name);
    return v && v->is<bool>() && v->as<bool>();
}

int Migrations::migrateWordIntervals(StorageService &storage) {
    // Which words have live word history, in one pass instead of one per word.
    std::unordered_set<QString> reviewed;
    storage.reviewHistory().forEach([&](const ReviewHistory &h) {
        if (!h.isDeleted && h.itemType == QLatin1String("word")) reviewed.insert(h.itemId);
    });
    int changed = 0;
    for (const auto &w : storage.words().values()) {
        if (w->isDeleted || w->interval != 1 || reviewed.count(w->word)) continue;
        w->interval = 0;
        w->updatedAt = AppDateUtils::now();
        w->save();
        ++changed;
    }
    return changed;
}

int Migrations::migrateStorageType(StorageService &storage, store::BoxBase &flags) {
    if (flagSet(flags, kStorageTypeFlag)) return 0;
    int changed = 0;
    for (const auto &f : storage.audioFiles().values()) {
        if (!f->objectKey || f->objectKey->isEmpty() || !f->filePath.isEmpty()) continue;
        f->storageType = StorageType::pending;
        f->updatedAt = AppDateUtils::now();
        f->save();
        ++changed;
    }
    flags.put(kStorageTypeFlag, store::Value(true));
    return changed;
}

int Migrations::migrateGroupIsDefault(StorageService &storage, store::BoxBase &flags) {
    if (flagSet(flags, kGroupIsDefaultFlag)) return 0;
    int changed = 0;
    for (const auto &g : storage.groups().values()) {
        if (g->id != Group::kDefaultId) continue;
        g->isDefault = true;
        g->save();
        ++changed;
    }
    flags.put(kGroupIsDefaultFlag, store::Value(true));
    return changed;
}

bool Migrations::ensureDefaultGroup(StorageService &storage) {
    if (storage.groups().containsKey(Group::kDefaultId)) return false;
    storage.addGroup(Group::defaultGroup());
    return true;
}

} // namespace quorvel
