#include "binary.h"

#include <QStringDecoder>
#include <zlib.h>

namespace quorvel::store {

QString ByteReader::utf8(qsizetype n) {
    const char *p = take(n);
    // Most stored text is ASCII; skip the validating decoder for it.
    qsizetype i = 0;
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
    if (i == n) return QString::fromLatin1(p, n);
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = dec.decode(QByteArrayView(p, n));
    if (dec.hasError())
        throw StoreError(StoreError::Kind::Corrupt, QStringLiteral("Malformed UTF-8 in a string value."));
    return s;
}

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
