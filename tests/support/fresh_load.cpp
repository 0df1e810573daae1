/*
 * Compares the boxes a live store has open with a second, read-only store that opens the same
 * boxes from the same directory, so anything kept only in memory or written wrongly shows up. Keys
 * are compared in order, then each value as an encoded frame. The first mismatch is returned as
 * text, and an empty string means everything agrees.
 */
#include "support/fresh_load.h"

#include "models/records.h"
#include "store/type_registry.h"

using namespace quorvel;
using namespace quorvel::store;

namespace {
QByteArray encoded(const Key &key, const Value &value, const TypeRegistry &types) {
    ByteWriter out(256);
    encodeFrame(out, key, &value, types);
    return out.take();
}
} // namespace

QString differenceFromFreshLoad(const BoxStore &live) {
    BoxStore fresh;
    fresh.setReadOnly(true);
    fresh.setStorageDirectory(live.storageDirectory());
    registerRecordCodecs(fresh);
    for (const QString &name : live.openBoxNames()) {
        const auto held = live.box(name);
        std::shared_ptr<BoxBase> loaded;
        try {
            loaded = fresh.openBox(name, held->recordType());
        } catch (const StoreError &e) {
            return QStringLiteral("%1: the files do not load: %2").arg(name, e.message());
        }
        const auto &a = held->entries();
        const auto &b = loaded->entries();
        // Sizes are compared first, so the pairwise walk below can advance both iterators together
        // without running past the shorter map.
        if (a.size() != b.size())
            return QStringLiteral("%1: %2 entries in memory, %3 in the files").arg(name).arg(a.size()).arg(b.size());
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
            if (!(i->first == j->first))
                return QStringLiteral("%1: key %2 in memory, %3 in the files").arg(name, i->first.display(), j->first.display());
            // Each side encodes with its own store's type registry, so a record type that one
            // registry does not know shows up here as a difference.
            if (encoded(i->first, held->valueOf(i->first, i->second), live.types())
                != encoded(j->first, loaded->valueOf(j->first, j->second), fresh.types()))
                return QStringLiteral("%1: %2 differs from the files").arg(name, i->first.display());
        }
    }
    return {};
}
