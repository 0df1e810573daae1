/*
 * Builds store frames by hand with the store's own encoders: each frame is a 32-bit length, then
 * the body, then a CRC-32. The value, deletion and record helpers differ only in the body they
 * pass to frame().
 */
#include "support/frames.h"

using namespace quorvel::store;

namespace frames {

QByteArray frame(const QByteArray &body) {
    ByteWriter w;
    // The length counts the whole frame, including its own 4 bytes and the CRC's 4: a 10-byte body
    // is stored as 18.
    w.u32(quint32(body.size() + 8));
    w.bytes(body);
    w.u32(crc32Of(w.data(), w.size()));
    return w.take();
}

QByteArray keyBytes(const QString &key) {
    ByteWriter w;
    encodeKey(w, Key(key));
    return w.take();
}

QByteArray valueFrame(const QString &key, const Value &value, const TypeRegistry &types) {
    ByteWriter w;
    encodeKey(w, Key(key));
    encodeValue(w, value, types);
    return frame(w.take());
}

QByteArray deletionFrame(const QString &key) { return frame(keyBytes(key)); }

QByteArray recordFrame(const QString &key, int typeId, const std::vector<std::pair<int, Value>> &fields,
                       const TypeRegistry &types) {
    ByteWriter w;
    encodeKey(w, Key(key));
    w.u8(quint8(32 + typeId));
    w.u8(quint8(fields.size()));
    for (const auto &[number, v] : fields) {
        w.u8(quint8(number));
        encodeValue(w, v, types);
    }
    return frame(w.take());
}

} // namespace frames
