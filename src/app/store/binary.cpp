#include "binary.h"

#include <QStringDecoder>
#ifdef QUORVEL_HAVE_ISAL
#include <isa-l/crc.h>
#else
#include <zlib.h>
#endif

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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
    return isCommonUtf8(p + i, qsizetype(n) - i);
}

#if defined(__x86_64__) || defined(__i386__)
namespace {
// Checks 16 bytes at a time with the table lookups of Keiser and Lemire ("Validating
// UTF-8 in less than one instruction per byte"): three nibble lookups flag every bad
// pair of neighbouring bytes, and a continuation byte must sit where a lead two or three
// bytes back says it belongs. On top of valid UTF-8, the common set refuses every byte
// from EF up (four-byte forms, U+F000 and above, bytes never valid).
__attribute__((target("ssse3"))) bool commonUtf8Ssse3(const unsigned char *p, qsizetype n) {
    constexpr char kTooShort = 1, kTooLong = 2, kOverlong3 = 4, kTooLarge = 8, kSurrogate = 16, kOverlong2 = 32,
                   kTooLarge1000 = 64, kOverlong4 = 64, kTwoConts = char(128);
    constexpr char kCarry = char(kTooShort | kTooLong | kTwoConts);
    const __m128i firstHigh = _mm_setr_epi8(
        kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
        kTwoConts, kTwoConts, kTwoConts, kTwoConts, char(kTooShort | kOverlong2), kTooShort,
        char(kTooShort | kOverlong3 | kSurrogate), char(kTooShort | kTooLarge | kTooLarge1000 | kOverlong4));
    const __m128i firstLow = _mm_setr_epi8(
        char(kCarry | kOverlong3 | kOverlong2 | kOverlong4), char(kCarry | kOverlong2), kCarry, kCarry,
        char(kCarry | kTooLarge), char(kCarry | kTooLarge | kTooLarge1000), char(kCarry | kTooLarge | kTooLarge1000),
        char(kCarry | kTooLarge | kTooLarge1000), char(kCarry | kTooLarge | kTooLarge1000),
        char(kCarry | kTooLarge | kTooLarge1000), char(kCarry | kTooLarge | kTooLarge1000),
        char(kCarry | kTooLarge | kTooLarge1000), char(kCarry | kTooLarge | kTooLarge1000),
        char(kCarry | kTooLarge | kTooLarge1000 | kSurrogate), char(kCarry | kTooLarge | kTooLarge1000),
        char(kCarry | kTooLarge | kTooLarge1000));
    const __m128i secondHigh = _mm_setr_epi8(
        kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
        char(kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4),
        char(kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge),
        char(kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge),
        char(kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge), kTooShort, kTooShort, kTooShort, kTooShort);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    // A block may not end inside a sequence: these are the smallest leads that would.
    const __m128i lastFits = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, char(0xEF), char(0xDF),
                                           char(0xBF));
    __m128i previous = _mm_setzero_si128(), error = _mm_setzero_si128(), incomplete = _mm_setzero_si128();
    for (qsizetype i = 0; i < n; i += 16) {
        __m128i in;
        if (n - i >= 16) {
            in = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        } else {
            // The last bytes, padded with ASCII: a sequence cut short by the end is then
            // followed by a byte that cannot continue it.
            alignas(16) unsigned char tail[16] = {};
            std::memcpy(tail, p + i, size_t(n - i));
            in = _mm_load_si128(reinterpret_cast<const __m128i *>(tail));
        }
        if (_mm_movemask_epi8(in) == 0) {
            error = _mm_or_si128(error, incomplete);
            incomplete = _mm_setzero_si128();
        } else {
            error = _mm_or_si128(error, _mm_subs_epu8(in, _mm_set1_epi8(char(0xEE))));
            const __m128i prev1 = _mm_alignr_epi8(in, previous, 15);
            const __m128i special = _mm_and_si128(
                _mm_and_si128(_mm_shuffle_epi8(firstHigh, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble)),
                              _mm_shuffle_epi8(firstLow, _mm_and_si128(prev1, nibble))),
                _mm_shuffle_epi8(secondHigh, _mm_and_si128(_mm_srli_epi16(in, 4), nibble)));
            const __m128i prev2 = _mm_alignr_epi8(in, previous, 14);
            const __m128i prev3 = _mm_alignr_epi8(in, previous, 13);
            const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(char(0xE0 - 0x80)));
            const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(char(0xF0 - 0x80)));
            const __m128i must = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(char(0x80)));
            error = _mm_or_si128(error, _mm_xor_si128(must, special));
            incomplete = _mm_subs_epu8(in, lastFits);
        }
        previous = in;
    }
    error = _mm_or_si128(error, incomplete);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
}
} // namespace
#endif

bool isCommonUtf8(const unsigned char *p, qsizetype n) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (n >= 16 && ssse3) return commonUtf8Ssse3(p, n);
#endif
    return commonUtf8Length(p, n) >= 0;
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
