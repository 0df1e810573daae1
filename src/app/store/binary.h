#pragma once

#include "store_error.h"

#include <QByteArray>
#include <QString>
#include <QStringEncoder>

#include <array>
#include <cstring>

namespace quorvel::store {

// Growable little-endian output buffer for frames.
class ByteWriter {
public:
    explicit ByteWriter(qsizetype reserve = 4096) { m_buf.reserve(reserve); }

    void u8(quint8 v) { m_buf.append(char(v)); }
    void u32(quint32 v) {
        char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        m_buf.append(b, 4);
    }
    void f64(double d) {
        quint64 v;
        std::memcpy(&v, &d, 8);
        char b[8];
        for (int i = 0; i < 8; ++i) b[i] = char(v >> (8 * i));
        m_buf.append(b, 8);
    }
    void bytes(const char *p, qsizetype n) { m_buf.append(p, n); }
    void bytes(const QByteArray &a) { m_buf.append(a); }
    // 4-byte length followed by the UTF-8 form.
    void string(const QString &s) {
        const qsizetype at = m_buf.size();
        m_buf.resize(at + 4 + s.size() * 3);
        char *out = m_buf.data() + at + 4;
        QStringEncoder enc(QStringEncoder::Utf8);
        const qsizetype len = enc.appendToBuffer(out, s) - out;
        m_buf.resize(at + 4 + len);
        patchU32(at, quint32(len));
    }

    void patchU32(qsizetype at, quint32 v) {
        char *d = m_buf.data() + at;
        d[0] = char(v); d[1] = char(v >> 8); d[2] = char(v >> 16); d[3] = char(v >> 24);
    }

    qsizetype size() const { return m_buf.size(); }
    const char *data() const { return m_buf.constData(); }
    const QByteArray &buffer() const { return m_buf; }
    QByteArray take() { return std::move(m_buf); }
    void clear() { m_buf.clear(); }

private:
    QByteArray m_buf;
};

// A small direct-mapped cache of short strings recently decoded from one file, so that
// repeated ones (a key and the id field of its record, group and file ids) share one
// QString. Slots point into the file image, which outlives the load.
struct RecentStrings {
    struct Slot { const char *p = nullptr; qsizetype n = -1; QString s; };
    std::array<Slot, 256> table;
};

// Bounded little-endian reader; running past the end is a decode error, never a crash.
class ByteReader {
public:
    ByteReader(const char *begin, const char *end) : m_p(begin), m_end(end) {}

    qsizetype remaining() const { return m_end - m_p; }
    const char *position() const { return m_p; }
    void skip(qsizetype n) { need(n); m_p += n; }

    quint8 u8() { need(1); return quint8(*m_p++); }
    quint32 u32() {
        need(4);
        const auto *b = reinterpret_cast<const unsigned char *>(m_p);
        m_p += 4;
        return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
    }
    double f64() {
        need(8);
        const auto *b = reinterpret_cast<const unsigned char *>(m_p);
        quint64 v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
        m_p += 8;
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
    const char *take(qsizetype n) { need(n); const char *p = m_p; m_p += n; return p; }
    QString utf8(qsizetype n);   // strict: malformed UTF-8 is a decode error
    QString string() { const quint32 n = u32(); return utf8(qsizetype(n)); }
    // Steps over a string without building it: true when utf8() would surely accept its
    // bytes, false when only the strict decoder can tell (the reader is then past it).
    bool skipString();

    // Values nest (lists, maps, records); decoding recurses once per level, so the depth
    // is bounded to keep a crafted frame from exhausting the stack.
    static constexpr int kMaxNesting = 64;
    void enterNested() {
        if (++m_depth > kMaxNesting)
            throw StoreError(StoreError::Kind::Corrupt, QStringLiteral("Values are nested too deeply."));
    }
    void leaveNested() { --m_depth; }
    int depth() const { return m_depth; }

    void need(qsizetype n) const {
        if (Q_UNLIKELY(n < 0 || n > m_end - m_p)) notEnoughBytes();
    }

    // While loading a file, short strings are shared through this cache.
    void setRecentStrings(RecentStrings *cache) { m_recent = cache; }

private:
    // Out of line, so that the checks stay small enough to be inlined.
    [[noreturn]] static void notEnoughBytes();

    const char *m_p;
    const char *m_end;
    int m_depth = 0;
    RecentStrings *m_recent = nullptr;
};

// Whether `p` is UTF-8 made only of ASCII and the two- and three-byte forms of
// U+0080..U+EFFF, the text the fast string decoder takes (other valid text goes through
// Qt's strict decoder).
bool isCommonUtf8(const unsigned char *p, qsizetype n);

// CRC-32 of a byte range: the same checksum as zlib's crc32 (ISA-L's folding version
// where the build has it, several times faster on large boxes).
quint32 crc32Of(const char *data, qsizetype size);

} // namespace quorvel::store
