// Opens arbitrary bytes as a box file. A failed open is fine; a box that opens must
//  - have cut the file to exactly the frames it kept (writeOffset),
//  - remember for every live entry the offset and length of a frame that holds its key
//    (compaction copies frames by those numbers),
//  - hold only values that survive being written and read again,
//  - and reopen without a damaged tail to the very same entries.

#include "models/records.h"
#include "store/box_store.h"
#include "store/type_registry.h"
#include "utils/app_date_utils.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QtGlobal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace quorvel::store;

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

namespace {

std::string g_dir;
BoxStore *g_store = nullptr;

std::string file(const char *ext) { return g_dir + "/fuzz" + ext; }

void removeFiles() {
    for (const char *ext : {".qbox", ".qboxc", ".lock"}) ::unlink(file(ext).c_str());
}

void removeDirectory() {
    removeFiles();
    ::rmdir(g_dir.c_str());
}

[[noreturn]] void fail(const char *what, const char *detail = "") {
    std::fprintf(stderr, "fuzz_box_load: %s %s\n", what, detail);
    std::abort();
}

void writeInput(const uint8_t *data, size_t size) {
    const int fd = ::open(file(".qbox").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot create the input file");
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) fail("cannot write the input file");
        done += size_t(n);
    }
    ::close(fd);
}

quint32 u32At(const uint8_t *p) { return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24; }

struct Snapshot {
    std::vector<QByteArray> keys;
    std::vector<QByteArray> values;
    std::vector<qint64> offsets;
    qint64 writeOffset = 0;
    int deleted = 0;
    bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(const BoxBase &box, const uint8_t *file, const TypeRegistry &types) {
    Snapshot s;
    s.writeOffset = box.writeOffset();
    s.deleted = box.deletedEntries();
    const auto &entries = box.entries();
    // Records an open left undecoded are decoded here: a record the open let through must
    // decode, and its value is held to the same rules.
    box.decodeAll();
    for (const auto &[key, entry] : entries) {
        ByteWriter k(64);
        encodeKey(k, key);
        // The frame the entry points at: inside the kept part of the file, of the recorded
        // length, holding exactly this key (a lossy key decode would merge distinct keys).
        if (entry.offset < 0 || entry.length < 8 || entry.offset + qint64(entry.length) > s.writeOffset)
            fail("entry points outside the kept frames");
        const uint8_t *frame = file + entry.offset;
        if (u32At(frame) != entry.length) fail("entry length differs from its frame");
        if (qsizetype(entry.length) < 8 + k.size() || std::memcmp(frame + 4, k.data(), size_t(k.size())) != 0)
            fail("key does not re-encode to the bytes of its frame");
        if (crc32Of(reinterpret_cast<const char *>(frame), entry.length - 4) != u32At(frame + entry.length - 4))
            fail("entry points at a frame with a bad checksum");

        ByteWriter v(256);
        encodeValue(v, box.valueOf(key, entry), types);
        // Written once, the value must be a fixed point of write + read.
        ByteReader r(v.data(), v.data() + v.size());
        const Value again = decodeValue(r, types);
        if (r.remaining() != 0) fail("re-encoded value leaves bytes unread");
        ByteWriter v2(256);
        encodeValue(v2, again, types);
        if (v2.buffer() != v.buffer()) fail("value changes when written and read again");

        s.keys.push_back(k.take());
        s.values.push_back(v.take());
        s.offsets.push_back(entry.offset);
    }
    return s;
}

qint64 fileSize() {
    struct stat st {};
    if (::stat(file(".qbox").c_str(), &st) != 0) fail("box file vanished");
    return qint64(st.st_size);
}

void putU32(uint8_t *p, quint32 v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

quint32 frameCrc(const uint8_t *frame, quint32 len) { return quint32(crc32(crc32(0L, Z_NULL, 0), frame, len - 4)); }

// The frames the length fields describe, from the start: (offset, length).
std::vector<std::pair<size_t, quint32>> frames(const uint8_t *data, size_t size) {
    std::vector<std::pair<size_t, quint32>> out;
    size_t pos = 0;
    while (size - pos >= 8) {
        const quint32 len = u32At(data + pos);
        if (len < 8 || len > size - pos) break;
        out.emplace_back(pos, len);
        pos += len;
    }
    return out;
}

// Rewrites the checksum of every frame. Without this, nearly every mutation inside a
// frame would only exercise the checksum test and stop there.
void resealFrames(uint8_t *data, size_t size) {
    for (const auto &[pos, len] : frames(data, size)) putU32(data + pos + len - 4, frameCrc(data + pos, len));
}

// Mutates the body (key and value) of one frame as if it were an input of its own, then
// fixes that frame's length and checksum: values can grow and shrink without breaking
// the framing of everything behind them.
size_t mutateOneFrame(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
    if (size > maxSize) return 0;  // crash minimisation asks for shorter inputs only
    const auto all = frames(data, size);
    if (all.empty()) return 0;
    const auto [pos, len] = all[(seed >> 3) % all.size()];
    const size_t bodyLen = len - 8;
    const size_t rest = size - pos - len;
    const size_t maxBody = maxSize - pos - 8 - rest;
    std::vector<uint8_t> body(std::max<size_t>(maxBody, 1));  // maxBody >= bodyLen
    std::memcpy(body.data(), data + pos + 4, bodyLen);
    const size_t newBody = LLVMFuzzerMutate(body.data(), bodyLen, maxBody);
    const quint32 newLen = quint32(newBody + 8);
    std::memmove(data + pos + newLen, data + pos + len, rest);
    std::memcpy(data + pos + 4, body.data(), newBody);
    putU32(data + pos, newLen);
    putU32(data + pos + newLen - 4, frameCrc(data + pos, newLen));
    return pos + newLen + rest;
}

void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &msg) {
    // The store logs every recovered tail; at thousands of inputs a second that is noise.
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    std::fprintf(stderr, "%s\n", qPrintable(msg));
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
    // Half the time one frame is mutated in place; otherwise the whole file is, and one
    // such input in four keeps its broken checksums so that the tail recovery stays covered.
    if (seed % 2 == 0)
        if (const size_t n = mutateOneFrame(data, size, maxSize, seed)) return n;
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 8 != 1) resealFrames(data, size);
    return size;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Records without a time stamp read as "now": fix the clock so that two loads agree.
    quorvel::AppDateUtils::setFixedNow(QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC));
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvel-fuzz-XXXXXX";
    if (!::mkdtemp(templ.data())) fail("mkdtemp failed");
    g_dir = templ;
    std::atexit(removeDirectory);
    qInstallMessageHandler(quietMessages);
    g_store = new BoxStore;  // never destroyed: it must outlive every atexit handler
    quorvel::registerRecordCodecs(*g_store);
    g_store->setStorageDirectory(QString::fromStdString(g_dir));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    writeInput(data, size);
    const QString name = QStringLiteral("fuzz");
    const TypeRegistry &types = g_store->types();

    std::shared_ptr<BoxBase> box;
    try {
        box = g_store->openBox(name);
    } catch (const StoreError &) {
        removeFiles();
        return 0;
    }

    const qint64 kept = box->writeOffset();
    qint64 framed = 0;
    for (const auto &[pos, len] : frames(data, size_t(kept))) framed += len;
    if (framed != kept || fileSize() != kept) fail("file size differs from the sum of the kept frames");
    if (box->recoveredDamagedTail() ? (box->damagedTailOffset() != kept || kept >= qint64(size)) : kept != qint64(size))
        fail("damaged-tail bookkeeping is inconsistent");

    Snapshot first, second;
    try {
        first = snapshot(*box, data, types);
        box->close();
        box.reset();

        box = g_store->openBox(name);
        if (box->recoveredDamagedTail()) fail("reopen found a damaged tail again");
        if (fileSize() != kept) fail("reopen changed the file size");
        second = snapshot(*box, data, types);
        box->close();
    } catch (const StoreError &e) {
        fail("a box that opened cannot be re-read or re-written:", e.what());
    }
    if (!(first == second)) fail("reopened box differs from the first load");

    removeFiles();
    return 0;
}
