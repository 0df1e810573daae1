/*
 * Encodes and decodes the box format's values, keys and frames, and keeps the registry that maps
 * type ids and record classes to codecs. encodeValue writes one type byte and then that value's
 * payload. It recurses through lists and maps and hands records and enumerations to the codec the
 * TypeRegistry finds for them. decodeValue reads the same byte and picks the same branch or codec,
 * so both sides must agree on every layout. Writing counts nesting depth in a thread-local counter
 * and reading counts it in ByteReader, so a value too deep to read is never written. encodeFrame
 * wraps a key and an optional value in a length prefix and a CRC-32, and valueToJson renders the
 * same values as JSON.
 */
#include "type_registry.h"

#include "stored_object.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <typeinfo>

namespace quorvel::store {

namespace {

// Bytes 0–12 and 16–18 are built-in kinds, and a byte of 32 or more is a registered type written
// as 32 plus its id. Type ids 0..223 therefore fill bytes 32..255 exactly. Any other byte below 32
// is read as corruption.
enum TypeByte : quint8 {
    TNull = 0, TInt = 1, TDouble = 2, TBool = 3, TString = 4, TBytes = 5, TIntList = 6,
    TDoubleList = 7, TBoolList = 8, TStringList = 9, TList = 10, TMap = 11, TRefs = 12,
    TLocalDate = 16, TBigInt = 17, TDateTime = 18, TFirstRecord = 32
};

// Marked [[noreturn]] so that decodeKey's default branch and decodeValue's unknown-type path need
// no return after it.
[[noreturn]] void corrupt(const QString &msg) { throw StoreError(StoreError::Kind::Corrupt, msg); }

qint64 doubleToInt(double d) { return storedInt(d); }
QDateTime msToDateTime(double ms, bool utc) { return storedDateTime(ms, utc); }

} // namespace

// NaN gives 0. The upper bound rounds to 2^63 as a double, so anything at or above it saturates to
// the maximum instead of converting out of range. For example 1e19 gives INT64_MAX, -1e19 gives
// INT64_MIN, and -3.7 truncates to -3.
qint64 storedInt(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return qint64(d);
}

QDateTime storedDateTime(double ms, bool utc) {
    // The floor comes first so that a fraction moves the instant to the earlier millisecond. For
    // example -0.5 gives -1, whereas truncation would give 0.
    const qint64 m = storedInt(std::floor(ms));
    return QDateTime::fromMSecsSinceEpoch(m, utc ? Qt::UTC : Qt::LocalTime);
}

// Range and duplicate checks run before any member changes, so a refused codec leaves the registry
// as it was. The raw pointers kept in m_order and m_byClass stay valid because m_byId owns the
// codec, which is why the move into m_byId comes last.
void TypeRegistry::registerType(std::shared_ptr<const TypeCodec> codec) {
    const int id = codec->typeId();
    if (id < 0 || id > kMaxTypeId)
        throw StoreError(StoreError::Kind::Registry,
                         QStringLiteral("Type id %1 is out of range (0 to %2).").arg(id).arg(kMaxTypeId));
    if (m_byId[id])
        throw StoreError(StoreError::Kind::Registry,
                         QStringLiteral("There is already a type registered for type id %1.").arg(id));
    m_order.push_back(codec.get());
    // emplace keeps an existing entry, so when two codecs answer the same valueClass (every
    // enumeration answers typeid(EnumValue)), the first one registered keeps the class lookup.
    m_byClass.emplace(codec->valueClass(), codec.get());
    m_byId[id] = std::move(codec);
}

// The class lookup by typeid comes first. If it misses, codecs are asked in registration order and
// the first whose accepts() answers true wins.
const TypeCodec *TypeRegistry::forRecord(const StoredObject &record) const {
    auto it = m_byClass.find(std::type_index(typeid(record)));
    if (it != m_byClass.end()) return it->second;
    for (const TypeCodec *c : m_order)
        if (c->accepts(record)) return c;
    return nullptr;
}

// All three members are reset together so that no raw pointer outlives the shared_ptr that owned
// it.
void TypeRegistry::clear() {
    m_byId = {};
    m_order.clear();
    m_byClass.clear();
}

void checkKey(const Key &key) {
    // Keys that begin with U+0000 are the store's own (write markers in the file).
    if (key.isString() && key.toString().startsWith(QChar(0)))
        throw StoreError(StoreError::Kind::InvalidKey, QStringLiteral("String keys must not begin with U+0000."));
    // The limit counts UTF-8 bytes, not characters: a key of 100 CJK characters takes 300 bytes
    // and is refused.
    if (key.isString() && key.toString().toUtf8().size() > 255)
        throw StoreError(StoreError::Kind::InvalidKey,
                         QStringLiteral("String keys must be at most 255 UTF-8 bytes long."));
}

// An integer key is tag 0 followed by a u32. A string key is tag 1, one length byte, then the
// UTF-8 bytes, so "ab" is written as 01 02 61 62.
void encodeKey(ByteWriter &out, const Key &key) {
    if (key.isInt()) {
        out.u8(0);
        out.u32(key.toInt());
        return;
    }
    const QByteArray u = key.toString().toUtf8();
    // This is checked again here because the length must fit in the single byte written below,
    // whether or not checkKey ran first.
    if (u.size() > 255)
        throw StoreError(StoreError::Kind::InvalidKey,
                         QStringLiteral("String keys must be at most 255 UTF-8 bytes long."));
    out.u8(1);
    out.u8(quint8(u.size()));
    out.bytes(u);
}

// Any tag other than 0 or 1 raises Corrupt.
Key decodeKey(ByteReader &in) {
    switch (in.u8()) {
    case 0: return Key(in.u32());
    case 1: { const quint8 n = in.u8(); return Key(in.utf8(n)); }
    default: corrupt(QStringLiteral("Unsupported key type. Frame might be corrupted."));
    }
}

void encodeValue(ByteWriter &out, const Value &v, const TypeRegistry &types) {
    // Writing refuses what reading would refuse, so everything written can be read back.
    thread_local int depth = 0;
    // Each call raises the counter on entry and the destructor lowers it, even when a nested write
    // throws. When the limit is exceeded the constructor undoes its own increment, because no
    // destructor runs for an object whose constructor threw.
    struct Nesting {
        int &d;
        explicit Nesting(int &depthRef) : d(depthRef) {
            if (++d > ByteReader::kMaxNesting) {
                --d;
                throw StoreError(StoreError::Kind::TypeMismatch, QStringLiteral("Values are nested too deeply."));
            }
        }
        ~Nesting() { --d; }
    } nesting(depth);
    using T = Value::Type;
    switch (v.type()) {
    case T::Null: out.u8(TNull); return;
    // Integers are stored as doubles, so values beyond 2^53 lose precision: 2^53+1 is written as
    // 2^53.
    case T::Int: out.u8(TInt); out.f64(double(v.as<qint64>())); return;
    case T::Double: out.u8(TDouble); out.f64(v.as<double>()); return;
    case T::Bool: out.u8(TBool); out.u8(v.as<bool>() ? 1 : 0); return;
    case T::String: out.u8(TString); out.string(v.as<QString>()); return;
    case T::Bytes: {
        const auto &b = v.as<QByteArray>();
        out.u8(TBytes); out.u32(quint32(b.size())); out.bytes(b);
        return;
    }
    case T::IntList: {
        const auto &l = v.as<QList<qint64>>();
        out.u8(TIntList); out.u32(quint32(l.size()));
        for (qint64 i : l) out.f64(double(i));
        return;
    }
    case T::DoubleList: {
        const auto &l = v.as<QList<double>>();
        out.u8(TDoubleList); out.u32(quint32(l.size()));
        for (double d : l) out.f64(d);
        return;
    }
    case T::BoolList: {
        const auto &l = v.as<QList<bool>>();
        out.u8(TBoolList); out.u32(quint32(l.size()));
        for (bool b : l) out.u8(b ? 1 : 0);
        return;
    }
    case T::StringList: {
        const auto &l = v.as<QStringList>();
        out.u8(TStringList); out.u32(quint32(l.size()));
        for (const QString &s : l) out.string(s);
        return;
    }
    case T::List: {
        const auto &l = v.list();
        out.u8(TList); out.u32(quint32(l.size()));
        for (const Value &e : l) encodeValue(out, e, types);
        return;
    }
    case T::Map: {
        const auto &m = v.map();
        out.u8(TMap); out.u32(quint32(m.size()));
        // Map keys are full values encoded exactly like entries, and entries keep their stored
        // order.
        for (const auto &[k, e] : m) { encodeValue(out, k, types); encodeValue(out, e, types); }
        return;
    }
    case T::Refs: {
        const auto &r = v.refs();
        // The box name gets a one-byte length, so its Latin-1 form must be at most 255 bytes.
        const QByteArray name = r.boxName.toLatin1();
        if (name.size() > 255)
            throw StoreError(StoreError::Kind::TypeMismatch, QStringLiteral("Box name is too long for a reference list."));
        // The key count comes before the name, and decodeValue reads the fields in this same
        // order.
        out.u8(TRefs); out.u32(quint32(r.keys.size()));
        out.u8(quint8(name.size())); out.bytes(name);
        for (const Key &k : r.keys) encodeKey(out, k);
        return;
    }
    case T::LocalDate: {
        out.u8(TLocalDate);
        out.f64(double(v.as<LocalDateTime>().value.toMSecsSinceEpoch()));
        return;
    }
    case T::BigInt: {
        const auto &d = v.as<BigIntValue>().digits;
        if (d.size() > 255)
            throw StoreError(StoreError::Kind::TypeMismatch, QStringLiteral("Big integer is too long."));
        out.u8(TBigInt); out.u8(quint8(d.size())); out.bytes(d);
        return;
    }
    case T::DateTime: {
        const QDateTime &t = v.as<QDateTime>();
        // An invalid date-time is written as TNull, so it reads back as Null rather than as a
        // DateTime.
        if (!t.isValid()) { out.u8(TNull); return; }
        out.u8(TDateTime);
        out.f64(double(t.toMSecsSinceEpoch()));
        // The flag is 1 only for Qt::UTC. Every other time spec is stored as 0 and reads back as
        // local time.
        out.u8(t.timeSpec() == Qt::UTC ? 1 : 0);
        return;
    }
    case T::Enum: {
        const EnumValue e = v.as<EnumValue>();
        const TypeCodec *c = types.byId(e.typeId);
        if (!c)
            throw StoreError(StoreError::Kind::TypeMismatch,
                             QStringLiteral("Cannot write, unknown type: enum %1. Did you forget to register it?").arg(e.typeId));
        // For example, an enumeration with type id 5 is written as type byte 37, followed by
        // whatever payload its codec writes.
        out.u8(quint8(TFirstRecord + e.typeId));
        c->write(out, v, types);
        return;
    }
    case T::Record: {
        const auto &r = v.record();
        // A null record pointer becomes TNull instead of looking up a codec.
        if (!r) { out.u8(TNull); return; }
        const TypeCodec *c = types.forRecord(*r);
        if (!c)
            throw StoreError(StoreError::Kind::TypeMismatch,
                             QStringLiteral("Cannot write, unknown type: %1. Did you forget to register it?")
                                 .arg(QString::fromLatin1(typeid(*r).name())));
        out.u8(quint8(TFirstRecord + c->typeId()));
        c->write(out, v, types);
        return;
    }
    }
}

// The guard calls enterNested before the type byte is read, and leaveNested runs even when
// decoding throws.
Value decodeValue(ByteReader &in, const TypeRegistry &types) {
    struct Nesting {
        ByteReader &r;
        explicit Nesting(ByteReader &reader) : r(reader) { r.enterNested(); }
        ~Nesting() { r.leaveNested(); }
    } nesting(in);
    const quint8 t = in.u8();
    switch (t) {
    case TNull: return Value();
    case TInt: return Value(doubleToInt(in.f64()));
    case TDouble: return Value(in.f64());
    case TBool: return Value(in.u8() != 0);
    case TString: return Value(in.string());
    case TBytes: { const quint32 n = in.u32(); return Value(QByteArray(in.take(n), n)); }
    case TIntList: {
        // Before reserve(n), need is asked for the fewest bytes the elements can take: 8 per
        // double here, 1 per bool, 4 per string, 2 per map entry (two type bytes) and 2 per key.
        const quint32 n = in.u32(); in.need(qsizetype(n) * 8);
        QList<qint64> l; l.reserve(n);
        for (quint32 i = 0; i < n; ++i) l.append(doubleToInt(in.f64()));
        return Value(std::move(l));
    }
    case TDoubleList: {
        const quint32 n = in.u32(); in.need(qsizetype(n) * 8);
        QList<double> l; l.reserve(n);
        for (quint32 i = 0; i < n; ++i) l.append(in.f64());
        return Value(std::move(l));
    }
    case TBoolList: {
        const quint32 n = in.u32(); in.need(n);
        QList<bool> l; l.reserve(n);
        for (quint32 i = 0; i < n; ++i) l.append(in.u8() != 0);
        return Value(std::move(l));
    }
    case TStringList: {
        const quint32 n = in.u32(); in.need(qsizetype(n) * 4);
        QStringList l; l.reserve(n);
        for (quint32 i = 0; i < n; ++i) l.append(in.string());
        return Value(std::move(l));
    }
    case TList: {
        const quint32 n = in.u32(); in.need(n);  // every element has at least its type byte
        ValueList l; l.reserve(n);
        for (quint32 i = 0; i < n; ++i) l.push_back(decodeValue(in, types));
        return Value(std::move(l));
    }
    case TMap: {
        const quint32 n = in.u32(); in.need(qsizetype(n) * 2);
        ValueMap m; m.reserve(n);
        for (quint32 i = 0; i < n; ++i) {
            Value k = decodeValue(in, types);
            Value e = decodeValue(in, types);
            m.emplace_back(std::move(k), std::move(e));
        }
        return Value(std::move(m));
    }
    case TRefs: {
        const quint32 n = in.u32();
        const quint8 m = in.u8();
        RefList r;
        r.boxName = QString::fromLatin1(in.take(m), m);
        // Every key takes at least two bytes: a tag plus either a length byte or a u32.
        in.need(qsizetype(n) * 2);
        r.keys.reserve(n);
        for (quint32 i = 0; i < n; ++i) r.keys.push_back(decodeKey(in));
        return Value(std::move(r));
    }
    // The date is read back as local time whatever time spec it was written with.
    case TLocalDate: return Value(LocalDateTime{msToDateTime(in.f64(), false)});
    case TBigInt: { const quint8 m = in.u8(); return Value(BigIntValue{QByteArray(in.take(m), m)}); }
    case TDateTime: {
        const double ms = in.f64();
        const bool utc = in.u8() != 0;
        return Value(msToDateTime(ms, utc));
    }
    default:
        break;
    }
    // Unassigned bytes below 32 and unregistered ids both end up here. The message reports the
    // type id for bytes of 32 and above, and the raw byte otherwise.
    const TypeCodec *c = t >= TFirstRecord ? types.byId(t - TFirstRecord) : nullptr;
    if (!c)
        corrupt(QStringLiteral("Cannot read, unknown typeId: %1. Did you forget to register an adapter?")
                    .arg(int(t) >= TFirstRecord ? int(t) - TFirstRecord : int(t)));
    return c->read(in, types);
}

bool skimValue(ByteReader &in, const TypeRegistry &types) {
    // The type byte is consumed even when the answer is false. Built-in kinds never reach a codec
    // and always give false.
    const quint8 t = in.u8();
    const TypeCodec *c = t >= TFirstRecord ? types.byId(t - TFirstRecord) : nullptr;
    if (!c) return false;
    in.enterNested();   // as decodeValue does, so the codec sees the same depth
    const bool ok = c->skim(in, types);
    in.leaveNested();
    return ok;
}

// An invalid time gives an empty string. UTC times keep their UTC wall time with a "Z" suffix, and
// every other time is converted to local wall time.
QString dateTimeToJsonText(const QDateTime &t) {
    if (!t.isValid()) return QString();
    if (t.timeSpec() == Qt::UTC)
        return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QJsonValue valueToJson(const Value &v, const TypeRegistry &types) {
    using T = Value::Type;
    switch (v.type()) {
    case T::Null: return QJsonValue::Null;
    case T::Int: return QJsonValue(v.as<qint64>());
    case T::Double: return QJsonValue(v.as<double>());
    case T::Bool: return QJsonValue(v.as<bool>());
    case T::String: return QJsonValue(v.as<QString>());
    case T::Bytes: {
        QJsonArray a;
        // Bytes become an array of numbers from 0 to 255 rather than text.
        for (char c : v.as<QByteArray>()) a.append(int(static_cast<unsigned char>(c)));
        return a;
    }
    case T::IntList: { QJsonArray a; for (qint64 i : v.as<QList<qint64>>()) a.append(i); return a; }
    case T::DoubleList: { QJsonArray a; for (double d : v.as<QList<double>>()) a.append(d); return a; }
    case T::BoolList: { QJsonArray a; for (bool b : v.as<QList<bool>>()) a.append(b); return a; }
    case T::StringList: return QJsonArray::fromStringList(v.as<QStringList>());
    case T::List: { QJsonArray a; for (const Value &e : v.list()) a.append(valueToJson(e, types)); return a; }
    case T::Map: {
        QJsonObject o;
        for (const auto &[k, e] : v.map()) {
            QString name;
            if (k.is<QString>()) name = k.as<QString>();
            else {
                const QJsonValue kj = valueToJson(k, types);
                // A non-string key becomes an object name: JSON strings are kept as they are, and
                // numbers are written with 17 significant digits. For example Int 3 gives "3" and
                // 0.1 gives "0.10000000000000001". Keys that map to the same name collide, and the
                // later insert replaces the earlier one.
                name = kj.isString() ? kj.toString() : kj.isDouble() ? QString::number(kj.toDouble(), 'g', 17)
                                                                     : kj.toVariant().toString();
            }
            o.insert(name, valueToJson(e, types));
        }
        return o;
    }
    case T::Refs: {
        QJsonArray keys;
        for (const Key &k : v.refs().keys) keys.append(k.isInt() ? QJsonValue(qint64(k.toInt())) : QJsonValue(k.toString()));
        // References render as an object with the box name under "$box" and the keys as numbers or
        // strings.
        return QJsonObject{{QStringLiteral("$box"), v.refs().boxName}, {QStringLiteral("keys"), keys}};
    }
    case T::LocalDate: return dateTimeToJsonText(v.as<LocalDateTime>().value.toLocalTime());
    case T::BigInt: return QString::fromLatin1(v.as<BigIntValue>().digits);
    case T::DateTime: return v.as<QDateTime>().isValid() ? QJsonValue(dateTimeToJsonText(v.as<QDateTime>())) : QJsonValue::Null;
    case T::Enum: {
        const TypeCodec *c = types.byId(v.as<EnumValue>().typeId);
        // An enumeration without a registered codec falls back to its stored index.
        return c ? c->toJson(v, types) : QJsonValue(int(v.as<EnumValue>().index));
    }
    case T::Record: {
        const auto &r = v.record();
        const TypeCodec *c = r ? types.forRecord(*r) : nullptr;
        // A null record, or one no codec accepts, renders as null instead of throwing as
        // encodeValue does.
        return c ? c->toJson(v, types) : QJsonValue::Null;
    }
    }
    // Reached only if the switch matched no case; it keeps every path returning a value.
    return QJsonValue::Null;
}

// A placeholder length goes first and is patched once the key and value are written. The length
// counts from the frame start through the CRC that is not yet written. For example, an integer key
// with a null value is 4 + 5 + 1 bytes, plus 4 for the CRC, giving 14. A null value pointer writes
// a key-only frame.
quint32 encodeFrame(ByteWriter &out, const Key &key, const Value *value, const TypeRegistry &types) {
    const qsizetype start = out.size();
    out.u32(0);
    encodeKey(out, key);
    if (value) encodeValue(out, *value, types);
    const qsizetype len = out.size() - start + 4;
    if (len > qsizetype(0xFFFFFFFFu))
        throw StoreError(StoreError::Kind::TypeMismatch, QStringLiteral("Value is too large for one frame."));
    out.patchU32(start, quint32(len));
    // The CRC covers the patched length, the key and the value, so the patch must happen before it
    // is computed.
    out.u32(crc32Of(out.data() + start, len - 4));
    return quint32(len);
}

} // namespace quorvel::store
