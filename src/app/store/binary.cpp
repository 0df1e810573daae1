#include "binary.h"

#include <QStringDecoder>
#include <zlib.h>

#include <cstring>

namespace quorvel::store {

namespace {
QString decodeUtf8(const char *p, qsizetype n);
}

QString ByteReader::utf8(qsizetype n) {
    const char *p = take(n);
    if (RecentStrings *interner = m_recent; interner && n <= 64) {
        quint64 head = 0, tail = 0;
        std::memcpy(&head, p, size_t(std::min<qsizetype>(n, 8)));
        if (n > 8) std::memcpy(&tail, p + n - 8, 8);
        quint64 h = (head * 0x9E3779B97F4A7C15ULL) ^ (tail * 0xC2B2AE3D27D4EB4FULL) ^ quint64(n);
        auto &slot = interner->table[(h >> 56) & 255];
        if (slot.n == n && std::memcmp(slot.p, p, size_t(n)) == 0) return slot.s;
        QString s = decodeUtf8(p, n);
        slot.p = p; slot.n = n; slot.s = s;
        return s;
    }
    return decodeUtf8(p, n);
}

namespace {
QString decodeUtf8(const char *p, qsizetype n) {
    // Most stored text is ASCII; skip the validating decoder for it.
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ULL) break;
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
    if (i == n) return QString::fromLatin1(p, n);
    // ConvertInitialBom: a leading U+FEFF is text like any other, not an encoding mark.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString s = dec.decode(QByteArrayView(p, n));
    if (dec.hasError())
        throw StoreError(StoreError::Kind::Corrupt, QStringLiteral("Malformed UTF-8 in a string value."));
    return s;
}
} // namespace

quint32 crc32Of(const char *data, qsizetype size) {
    uLong c = crc32(0L, Z_NULL, 0);
    const auto *p = reinterpret_cast<const Bytef *>(data);
    while (size > 0) {
        const uInt chunk = size > (1 << 30) ? (1u << 30) : uInt(size);
        c = crc32(c, p, chunk);
        p += chunk;
        size -= chunk;
    }
    return quint32(c);
}

} // namespace quorvel::store
