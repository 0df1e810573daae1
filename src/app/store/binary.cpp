#include "binary.h"

#include <QStringDecoder>
#ifdef QUORVEL_HAVE_ISAL
#include <isa-l/crc.h>
#else
#include <zlib.h>
#endif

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
// The UTF-16 length of UTF-8 text made only of the sequences stored text consists of:
// ASCII and the two- and three-byte forms of U+0080..U+EFFF (Latin, CJK, punctuation).
// -1 for anything else (four-byte forms, the EF lead byte of U+F000..U+FFFF and of the
// byte-order mark, malformed input): Qt's strict decoder then decides on all of it.
qsizetype commonUtf8Length(const unsigned char *p, qsizetype n) {
    const unsigned char *const end = p + n;
    qsizetype units = 0;
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
        } else if (c >= 0xC2 && c <= 0xDF) {
            if (end - p < 2 || (p[1] & 0xC0) != 0x80) return -1;
            p += 2;
        } else if (c >= 0xE0 && c <= 0xEE) {
            if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return -1;
            // E0 below A0 is an overlong form, ED from A0 on a surrogate.
            if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0)) return -1;
            p += 3;
        } else {
            return -1;
        }
        ++units;
    }
    return units;
}

// Decodes what commonUtf8Length has accepted.
void decodeCommonUtf8(const unsigned char *p, qsizetype n, char16_t *out) {
    const unsigned char *const end = p + n;
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            *out++ = char16_t(c);
            ++p;
        } else if (c < 0xE0) {
            *out++ = char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else {
            *out++ = char16_t(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
        }
    }
}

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
    // Chinese text: validated and measured first, so the string is allocated at its size.
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    if (const qsizetype units = commonUtf8Length(u + i, n - i); units >= 0) {
        QString s(i + units, Qt::Uninitialized);
        char16_t *out = reinterpret_cast<char16_t *>(s.data());
        for (qsizetype k = 0; k < i; ++k) out[k] = char16_t(u[k]);
        decodeCommonUtf8(u + i, n - i, out + i);
        return s;
    }
    // ConvertInitialBom: a leading U+FEFF is text like any other, not an encoding mark.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString s = dec.decode(QByteArrayView(p, n));
    if (dec.hasError())
        throw StoreError(StoreError::Kind::Corrupt, QStringLiteral("Malformed UTF-8 in a string value."));
    return s;
}
} // namespace

void ByteReader::notEnoughBytes() {
    throw StoreError(StoreError::Kind::Corrupt, QStringLiteral("Not enough bytes available."));
}

bool ByteReader::skipString() {
    const quint32 n = u32();
    const auto *p = reinterpret_cast<const unsigned char *>(take(qsizetype(n)));
    qsizetype i = 0;
    for (; i + 8 <= qsizetype(n); i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ULL) break;
    }
    return commonUtf8Length(p + i, qsizetype(n) - i) >= 0;
}

quint32 crc32Of(const char *data, qsizetype size) {
#ifdef QUORVEL_HAVE_ISAL
    return crc32_gzip_refl(0, reinterpret_cast<const unsigned char *>(data), uint64_t(size));
#else
    uLong c = crc32(0L, Z_NULL, 0);
    const auto *p = reinterpret_cast<const Bytef *>(data);
    while (size > 0) {
        const uInt chunk = size > (1 << 30) ? (1u << 30) : uInt(size);
        c = crc32(c, p, chunk);
        p += chunk;
        size -= chunk;
    }
    return quint32(c);
#endif
}

} // namespace quorvel::store
