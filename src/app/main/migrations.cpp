#include "main/migrations.h"

#include "services/storage/storage_service.h"
#include "store/box.h"
#include "utils/app_date_utils.h"

#include <unordered_set>

namespace quorvel {

bool Migrations::flagSet(const store::BoxBase &flags, const QString &name) {
    const store::Value *v = flags.find(name);
    return v && v->is<bool>() && v->as<bool>();
}

int Migrations::migrateWordIntervals(StorageService &storage) {
    // Only live words still at interval 1 can change, and it runs at every start: the
    // history is read only when there are such words, and only for them.
    const auto words = storage.words().values();
    std::unordered_set<QString> unreviewed;
    for (const auto &w : words)
        if (!w->isDeleted && w->interval == 1) unreviewed.insert(w->word);
    if (unreviewed.empty()) return 0;
    // Words that stay at 1 have a history, so later starts find every one of them and stop
    // there. Word histories ("wh_...") sort after sentence histories ("sh_..."): looked
    // for from the end, they come first.
    storage.reviewHistory().forEachDescendingWhile([&](const ReviewHistory &h) {
        if (!h.isDeleted && h.itemType == QLatin1String("word")) unreviewed.erase(h.itemId);
        return !unreviewed.empty();
    });
    int changed = 0;
    for (const auto &w : words) {
        if (w->isDeleted || w->interval != 1 || !unreviewed.count(w->word)) continue;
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
