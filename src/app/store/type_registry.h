#pragma once

#include "binary.h"
#include "value.h"

#include <QJsonValue>

#include <array>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace quorvel::store {

class TypeRegistry;

// Writes and reads the payload of one registered type (a record class or an enumeration).
// Two codecs are the same type exactly when their type ids are equal.
class TypeCodec {
public:
    virtual ~TypeCodec() = default;
    virtual quint8 typeId() const = 0;
    virtual QString typeName() const = 0;
    // The record class this codec writes (exact match first when choosing a codec);
    // enumerations answer typeid(EnumValue).
    virtual std::type_index valueClass() const = 0;
    // Whether the codec can write this record as an instance of its class (derived classes).
    virtual bool accepts(const StoredObject &) const { return false; }
    virtual void write(ByteWriter &out, const Value &value, const TypeRegistry &types) const = 0;
    virtual Value read(ByteReader &in, const TypeRegistry &types) const = 0;
    // Steps over a payload without building anything: true only when read() would surely
    // succeed on these bytes; false (or a StoreError) when only read() can tell.
    virtual bool skim(ByteReader &, const TypeRegistry &) const { return false; }
    virtual QJsonValue toJson(const Value &value, const TypeRegistry &types) const = 0;
};

class TypeRegistry {
public:
    static constexpr int kMaxTypeId = 223;

    // Fails for an id outside 0..223 or an id registered before.
    void registerType(std::shared_ptr<const TypeCodec> codec);
    bool isRegistered(int typeId) const { return typeId >= 0 && typeId <= kMaxTypeId && m_byId[typeId]; }
    const TypeCodec *byId(int typeId) const { return isRegistered(typeId) ? m_byId[typeId].get() : nullptr; }
    // The codec that writes this record: its exact class, else the first registered
    // type that accepts it as an instance. Null when none does.
    const TypeCodec *forRecord(const StoredObject &record) const;
    void clear();

private:
    std::array<std::shared_ptr<const TypeCodec>, kMaxTypeId + 1> m_byId{};
    std::vector<const TypeCodec *> m_order;
    std::unordered_map<std::type_index, const TypeCodec *> m_byClass;
};

// The type bytes of the box format that record codecs read directly.
namespace typebyte {
enum : quint8 { Null = 0, Int = 1, Double = 2, Bool = 3, String = 4, LocalDate = 16, DateTime = 18 };
}
// Integers travel as doubles; reading truncates toward zero (and saturates instead of
// hitting undefined behaviour on absurd values).
qint64 storedInt(double d);
// The instant of a stored date-time: milliseconds since the epoch, UTC or local time.
QDateTime storedDateTime(double ms, bool utc);

// Value and key encoding of the box format.
void encodeKey(ByteWriter &out, const Key &key);
Key decodeKey(ByteReader &in);
void encodeValue(ByteWriter &out, const Value &value, const TypeRegistry &types);
Value decodeValue(ByteReader &in, const TypeRegistry &types);
// Steps over a record value the way its codec's skim does; false for anything else.
bool skimValue(ByteReader &in, const TypeRegistry &types);
QJsonValue valueToJson(const Value &value, const TypeRegistry &types);
// "YYYY-MM-DDTHH:MM:SS.mmm" plus "Z" for UTC; local times in local wall time.
QString dateTimeToJsonText(const QDateTime &t);

// Encodes one frame (length, key, value or nothing for a deletion, CRC-32) at the end
// of `out`; returns the frame's length.
quint32 encodeFrame(ByteWriter &out, const Key &key, const Value *value, const TypeRegistry &types);

// Throws InvalidKey when the key cannot be encoded (a string over 255 UTF-8 bytes).
void checkKey(const Key &key);

} // namespace quorvel::store
