#pragma once

#include "sorted_leaves.h"
#include "stored_object.h"
#include "type_registry.h"
#include "value.h"

#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

namespace quorvel::store {

Q_DECLARE_LOGGING_CATEGORY(lcStore)

class BoxStore;

// One open box: every live entry in memory, ordered by key, backed by an append-only
// data file. File work happens synchronously inside the calls (the application runs on
// one thread, so the per-box ordering of writes, flushes and compactions is the call
// order). Reads never touch the file.
class BoxBase : public std::enable_shared_from_this<BoxBase> {
public:
    // Where an entry's frame lies in the data file, and its value. A record read from the
    // file at open time stays undecoded until first asked for (valueOf): the open then
    // only checks that it can be read, and its bytes stay in the file image the box keeps
    // mapped until every such record has been decoded.
    class Entry {
    public:
        Entry() = default;
        Entry(Value v, quint32 len, qint64 off) : length(len), offset(off), m_value(std::move(v)) {}
        quint32 length = 0;
        qint64 offset = -1;
        bool isDecoded() const { return !m_pending; }

    private:
        friend class BoxBase;
        mutable quint32 m_pendingSize = 0;
        mutable Value m_value;
        mutable const char *m_pending = nullptr;   // the undecoded value's bytes
    };
    using EntryMap = SortedLeaves<Key, Entry>;

    ~BoxBase();

    const QString &name() const { return m_name; }
    std::type_index recordType() const { return m_recordType; }
    bool isOpen() const { return !m_closed; }

    // Reads (immediate).
    Value get(const Key &key) const;
    const Value *find(const Key &key) const;
    bool containsKey(const Key &key) const;
    int length() const;
    std::vector<Key> keys() const;
    std::vector<Value> values() const;
    // Every entry in key order; their values through valueOf. A loop over all of them
    // calls decodeAll first, which decodes what is still undecoded on every core at once.
    // Like find's answer, the entries may move with the next write: hold keys, not these.
    const EntryMap &entries() const { checkOpen(); return m_entries; }
    const Value &valueOf(const Key &key, const Entry &entry) const {
        if (entry.m_pending) decode(key, entry);
        return entry.m_value;
    }
    void decodeAll() const;
    // Decodes up to `count` of the undecoded entries from `from` downwards, together.
    void decodeDescending(EntryMap::const_reverse_iterator from, size_t count) const;
    // Records still undecoded (diagnostics and tests).
    size_t undecodedEntries() const { return m_undecodedCount; }

    // Writes: one append per call; the in-memory state changes first and is rolled
    // back when the append fails. The frames of one call are all or nothing: a load
    // takes a several-frame write only when every frame of it reached the file.
    void put(const Key &key, Value value);
    void putAll(std::vector<std::pair<Key, Value>> entries);
    void deleteKey(const Key &key);
    void deleteAll(const std::vector<Key> &keys);
    // Deletes every entry whose value `accept` takes, found in one pass over the box:
    // the same frames as deleteAll with their keys, without looking each key up again.
    // `accept` only reads; it must not write to this box.
    void deleteWhere(const std::function<bool(const Value &)> &accept);

    // Forces the written data to disk (nothing to do when every write is already there).
    void flush();
    bool hasUnflushedWrites() const { return m_dirty; }
    // Rewrites the data file with one frame per live entry (no-op without obsolete frames).
    void compact();
    void close();

    // Diagnostics for tools and tests.
    int deletedEntries() const { return m_deleted; }
    qint64 writeOffset() const { return m_writeOffset; }
    bool recoveredDamagedTail() const { return m_recoveredTail; }
    qint64 damagedTailOffset() const { return m_damagedAt; }
    // Frames with a valid checksum that a salvage read could not decode (BoxStore::readFile).
    struct Undecodable {
        qint64 offset;
        QString key;     // empty when the key itself could not be read
        QString error;
    };
    const std::vector<Undecodable> &undecodable() const { return m_undecodable; }

    // Called after every successful append; tests may lower it to observe the rule.
    static bool needsCompaction(int deletedEntries, int liveEntries) {
        return deletedEntries > 60 && double(deletedEntries) / double(liveEntries) > 0.15;
    }

private:
    friend class BoxStore;
    BoxBase(BoxStore *store, QString name, QString dir, std::type_index recordType);

    struct Pending {
        Key key;
        Value value;        // null for a deletion frame
        bool isDelete = false;
        quint32 length = 0;
        bool located = false;   // `at` is the key's entry, found when the frame was made
        EntryMap::iterator at{};
    };
    struct Undo {
        Key key;
        bool existed = false;
        Entry before;
    };

    void openFiles();   // lock, reconcile, open handles, load
    void openReadOnly();
    void openSalvage(const QString &file);
    void ensureHandles();
    void checkWritable() const;
    // `fd`, when given, reads the file that `data` is a private mapping of: the frames are
    // read through it, and records are left undecoded in the mapping.
    void load(const char *data, qint64 size, int fd = -1);
    // Reads `file` into memory without changing it; a damaged tail is kept out, not cut.
    void loadReadOnly(const QString &file);
    void writeFrames(std::vector<Pending> frames, ByteWriter &buffer);
    // Deletions are only noted in `erased`; the caller removes them all at the end.
    void applyEntry(const Key &key, Entry entry, bool isDelete, Undo &undo, std::vector<EntryMap::const_iterator> &erased,
                    const EntryMap::iterator *located = nullptr);
    void rollback(std::vector<Undo> &undo);
    void checkOpen() const;
    void decode(const Key &key, const Entry &entry) const;
    // `bytes`: a copy of the entry's undecoded bytes, when not read from the image itself.
    void decodeInto(const Key &key, const Entry &entry, RecentStrings *recent, const char *bytes = nullptr) const;
    void decodeBatch(const std::vector<std::pair<const Key *, const Entry *>> &todo) const;
    void releaseImage() const;
    void closeHandles();
    void runCompaction();
    QString path(const char *ext) const;

    BoxStore *m_store;
    QString m_name;
    QString m_dir;
    std::type_index m_recordType;
    EntryMap m_entries;
    mutable size_t m_undecodedCount = 0;
    // The private mapping of the data file that undecoded values point into; it keeps
    // the file as it was at open time, also after a compaction has replaced it.
    mutable const char *m_image = nullptr;
    mutable size_t m_imageSize = 0;
    mutable int m_imageFd = -1;
    int m_deleted = 0;
    qint64 m_writeOffset = 0;
    int m_readFd = -1;
    int m_appendFd = -1;
    int m_lockFd = -1;
    bool m_closed = false;
    bool m_readOnly = false;
    bool m_compacting = false;
    bool m_dirty = false;      // appended since the last fsync
    bool m_salvage = false;    // undecodable frames are noted and skipped
    std::vector<Undecodable> m_undecodable;
    bool m_recoveredTail = false;
    qint64 m_damagedAt = -1;
};

// Typed view of a record box.
template <class T>
class Box {
public:
    Box() = default;
    explicit Box(std::shared_ptr<BoxBase> base) : m_base(std::move(base)) {}

    BoxBase *base() const { return m_base.get(); }
    const std::shared_ptr<BoxBase> &shared() const { return m_base; }
    explicit operator bool() const { return bool(m_base); }

    std::shared_ptr<T> get(const Key &key) const {
        const Value *v = m_base->find(key);
        return v ? cast(*v) : nullptr;
    }
    bool containsKey(const Key &key) const { return m_base->containsKey(key); }
    int length() const { return m_base->length(); }
    std::vector<Key> keys() const { return m_base->keys(); }
    std::vector<std::shared_ptr<T>> values() const {
        std::vector<std::shared_ptr<T>> out;
        const auto &entries = m_base->entries();
        m_base->decodeAll();
        out.reserve(entries.size());
        for (const auto &[k, e] : entries)
            if (auto r = cast(m_base->valueOf(k, e))) out.push_back(std::move(r));
        return out;
    }
    // Visits the records in key order without copying the list.
    template <class F> void forEach(F &&f) const {
        const auto &entries = m_base->entries();
        m_base->decodeAll();
        for (const auto &[k, e] : entries)
            if (auto *r = castRaw(m_base->valueOf(k, e))) f(*r);
    }
    // The same in descending key order, until `f` returns false (records are decoded a
    // batch at a time as the walk reaches them: it usually stops early).
    template <class F> void forEachDescendingWhile(F &&f) const {
        const auto &entries = m_base->entries();
        for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
            if (!it->second.isDecoded()) m_base->decodeDescending(it, 4096);
            if (auto *r = castRaw(m_base->valueOf(it->first, it->second)); r && !f(*r)) return;
        }
    }

    void put(const Key &key, std::shared_ptr<T> record) { m_base->put(key, Value(std::move(record))); }
    void putAll(const std::vector<std::pair<Key, std::shared_ptr<T>>> &records) {
        std::vector<std::pair<Key, Value>> v;
        v.reserve(records.size());
        for (const auto &[k, r] : records) v.emplace_back(k, Value(r));
        m_base->putAll(std::move(v));
    }
    void deleteKey(const Key &key) { m_base->deleteKey(key); }
    void deleteAll(const std::vector<Key> &keys) { m_base->deleteAll(keys); }
    // Deletes the records `accept` takes (records of other types are left alone).
    template <class F> void deleteWhere(F &&accept) {
        m_base->deleteWhere([&accept](const Value &v) {
            const T *r = castRaw(v);
            return r && accept(*r);
        });
    }
    void flush() { m_base->flush(); }
    void close() { m_base->close(); }

private:
    // A box of T holds T records; anything else found in the file (only possible through
    // an outside edit) is invisible through the typed view.
    static std::shared_ptr<T> cast(const Value &v) {
        if (!v.is<std::shared_ptr<StoredObject>>()) return nullptr;
        return std::dynamic_pointer_cast<T>(v.record());
    }
    static T *castRaw(const Value &v) {
        const auto *p = v.tryAs<std::shared_ptr<StoredObject>>();
        return p ? dynamic_cast<T *>(p->get()) : nullptr;
    }

    std::shared_ptr<BoxBase> m_base;
};

} // namespace quorvel::store
