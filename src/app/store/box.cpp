#include "box.h"

#include "box_store.h"
#include "file_util.h"
#include "parallel.h"

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::store {

Q_LOGGING_CATEGORY(lcStore, "quorvel.store", QtInfoMsg)

namespace {
constexpr qsizetype kCompactionBuffer = 64000;

[[noreturn]] void ioError(const QString &what, int err) {
    throw StoreError(StoreError::Kind::Io, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err)), err);
}

// A write of several frames is preceded by a deletion frame of a reserved key that
// names the byte length of the frames after it. Loading takes the frames only when all
// of them are intact, so a write cut short (a crash, a full disk) leaves all or nothing.
// Older readers see the deletion of a key that never exists and skip it.
const QString kBatchPrefix = QStringLiteral("\u0000batch ");

Key batchHeaderKey(qint64 bytes) { return Key(kBatchPrefix + QString::number(bytes)); }

// The byte length a batch header announces, or -1 when the key is no header.
qint64 batchLength(const Key &key) {
    if (!key.isString() || !key.toString().startsWith(kBatchPrefix)) return -1;
    bool ok = false;
    const qint64 n = QStringView(key.toString()).mid(kBatchPrefix.size()).toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

// Loading works in three steps: the frame boundaries are found from the length fields
// alone (one sequential walk that reads 4 bytes a frame), the checksums and then the
// frames are checked and decoded on every core, and the decoded frames are applied in
// file order on the loading thread. Applying is cheap next to decoding, and its order
// is what gives a key its last value, so only that step stays sequential.
struct FrameRef {
    qint64 pos;
    quint32 len;
};

struct DecodedFrame {
    Key key;
    Value value;
    const char *pending = nullptr;   // a record left undecoded: its bytes
    quint32 pendingSize = 0;
    bool isDeletion = false;
    std::exception_ptr error;   // the decode failed
    bool storeError = false;    // ... with a StoreError (a salvage read notes those and goes on)
    QString message;
};

// What a chunk of frames decoded to. A chunk whose keys are all different, with nothing
// decoded yet (each record passed the skim) and no deletions but batch markers (noted
// with the byte length they announce), comes as leaves in key order: a file written in
// key order (most are) hands them to the map whole. Any other chunk comes frame by frame.
struct DecodedChunk {
    bool sorted = false;
    std::vector<BoxBase::EntryMap::Leaf> leaves;
    std::vector<std::pair<size_t, qint64>> markers;   // frame index, batch length
    std::vector<DecodedFrame> frames;
};

// Frames decoded per window: the decoded frames of a window wait in memory until they
// are applied, so a bounded window keeps them from doubling the box's footprint.
constexpr size_t kWindowFrames = 8192;
// Files below this are loaded on the calling thread alone: handing work to the pool
// costs more than it saves.
constexpr qint64 kParallelBytes = 512 * 1024;
constexpr size_t kChunkFrames = 512;

// Grows the calling thread's malloc heap ahead of a burst of small allocations. glibc
// grows the heap of a thread other than the main one page by page, one mprotect call
// each, and those calls also stall the page faults of every other thread: a large box
// loaded on a worker made some 50 000 of them. Blocks of 64 KB (below the size glibc
// maps by itself) grow it in steps sixteen times larger, and once freed the room stays
// usable without any further call.
void growHeapAhead(size_t bytes) {
    constexpr size_t kBlock = 64 * 1024;
    std::array<void *, 64> blocks{};
    const size_t count = std::min(blocks.size(), bytes / kBlock);
    for (size_t i = 0; i < count; ++i) blocks[i] = std::malloc(kBlock);
    for (size_t i = 0; i < count; ++i) std::free(blocks[i]);
}

StoredObject *recordOf(const Value &v) {
    const auto *p = v.tryAs<std::shared_ptr<StoredObject>>();
    return p ? p->get() : nullptr;
}
} // namespace

BoxBase::BoxBase(BoxStore *store, QString name, QString dir, std::type_index recordType)
    : m_store(store), m_name(std::move(name)), m_dir(std::move(dir)), m_recordType(recordType) {}

BoxBase::~BoxBase() {
    if (!m_closed) closeHandles();
    releaseImage();
}

QString BoxBase::path(const char *ext) const { return m_dir + QLatin1Char('/') + m_name + QLatin1String(ext); }

void BoxBase::checkOpen() const {
    if (m_closed) throw StoreError(StoreError::Kind::Closed, QStringLiteral("Box has already been closed."));
}

void BoxBase::openFiles() {
    const QString dataPath = path(".qbox");
    const QString compactPath = path(".qboxc");
    // The lock comes first: nothing of a box that another process has open may be touched,
    // not even a compaction file it is writing.
    m_lockFd = fileutil::lockExclusive(path(".lock"), m_name);
    try {
        if (fileutil::exists(dataPath)) {
            if (fileutil::exists(compactPath)) ::unlink(fileutil::native(compactPath).constData());
        } else if (fileutil::exists(compactPath)) {
            qCInfo(lcStore).noquote() << "[BoxStore] Restoring compacted file." << m_name;
            if (const int err = fileutil::renameFile(compactPath, dataPath))
                ioError(QStringLiteral("Could not restore compacted file of box \"%1\"").arg(m_name), err);
        } else {
            fileutil::createEmpty(dataPath);
        }

        m_readFd = fileutil::openOrThrow(dataPath, O_RDONLY);
        m_appendFd = fileutil::openOrThrow(dataPath, O_WRONLY);
        struct stat st {};
        if (::fstat(m_readFd, &st) != 0) ioError(QStringLiteral("Could not read box file \"%1\"").arg(dataPath), errno);
        // Records stay undecoded in a mapping of the file until first used; reading the
        // whole file (and decoding everything) is the fallback.
        void *map = st.st_size > 0 ? ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, m_readFd, 0) : MAP_FAILED;
        if (map != MAP_FAILED) {
            // The image stays while records in it are undecoded (releaseImage).
            m_image = static_cast<const char *>(map);
            m_imageSize = size_t(st.st_size);
            m_writeOffset = st.st_size;
            load(m_image, st.st_size, m_readFd);
            // Records decoded in bulk are read through a handle of their own: it stays on
            // this file when a compaction replaces it.
            if (m_undecodedCount > 0) m_imageFd = ::fcntl(m_readFd, F_DUPFD_CLOEXEC, 0);
            else releaseImage();
        } else {
            const QByteArray data = fileutil::readAll(m_readFd, dataPath);
            m_writeOffset = data.size();
            load(data.constData(), data.size());
        }
        if (m_damagedAt >= 0) {
            qCInfo(lcStore).noquote() << "[BoxStore] Recovering corrupted box." << m_name << "at" << m_damagedAt;
            if (::ftruncate(m_appendFd, m_damagedAt) != 0)
                ioError(QStringLiteral("Could not truncate box file \"%1\"").arg(dataPath), errno);
            m_writeOffset = m_damagedAt;
            m_recoveredTail = true;
        }
    } catch (...) {
        m_entries.clear();
        m_undecodedCount = 0;
        releaseImage();
        closeHandles();
        m_closed = true;
        throw;
    }
}

void BoxBase::openReadOnly() {
    m_readOnly = true;
    const QString dataPath = path(".qbox");
    const QString compactPath = path(".qboxc");
    // Read what an open would end up with, without repairing anything on disk.
    const QString source = fileutil::exists(dataPath) ? dataPath : compactPath;
    if (fileutil::exists(source)) loadReadOnly(source);
}

void BoxBase::loadReadOnly(const QString &file) {
    const int fd = fileutil::openOrThrow(file, O_RDONLY);
    QByteArray data;
    try {
        data = fileutil::readAll(fd, file);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    load(data.constData(), data.size());
    if (m_damagedAt >= 0) m_recoveredTail = true;
    m_writeOffset = m_damagedAt >= 0 ? m_damagedAt : data.size();
}

void BoxBase::openSalvage(const QString &file) {
    m_readOnly = true;
    m_salvage = true;
    loadReadOnly(file);
}

void BoxBase::checkWritable() const {
    checkOpen();
    if (m_readOnly) throw StoreError(StoreError::Kind::Usage, QStringLiteral("Box \"%1\" is open read-only.").arg(m_name));
}

void BoxBase::load(const char *base, qint64 n, int fd) {
    const TypeRegistry &types = m_store->types();
    const auto self = shared_from_this();

    // 1. Boundaries and checksums. A length that cannot be right ends the walk: the frames
    //    up to it are all that can be read; nothing after the first damaged frame is ever
    //    taken either, so only its index matters.
    std::vector<FrameRef> frames;
    frames.reserve(size_t(n / 256) + 1);
    qint64 walkEnd = 0;
    size_t intact = 0;
    const bool large = n >= kParallelBytes;
    bool parallel = large && m_store->parallelLoading();
    const auto forChunks = [&](size_t first, size_t last, auto &&fn) {
        const size_t count = (last - first + kChunkFrames - 1) / kChunkFrames;
        const auto run = [&](size_t c) {
            const size_t from = first + c * kChunkFrames;
            fn(from, std::min(last, from + kChunkFrames));
        };
        if (parallel) parallelFor(count, run);
        else for (size_t c = 0; c < count; ++c) run(c);
    };
    if (fd >= 0) {
        // Each length names where the next one is, so the walk reads one frame head after
        // the other and waits for each; through a fresh mapping every such read is slow.
        // Read in blocks into one warm buffer instead, the walk runs over bytes just
        // copied there, and the checksum of each frame is taken while they are at hand.
        constexpr qint64 kBlock = 1 << 20;
        std::unique_ptr<char[]> block;
        qint64 blockSize = 0, blockStart = 0, blockLen = 0;
        const auto refill = [&](qint64 at, qint64 need) {
            if (need > blockSize) {
                blockSize = std::max(kBlock, need);
                block = std::make_unique<char[]>(size_t(blockSize));
            }
            blockStart = at;
            blockLen = fileutil::readAt(fd, block.get(), std::min(blockSize, n - at), at);
            if (blockLen < 0) ioError(QStringLiteral("Could not read box \"%1\"").arg(m_name), int(-blockLen));
        };
        while (n - walkEnd >= 4) {
            if (walkEnd + 4 > blockStart + blockLen) refill(walkEnd, 4);
            if (walkEnd + 4 > blockStart + blockLen) break;
            ByteReader head(block.get() + (walkEnd - blockStart), block.get() + blockLen);
            const quint32 len = head.u32();
            if (len < 8 || qint64(len) > n - walkEnd) break;
            if (walkEnd + len > blockStart + blockLen) refill(walkEnd, len);
            if (walkEnd + len > blockStart + blockLen) break;
            const char *f = block.get() + (walkEnd - blockStart);
            ByteReader tail(f + len - 4, f + len);
            if (crc32Of(f, len - 4) != tail.u32()) break;
            frames.push_back(FrameRef{walkEnd, len});
            walkEnd += len;
        }
        intact = frames.size();
    } else {
        while (n - walkEnd >= 4) {
            ByteReader head(base + walkEnd, base + n);
            const quint32 len = head.u32();
            if (len < 8 || qint64(len) > n - walkEnd) break;
            frames.push_back(FrameRef{walkEnd, len});
            walkEnd += len;
        }
        std::atomic<size_t> firstBad{frames.size()};
        forChunks(0, frames.size(), [&](size_t from, size_t to) {
            for (size_t i = from; i < to && i < firstBad.load(std::memory_order_relaxed); ++i) {
                const FrameRef f = frames[i];
                ByteReader tail(base + f.pos + f.len - 4, base + f.pos + f.len);
                if (crc32Of(base + f.pos, f.len - 4) != tail.u32()) {
                    size_t seen = firstBad.load();
                    while (i < seen && !firstBad.compare_exchange_weak(seen, i)) {}
                    return;
                }
            }
        });
        intact = firstBad.load();
    }
    // Records of a mapped file (the one `fd` reads) are only checked now and decoded when
    // first used; a salvage read and a copy in memory (read-only opens) decode everything
    // at once.
    const bool deferRecords = fd >= 0 && !m_salvage;
    // Whether the frames from index `from` up to byte offset `end` are whole and intact.
    const auto intactUpTo = [&](size_t from, qint64 end) {
        if (end == walkEnd) return intact == frames.size();
        const auto at = std::lower_bound(frames.begin() + qint64(from), frames.end(), end,
                                         [](const FrameRef &f, qint64 pos) { return f.pos < pos; });
        return at != frames.end() && at->pos == end && size_t(at - frames.begin()) <= intact;
    };

    // The leaves of a chunk (DecodedChunk); false when it cannot have them.
    const auto decodeSorted = [&](size_t from, size_t to, const char *src, qint64 chunkStart, DecodedChunk &out) {
        EntryMap::Leaf leaf;
        leaf.reserve(std::min(EntryMap::kLeafMax, to - from));
        const Key *last = nullptr;
        bool ordered = true;
        try {
            for (size_t i = from; i < to; ++i) {
                const FrameRef f = frames[i];
                const char *frame = src + (f.pos - chunkStart);
                ByteReader r(frame + 4, frame + f.len - 4);
                Key key = decodeKey(r);
                if (r.remaining() == 0) {
                    const qint64 batch = batchLength(key);
                    if (batch < 0) return false;
                    out.markers.emplace_back(i, batch);
                    continue;
                }
                if (last && !(*last < key)) ordered = false;
                ByteReader probe = r;
                if (!skimValue(probe, types) || probe.remaining() != 0) return false;
                if (leaf.size() == EntryMap::kLeafMax) {
                    out.leaves.push_back(std::move(leaf));
                    leaf = EntryMap::Leaf();
                    leaf.reserve(std::min(EntryMap::kLeafMax, to - i));
                }
                Entry e{Value(), f.len, f.pos};
                e.m_pending = base + f.pos + (r.position() - frame);
                e.m_pendingSize = quint32(r.remaining());
                leaf.emplace_back(std::move(key), std::move(e));
                last = &leaf.back().first;
            }
        } catch (const StoreError &) {
            return false;   // decoding frame by frame reports it
        }
        if (!leaf.empty()) out.leaves.push_back(std::move(leaf));
        if (!ordered) {
            // Keys of a few interleaved runs (the review history: sentence and word
            // answers, each by time) are sorted here, so that the loading thread finds
            // each next place right after the one before. A key written twice in the
            // chunk takes the frame-by-frame way, where the later frame wins.
            EntryMap::Leaf all;
            all.reserve(to - from);
            for (EntryMap::Leaf &l : out.leaves) std::move(l.begin(), l.end(), std::back_inserter(all));
            out.leaves.clear();
            std::sort(all.begin(), all.end(), [](const EntryMap::value_type &a, const EntryMap::value_type &b) { return a.first < b.first; });
            for (size_t i = 1; i < all.size(); ++i)
                if (!(all[i - 1].first < all[i].first)) return false;
            for (size_t i = 0; i < all.size(); i += EntryMap::kLeafMax) {
                const auto end = all.begin() + std::ptrdiff_t(std::min(all.size(), i + EntryMap::kLeafMax));
                out.leaves.emplace_back(std::make_move_iterator(all.begin() + std::ptrdiff_t(i)), std::make_move_iterator(end));
            }
        }
        out.sorted = true;
        return true;
    };

    // 3. Decode window by window, apply in order.
    // While the loading thread applies one window, the pool decodes the next.
    const auto decodeChunk = [&](size_t from, size_t to, DecodedChunk &out) {
        const qint64 chunkStart = frames[from].pos, chunkEnd = frames[to - 1].pos + frames[to - 1].len;
        // Decoded records take about three times their bytes in the file; records left
        // undecoded only their keys.
        if (large) growHeapAhead(deferRecords ? (to - from) * 96 : size_t(chunkEnd - chunkStart) * 3);
        // With the file at hand, the chunk is read into a buffer of the thread's own, for
        // the reason the walk reads blocks; the mapping is left untouched until a record
        // is decoded from it.
        const char *src = base + chunkStart;
        thread_local std::vector<char> chunkBytes;
        if (fd >= 0) {
            chunkBytes.resize(size_t(chunkEnd - chunkStart));
            const qint64 got = fileutil::readAt(fd, chunkBytes.data(), chunkEnd - chunkStart, chunkStart);
            if (got != chunkEnd - chunkStart)
                ioError(QStringLiteral("Could not read box \"%1\"").arg(m_name), got < 0 ? int(-got) : EIO);
            src = chunkBytes.data();
        }
        if (deferRecords) {
            if (decodeSorted(from, to, src, chunkStart, out)) return;
            out.leaves.clear();
            out.markers.clear();
        }
        out.frames.resize(to - from);
        RecentStrings interner;
        for (size_t i = from; i < to; ++i) {
            const FrameRef f = frames[i];
            DecodedFrame &d = out.frames[i - from];
            const char *frame = src + (f.pos - chunkStart);
            ByteReader r(frame + 4, frame + f.len - 4);
            try {
                // Keys never repeat: only values share their strings.
                d.key = decodeKey(r);
                r.setRecentStrings(&interner);
                d.isDeletion = r.remaining() == 0;
                if (!d.isDeletion && deferRecords) {
                    ByteReader probe = r;
                    bool readable = false;
                    try {
                        readable = skimValue(probe, types) && probe.remaining() == 0;
                    } catch (const StoreError &) {
                        // Decoding it now reports the fault.
                    }
                    if (readable) {
                        d.pending = base + f.pos + (r.position() - frame);
                        d.pendingSize = quint32(r.remaining());
                        continue;
                    }
                }
                if (!d.isDeletion) d.value = decodeValue(r, types);
            } catch (const StoreError &e) {
                d.error = std::current_exception();
                d.storeError = true;
                d.message = e.message();
            } catch (...) {
                d.error = std::current_exception();
            }
        }
    };
    const auto chunksOf = [](size_t first, size_t last) { return (last - first + kChunkFrames - 1) / kChunkFrames; };
    std::vector<DecodedChunk> decoded, upcoming;
    ParallelJob next;
    const auto startDecoding = [&](size_t first) {
        const size_t last = std::min(intact, first + kWindowFrames);
        upcoming.clear();
        upcoming.resize(chunksOf(first, last));
        const auto chunk = [&decodeChunk, &upcoming, first, last](size_t c) {
            const size_t from = first + c * kChunkFrames;
            decodeChunk(from, std::min(last, from + kChunkFrames), upcoming[c]);
        };
        if (parallel) next.start(upcoming.size(), chunk);
        else for (size_t c = 0; c < upcoming.size(); ++c) chunk(c);
    };

    // Puts one decoded record into the map at its place. `hint` is where the previous one
    // went: records mostly come in key order, so the next place is usually right after it.
    EntryMap::iterator hint = m_entries.end();
    const auto place = [&](Key &&key, Entry &&e) {
        EntryMap::iterator at = m_entries.end();
        if (m_entries.empty() || m_entries.back().first < key) {
            at = m_entries.end();
        } else if (hint != m_entries.end() && hint->first < key && (std::next(hint) == m_entries.end() || !(std::next(hint)->first < key))) {
            at = std::next(hint);
        } else {
            at = m_entries.lower_bound(key);
        }
        if (e.m_pending) ++m_undecodedCount;
        StoredObject *o = recordOf(e.m_value);
        if (at != m_entries.end() && !(key < at->first)) {
            if (at->second.m_pending) --m_undecodedCount;
            at->second = std::move(e);
            ++m_deleted;
        } else {
            at = m_entries.insert(at, std::move(key), std::move(e));
        }
        hint = at;
        if (o) o->attach(self, at->first);
    };
    // Whether the batch a marker frame starts reached the file whole; when not, the load
    // ends before the marker (false).
    const auto batchIntact = [&](size_t i, qint64 batch) {
        const FrameRef f = frames[i];
        const qint64 end = f.pos + f.len + batch;
        if (end > n || !intactUpTo(i + 1, end)) {
            m_damagedAt = f.pos;
            return false;
        }
        return true;
    };

    if (intact > 0) startDecoding(0);
    for (size_t window = 0; window < intact; window += kWindowFrames) {
        const size_t windowEnd = std::min(intact, window + kWindowFrames);
        next.finish();
        parallel = large && m_store->parallelLoading();
        std::swap(decoded, upcoming);
        if (windowEnd < intact) startDecoding(windowEnd);

        for (size_t c = 0; c < decoded.size(); ++c) {
            DecodedChunk &chunk = decoded[c];
            const size_t first = window + c * kChunkFrames;
            if (chunk.sorted) {
                // Records in key order, no deletions: whole leaves when they all come
                // after the map's last key, else one record at a time, each next place
                // usually right after the one before.
                qint64 stopAt = -1;
                for (const auto &[i, batch] : chunk.markers)
                    if (!batchIntact(i, batch)) {
                        stopAt = frames[i].pos;
                        break;
                    }
                for (EntryMap::Leaf &leaf : chunk.leaves) {
                    if (stopAt >= 0) std::erase_if(leaf, [stopAt](const EntryMap::value_type &v) { return v.second.offset >= stopAt; });
                    if (leaf.empty()) continue;
                    if (m_entries.empty() || m_entries.back().first < leaf.front().first) {
                        m_undecodedCount += leaf.size();
                        m_entries.appendLeaf(std::move(leaf));
                        hint = m_entries.end();
                    } else {
                        for (auto &[k, e] : leaf) place(std::move(k), std::move(e));
                    }
                }
                if (stopAt >= 0) return;
                chunk = DecodedChunk();
                continue;
            }
            for (size_t j = 0; j < chunk.frames.size(); ++j) {
                const size_t i = first + j;
                const FrameRef f = frames[i];
                DecodedFrame &d = chunk.frames[j];
                // From here the frame is intact: a decode error is a real fault of the box
                // and fails the open instead of silently dropping data (a salvage read
                // notes the frame and goes on).
                if (d.error) {
                    if (!m_salvage || !d.storeError) std::rethrow_exception(d.error);
                    m_undecodable.push_back(Undecodable{f.pos, d.key.display(), d.message});
                    continue;
                }
                if (d.isDeletion) {
                    if (const qint64 batch = batchLength(d.key); batch >= 0) {
                        if (!batchIntact(i, batch)) return;
                        continue;
                    }
                    const auto it = m_entries.find(d.key);
                    if (it != m_entries.end()) {
                        if (it->second.m_pending) --m_undecodedCount;
                        m_entries.erase(it);
                        ++m_deleted;
                    }
                    hint = m_entries.end();
                    continue;
                }
                Entry e{std::move(d.value), f.len, f.pos};
                e.m_pending = d.pending;
                e.m_pendingSize = d.pendingSize;
                place(std::move(d.key), std::move(e));
            }
            chunk = DecodedChunk();
        }
    }
    if (intact < frames.size()) m_damagedAt = frames[intact].pos;
    else if (walkEnd < n) m_damagedAt = walkEnd;
}

Value BoxBase::get(const Key &key) const {
    const Value *v = find(key);
    return v ? *v : Value();
}

const Value *BoxBase::find(const Key &key) const {
    checkOpen();
    auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &valueOf(it->first, it->second);
}

void BoxBase::decodeInto(const Key &key, const Entry &entry, RecentStrings *recent, const char *bytes) const {
    if (!bytes) bytes = entry.m_pending;
    ByteReader r(bytes, bytes + entry.m_pendingSize);
    r.setRecentStrings(recent);
    Value v = decodeValue(r, m_store->types());
    if (StoredObject *o = recordOf(v)) o->attach(std::const_pointer_cast<BoxBase>(shared_from_this()), key);
    entry.m_value = std::move(v);
    entry.m_pending = nullptr;
    entry.m_pendingSize = 0;
}

void BoxBase::decode(const Key &key, const Entry &entry) const {
    decodeInto(key, entry, nullptr);
    if (--m_undecodedCount == 0) releaseImage();
}

void BoxBase::decodeAll() const {
    if (m_undecodedCount == 0) return;
    std::vector<std::pair<const Key *, const Entry *>> todo;
    todo.reserve(m_undecodedCount);
    for (const auto &[k, e] : m_entries)
        if (e.m_pending) todo.emplace_back(&k, &e);
    decodeBatch(todo);
}

void BoxBase::decodeDescending(EntryMap::const_reverse_iterator from, size_t count) const {
    std::vector<std::pair<const Key *, const Entry *>> todo;
    for (auto it = from; it != m_entries.crend() && todo.size() < count; ++it)
        if (it->second.m_pending) todo.emplace_back(&it->first, &it->second);
    decodeBatch(todo);
}

void BoxBase::decodeBatch(const std::vector<std::pair<const Key *, const Entry *>> &todo) const {
    // Every entry is decoded by one task only, and nothing else reads the box meanwhile:
    // the caller waits for all of them.
    const size_t chunks = (todo.size() + kChunkFrames - 1) / kChunkFrames;
    const bool large = todo.size() >= 4 * kChunkFrames;
    std::atomic<size_t> decoded{0};
    const auto run = [&](size_t c) {
        RecentStrings recent;
        const size_t from = c * kChunkFrames, to = std::min(todo.size(), from + kChunkFrames);
        const char *lo = todo[from].second->m_pending, *hi = lo;
        for (size_t i = from; i < to; ++i) {
            lo = std::min(lo, todo[i].second->m_pending);
            hi = std::max(hi, todo[i].second->m_pending + todo[i].second->m_pendingSize);
        }
        if (large) growHeapAhead(size_t(hi - lo) * 3);
        // As when loading, the bytes are copied out of the file rather than read through
        // the mapping, whose first touch of each page costs more than the copy; a chunk
        // spread thinly over the file is read through the mapping after all.
        thread_local std::vector<char> chunkBytes;
        const char *src = lo;
        if (m_imageFd >= 0 && hi - lo <= 4 * 1024 * 1024) {
            chunkBytes.resize(size_t(hi - lo));
            if (fileutil::readAt(m_imageFd, chunkBytes.data(), hi - lo, lo - m_image) == hi - lo) src = chunkBytes.data();
        }
        size_t done = 0;
        struct Count { std::atomic<size_t> &total; size_t &n; ~Count() { total += n; } } count{decoded, done};
        for (size_t i = from; i < to; ++i, ++done) {
            const Entry &e = *todo[i].second;
            decodeInto(*todo[i].first, e, &recent, src + (e.m_pending - lo));
        }
    };
    try {
        if (large && m_store->parallelLoading()) parallelFor(chunks, run);
        else for (size_t c = 0; c < chunks; ++c) run(c);
    } catch (...) {
        m_undecodedCount -= decoded.load();
        throw;
    }
    m_undecodedCount -= todo.size();
    if (m_undecodedCount == 0) releaseImage();
}

void BoxBase::releaseImage() const {
    if (!m_image) return;
    ::munmap(const_cast<char *>(m_image), m_imageSize);
    if (m_imageFd >= 0) ::close(m_imageFd);
    m_imageFd = -1;
    m_image = nullptr;
    m_imageSize = 0;
}

bool BoxBase::containsKey(const Key &key) const {
    checkOpen();
    return m_entries.count(key) != 0;
}

int BoxBase::length() const {
    checkOpen();
    return int(m_entries.size());
}

std::vector<Key> BoxBase::keys() const {
    checkOpen();
    std::vector<Key> out;
    out.reserve(m_entries.size());
    for (const auto &[k, e] : m_entries) out.push_back(k);
    return out;
}

std::vector<Value> BoxBase::values() const {
    checkOpen();
    decodeAll();
    std::vector<Value> out;
    out.reserve(m_entries.size());
    for (const auto &[k, e] : m_entries) out.push_back(e.m_value);
    return out;
}

void BoxBase::put(const Key &key, Value value) {
    std::vector<std::pair<Key, Value>> one;
    one.emplace_back(key, std::move(value));
    putAll(std::move(one));
}

void BoxBase::putAll(std::vector<std::pair<Key, Value>> entries) {
    checkWritable();
    std::vector<Pending> frames;
    frames.reserve(entries.size());
    std::unordered_set<const StoredObject *> seen;
    for (auto &[k, v] : entries) {
        checkKey(k);
        if (StoredObject *o = recordOf(v)) {
            auto owner = o->box();
            const bool elsewhere = owner && (owner.get() != this || !(o->key() == k));
            if (elsewhere || !seen.insert(o).second)
                throw StoreError(StoreError::Kind::Usage,
                                 QStringLiteral("The same instance of a stored object cannot be stored under two different keys or in two boxes."));
        }
        frames.push_back(Pending{k, std::move(v), false, 0});
    }
    ByteWriter buffer(4096);
    writeFrames(std::move(frames), buffer);
}

void BoxBase::deleteKey(const Key &key) { deleteAll({key}); }

void BoxBase::deleteAll(const std::vector<Key> &keys) {
    checkWritable();
    std::vector<Pending> frames;
    frames.reserve(keys.size());
    // Keys in order (as large removals come) repeat only next to each other: no need to
    // hash each of them to drop the repeats.
    const bool ordered = std::is_sorted(keys.begin(), keys.end());
    std::unordered_set<QString> scheduledStr;
    std::unordered_set<quint32> scheduledInt;
    for (size_t i = 0; i < keys.size(); ++i) {
        const Key &k = keys[i];
        const auto at = m_entries.find(k);
        if (at == m_entries.end()) continue;
        const bool fresh = ordered ? i == 0 || !(keys[i - 1] == k)
                           : k.isInt() ? scheduledInt.insert(k.toInt()).second : scheduledStr.insert(k.toString()).second;
        // The entry found here is the one the frame removes: nothing else changes the map
        // before, and erasing other entries leaves it valid.
        if (fresh) frames.push_back(Pending{k, Value(), true, 0, true, at});
    }
    ByteWriter buffer(4096);
    writeFrames(std::move(frames), buffer);
}

void BoxBase::deleteWhere(const std::function<bool(const Value &)> &accept) {
    checkWritable();
    std::vector<Pending> frames;
    decodeAll();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (accept(it->second.m_value)) frames.push_back(Pending{it->first, Value(), true, 0, true, it});
    ByteWriter buffer(4096);
    writeFrames(std::move(frames), buffer);
}

void BoxBase::applyEntry(const Key &key, Entry entry, bool isDelete, Undo &undo, std::vector<EntryMap::const_iterator> &erased,
                         const EntryMap::iterator *located) {
    auto it = located ? *located : m_entries.lower_bound(key);
    const bool exists = located || (it != m_entries.end() && !(key < it->first));
    undo.key = key;
    undo.existed = exists;
    StoredObject *incoming = isDelete ? nullptr : recordOf(entry.m_value);
    if (exists) {
        // An undecoded record has no object anyone could hold: nothing to detach.
        StoredObject *old = recordOf(it->second.m_value);
        if (it->second.m_pending) --m_undecodedCount;
        if (old && old != incoming) old->detach();
        ++m_deleted;
        // The undo record takes the old entry over: no copy, and a removed record is
        // freed with the undo list once the write has succeeded.
        undo.before = std::move(it->second);
        it->second.m_pending = nullptr;
        // Removals are done together once every frame is applied: each one moves the
        // entries after it in its leaf, and the places found for the others stay valid.
        if (isDelete) erased.push_back(it);
        else it->second = std::move(entry);
    } else if (!isDelete) {
        // A put after removals in one write (no caller makes such a write) needs them
        // done first; frames located beforehand would then be stale, so none may follow.
        if (!erased.empty()) {
            m_entries.eraseAll(std::move(erased));
            erased.clear();
            it = m_entries.lower_bound(key);
        }
        m_entries.insert(it, key, std::move(entry));
    }
    if (incoming) incoming->attach(shared_from_this(), key);
}

void BoxBase::rollback(std::vector<Undo> &undo) {
    for (auto u = undo.rbegin(); u != undo.rend(); ++u) {
        auto it = m_entries.find(u->key);
        StoredObject *before = u->existed ? recordOf(u->before.m_value) : nullptr;
        if (u->existed && u->before.m_pending) ++m_undecodedCount;
        if (it != m_entries.end()) {
            StoredObject *now = recordOf(it->second.m_value);
            if (now && now != before) now->detach();
            if (u->existed) it->second = u->before;
            else m_entries.erase(it);
        } else if (u->existed) {
            m_entries.insert(m_entries.lower_bound(u->key), u->key, u->before);
        }
        if (before) before->attach(shared_from_this(), u->key);
    }
}

void BoxBase::writeFrames(std::vector<Pending> frames, ByteWriter &buffer) {
    if (frames.empty()) return;
    const TypeRegistry &types = m_store->types();
    // Encode first: a value that cannot be written must leave the box untouched.
    for (Pending &f : frames)
        f.length = encodeFrame(buffer, f.key, f.isDelete ? nullptr : &f.value, types);
    ensureHandles();

    QByteArray batched;
    qint64 headerLength = 0;
    if (frames.size() > 1) {
        ByteWriter header(64);
        headerLength = encodeFrame(header, batchHeaderKey(buffer.size()), nullptr, types);
        batched.reserve(headerLength + buffer.size());
        batched.append(header.buffer()).append(buffer.buffer());
    }
    const char *bytes = frames.size() > 1 ? batched.constData() : buffer.data();
    const qint64 size = frames.size() > 1 ? batched.size() : buffer.size();

    const int deletedBefore = m_deleted;
    std::vector<Undo> undo(frames.size());
    std::vector<EntryMap::const_iterator> erased;
    for (size_t i = 0; i < frames.size(); ++i)
        applyEntry(frames[i].key, Entry{frames[i].isDelete ? Value() : frames[i].value, frames[i].length, -1},
                   frames[i].isDelete, undo[i], erased, frames[i].located ? &frames[i].at : nullptr);
    m_entries.eraseAll(std::move(erased));

    const int err = fileutil::writeAllAt(m_appendFd, bytes, size, m_writeOffset);
    if (err != 0) {
        // Cut off whatever part of the buffer reached the file; the next append starts
        // at the old write offset anyway, and a load drops an incomplete batch.
        (void)::ftruncate(m_appendFd, m_writeOffset);
        rollback(undo);
        m_deleted = deletedBefore;
        ioError(QStringLiteral("Could not write to box \"%1\"").arg(m_name), err);
    }
    m_dirty = true;
    qint64 offset = m_writeOffset + headerLength;
    for (const Pending &f : frames) {
        if (!f.isDelete) {
            auto it = m_entries.find(f.key);
            if (it != m_entries.end()) it->second.offset = offset;
        }
        offset += f.length;
    }
    m_writeOffset = offset;
    if (m_undecodedCount == 0) releaseImage();   // the write replaced the last undecoded record

    if (needsCompaction(m_deleted, int(m_entries.size()))) {
        // The write itself has succeeded: a compaction that fails leaves the data file as
        // it was and is tried again after a later write.
        try {
            runCompaction();
        } catch (const StoreError &e) {
            qCWarning(lcStore).noquote() << "compaction failed:" << m_name << e.message();
        }
    }
}

void BoxBase::ensureHandles() {
    // A compaction that failed after closing the data file's handles leaves them closed;
    // the next operation opens them again.
    if (m_readFd >= 0 && m_appendFd >= 0) return;
    const QString dataPath = path(".qbox");
    if (m_readFd < 0) m_readFd = fileutil::openOrThrow(dataPath, O_RDONLY);
    if (m_appendFd < 0) m_appendFd = fileutil::openOrThrow(dataPath, O_WRONLY);
}

void BoxBase::flush() {
    checkOpen();
    if (m_readOnly || !m_dirty) return;
    ensureHandles();
    if (const int err = fileutil::syncFile(m_appendFd))
        ioError(QStringLiteral("Could not flush box \"%1\"").arg(m_name), err);
    m_dirty = false;
}

void BoxBase::compact() {
    checkWritable();
    runCompaction();
}

void BoxBase::runCompaction() {
    if (m_deleted == 0 || m_compacting) return;
    m_compacting = true;
    struct Reset { bool &flag; ~Reset() { flag = false; } } reset{m_compacting};
    ensureHandles();

    std::vector<Entry *> live;
    live.reserve(m_entries.size());
    for (auto &[k, e] : m_entries)
        if (e.offset >= 0) live.push_back(&e);
    // Boxes written in key order (most are) are already in file order.
    const auto byOffset = [](const Entry *a, const Entry *b) { return a->offset < b->offset; };
    if (!std::is_sorted(live.begin(), live.end(), byOffset)) std::sort(live.begin(), live.end(), byOffset);

    const QString dataPath = path(".qbox");
    const QString compactPath = path(".qboxc");
    const int out = ::open(fileutil::native(compactPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) ioError(QStringLiteral("Could not compact box \"%1\"").arg(m_name), errno);

    // Frames are copied byte for byte (their checksums stay valid), streaming through
    // fixed buffers so that a large box never needs a second copy in memory.
    QByteArray in(kCompactionBuffer, Qt::Uninitialized);
    qint64 inStart = 0, inLen = 0;
    QByteArray outBuf;
    outBuf.reserve(kCompactionBuffer * 2);
    // An unfinished compaction file is removed at once: the next open would drop it anyway.
    auto fail = [&](const QString &msg, int err) {
        ::close(out);
        ::unlink(fileutil::native(compactPath).constData());
        throw StoreError(StoreError::Kind::Io, msg, err);
    };
    auto flushOut = [&]() {
        if (const int err = fileutil::writeAll(out, outBuf.constData(), outBuf.size()))
            fail(QStringLiteral("Could not compact box: ") + QString::fromLocal8Bit(std::strerror(err)), err);
        outBuf.clear();
    };
    for (const Entry *e : live) {
        qint64 pos = e->offset;
        qint64 remaining = e->length;
        while (remaining > 0) {
            if (pos < inStart || pos >= inStart + inLen) {
                const ssize_t got = ::pread(m_readFd, in.data(), kCompactionBuffer, pos);
                if (got <= 0) fail(QStringLiteral("Could not compact box: Unexpected EOF."), got < 0 ? errno : 0);
                inStart = pos;
                inLen = got;
            }
            const qint64 n = std::min(remaining, inStart + inLen - pos);
            outBuf.append(in.constData() + (pos - inStart), n);
            pos += n;
            remaining -= n;
        }
        if (outBuf.size() >= kCompactionBuffer) flushOut();
    }
    flushOut();
    if (const int err = fileutil::syncFile(out))
        fail(QStringLiteral("Could not compact box: ") + QString::fromLocal8Bit(std::strerror(err)), err);
    ::close(out);

    const int renameErr = fileutil::renameFile(compactPath, dataPath);
    if (renameErr != 0) {
        ::unlink(fileutil::native(compactPath).constData());
        ioError(QStringLiteral("Could not compact box \"%1\"").arg(m_name), renameErr);
    }
    // From here the file on disk is the compacted one: the offsets follow it before
    // anything else can fail, and the handles (still on the old file) are reopened.
    ::close(m_readFd);
    ::close(m_appendFd);
    m_readFd = m_appendFd = -1;
    fileutil::syncDirectory(m_dir);
    qint64 offset = 0;
    for (Entry *e : live) {
        e->offset = offset;
        offset += e->length;
    }
    m_writeOffset = offset;
    m_deleted = 0;
    m_dirty = false;
    ensureHandles();
}

void BoxBase::closeHandles() {
    if (m_readFd >= 0) ::close(m_readFd);
    if (m_appendFd >= 0) ::close(m_appendFd);
    m_readFd = m_appendFd = -1;
    if (m_lockFd >= 0) {
        // Remove the lock file while still holding the lock, so no other process can
        // lock the old file and believe it owns the box.
        ::unlink(fileutil::native(path(".lock")).constData());
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

void BoxBase::close() {
    if (m_closed) return;
    m_closed = true;
    if (m_store) m_store->unregister(m_name);
    closeHandles();
    m_entries.clear();
    m_undecodedCount = 0;
    releaseImage();
}

} // namespace quorvel::store
