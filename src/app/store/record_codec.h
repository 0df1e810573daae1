#pragma once

#include "stored_object.h"
#include "type_registry.h"
#include "utils/app_date_utils.h"

#include <QJsonObject>
#include <QMap>

#include <array>
#include <memory>
#include <optional>
#include <type_traits>

namespace quorvel::store {

// How a nullable date-time field is filled when a stored record lacks it.
enum class WhenAbsent { Null, Now };

// Enumerations stored through their own one-byte codec declare a specialisation:
//   template <> struct EnumTraits<StorageType> { static constexpr quint8 typeId = 7;
//       static StorageType fromByte(quint8); static const char *name(StorageType); };
template <class E> struct EnumTraits;

// A record describes its fields once, in ascending field-number order:
//
//   template <class V> void visitFields(V &v) {
//       v.field(0, "id", id);                          // required
//       v.field(4, "updatedAt", updatedAt, WhenAbsent::Now);
//       v.field(10, "objectKey", objectKey);           // std::optional<T>: nullable
//   }
//
// The writer, the reader with its read rules and the JSON view are all derived from that
// one list, so the layout cannot drift between them.
namespace detail {

using StringMap = QMap<QString, QString>;

inline Value toValue(const QString &s) { return Value(s); }
inline Value toValue(qint64 i) { return Value(i); }
inline Value toValue(double d) { return Value(d); }
inline Value toValue(bool b) { return Value(b); }
inline Value toValue(const QDateTime &t) { return t.isValid() ? Value(t) : Value(); }
inline Value toValue(const StringMap &m) {
    ValueMap out;
    out.reserve(m.size());
    for (auto it = m.cbegin(); it != m.cend(); ++it) out.emplace_back(Value(it.key()), Value(it.value()));
    return Value(std::move(out));
}
template <class E, class = decltype(EnumTraits<E>::typeId)>
Value toValue(E e) { return Value(EnumValue{EnumTraits<E>::typeId, quint8(e)}); }
template <class T> Value toValue(const std::optional<T> &o) { return o ? toValue(*o) : Value(); }

// Conversions used by the reader; false means "another type is stored there".
inline bool fromValue(Value &&v, QString &out) {
    if (auto *s = std::get_if<QString>(&v.storage())) { out = std::move(*s); return true; }
    return false;
}
inline bool fromValue(Value &&v, qint64 &out) {
    if (auto *i = v.tryAs<qint64>()) { out = *i; return true; }
    return false;
}
inline bool fromValue(Value &&v, double &out) {
    if (auto *d = v.tryAs<double>()) { out = *d; return true; }
    if (auto *i = v.tryAs<qint64>()) { out = double(*i); return true; }  // a whole number written as integer
    return false;
}
inline bool fromValue(Value &&v, bool &out) {
    if (auto *b = v.tryAs<bool>()) { out = *b; return true; }
    return false;
}
inline bool fromValue(Value &&v, QDateTime &out) {
    if (auto *t = v.tryAs<QDateTime>()) { out = *t; return true; }
    if (auto *l = v.tryAs<LocalDateTime>()) { out = l->value; return true; }
    return false;
}
inline bool fromValue(Value &&v, StringMap &out) {
    if (!v.is<std::shared_ptr<const ValueMap>>()) return false;
    out.clear();
    for (const auto &[k, e] : v.map()) {
        if (!k.is<QString>()) return false;
        if (e.isNull()) continue;  // a null value means "no entry"
        if (!e.is<QString>()) return false;
        out.insert(k.as<QString>(), e.as<QString>());
    }
    return true;
}
template <class E, class = decltype(EnumTraits<E>::typeId)>
bool fromValue(Value &&v, E &out) {
    if (auto *e = v.tryAs<EnumValue>(); e && e->typeId == EnumTraits<E>::typeId) {
        out = EnumTraits<E>::fromByte(e->index);
        return true;
    }
    return false;
}

inline QJsonValue toJson(const QString &s) { return s; }
inline QJsonValue toJson(qint64 i) { return i; }
inline QJsonValue toJson(double d) { return d; }
inline QJsonValue toJson(bool b) { return b; }
inline QJsonValue toJson(const QDateTime &t) { return t.isValid() ? QJsonValue(dateTimeToJsonText(t)) : QJsonValue::Null; }
inline QJsonValue toJson(const StringMap &m) {
    QJsonObject o;
    for (auto it = m.cbegin(); it != m.cend(); ++it) o.insert(it.key(), it.value());
    return o;
}
template <class E, class = decltype(EnumTraits<E>::typeId)>
QJsonValue toJson(E e) { return QString::fromLatin1(EnumTraits<E>::name(e)); }
template <class T> QJsonValue toJson(const std::optional<T> &o) { return o ? toJson(*o) : QJsonValue::Null; }

struct Layout {
    int count = 0;
    int maxNumber = -1;
    bool ascending = true;
    template <class T> void field(int number, const char *, const T &, WhenAbsent = WhenAbsent::Null) {
        if (number <= maxNumber) ascending = false;
        maxNumber = number;
        ++count;
    }
};

struct Writer {
    ByteWriter &out;
    const TypeRegistry &types;
    template <class T> void field(int number, const char *, const T &v, WhenAbsent = WhenAbsent::Null) {
        out.u8(quint8(number));
        if constexpr (std::is_same_v<T, QString>) {
            out.u8(4);
            out.string(v);
        } else {
            encodeValue(out, toValue(v), types);
        }
    }
};

struct Json {
    QJsonObject &obj;
    template <class T> void field(int, const char *name, const T &v, WhenAbsent = WhenAbsent::Null) {
        obj.insert(QLatin1String(name), toJson(v));
    }
};

template <size_t N> struct Reader {
    std::array<Value, N> &fieldValues;
    std::array<bool, N> &present;
    const char *typeName;

    [[noreturn]] void reject(int number, const char *name, const char *why) const {
        throw StoreError(StoreError::Kind::Corrupt,
                         QStringLiteral("Cannot read %1: field %2 (%3) %4.")
                             .arg(QLatin1String(typeName)).arg(number).arg(QLatin1String(name), QLatin1String(why)));
    }

    template <class T> void field(int number, const char *name, T &out) {
        if (!present[number] || fieldValues[number].isNull()) reject(number, name, "is missing");
        if (!fromValue(std::move(fieldValues[number]), out)) reject(number, name, "has the wrong type");
    }
    template <class T> void field(int number, const char *name, std::optional<T> &out) {
        if (!present[number] || fieldValues[number].isNull()) { out.reset(); return; }
        T v{};
        if (!fromValue(std::move(fieldValues[number]), v)) reject(number, name, "has the wrong type");
        out = std::move(v);
    }
    void field(int number, const char *name, QDateTime &out, WhenAbsent absent) {
        if (!present[number] || fieldValues[number].isNull()) {
            out = absent == WhenAbsent::Now ? AppDateUtils::now() : QDateTime();
            return;
        }
        if (!fromValue(std::move(fieldValues[number]), out)) reject(number, name, "has the wrong type");
    }
};

// Reads a record stored exactly as this build writes it: every field in layout order,
// each with the type byte the writer gives it, straight into the record's members (no
// Value per field). Anything else (fields missing, reordered or unknown, another type, a
// map or an enumeration, nesting at its limit) sets `ok` to false; the codec then reads
// the record again with the general Reader, which decides what such a record means or
// which error it is.
// The head of each field as this build writes it: its number, then its type byte. Shared
// by the reader and the skim, which must agree on what a record in this layout is.
struct FieldHeads {
    ByteReader &in;
    bool ok = true;

    bool next(int number, quint8 &type) {
        if (!ok || in.remaining() < 2 || in.u8() != number) return ok = false;
        type = in.u8();
        return true;
    }
};

struct DirectReader : FieldHeads {
    bool read(quint8 t, QString &out) {
        if (t != typebyte::String) return false;
        out = in.string();
        return true;
    }
    bool read(quint8 t, qint64 &out) {
        if (t != typebyte::Int) return false;
        out = storedInt(in.f64());
        return true;
    }
    bool read(quint8 t, double &out) {
        if (t == typebyte::Double) out = in.f64();
        else if (t == typebyte::Int) out = double(storedInt(in.f64()));
        else return false;
        return true;
    }
    bool read(quint8 t, bool &out) {
        if (t != typebyte::Bool) return false;
        out = in.u8() != 0;
        return true;
    }
    bool read(quint8 t, QDateTime &out) {
        if (t == typebyte::DateTime) {
            const double ms = in.f64();
            out = storedDateTime(ms, in.u8() != 0);
        } else if (t == typebyte::LocalDate) {
            out = storedDateTime(in.f64(), false);
        } else {
            return false;
        }
        return true;
    }
    template <class T> bool read(quint8, T &) { return false; }

    template <class T> void field(int number, const char *, T &out) {
        quint8 t;
        if (next(number, t) && !read(t, out)) ok = false;
    }
    template <class T> void field(int number, const char *, std::optional<T> &out) {
        quint8 t;
        if (!next(number, t)) return;
        if (t == typebyte::Null) { out.reset(); return; }
        T v{};
        if (!read(t, v)) { ok = false; return; }
        out = std::move(v);
    }
    void field(int number, const char *, QDateTime &out, WhenAbsent absent) {
        quint8 t;
        if (!next(number, t)) return;
        if (t == typebyte::Null) out = absent == WhenAbsent::Now ? AppDateUtils::now() : QDateTime();
        else if (!read(t, out)) ok = false;
    }
};

// Checks a record against the DirectReader's rules without building it: `ok` stays true
// only when DirectReader would read these bytes as they stand, so a record can be kept
// undecoded and read later with the same outcome. What it cannot be sure of (text the
// fast UTF-8 check does not cover, a date that would be filled with the time of reading)
// sets `ok` to false, and the record is read at once.
struct SkimReader : FieldHeads {
    bool skip(quint8 t, const QString *) { return t == typebyte::String && in.skipString(); }
    bool skip(quint8 t, const qint64 *) { return t == typebyte::Int && (in.skip(8), true); }
    bool skip(quint8 t, const double *) {
        return (t == typebyte::Double || t == typebyte::Int) && (in.skip(8), true);
    }
    bool skip(quint8 t, const bool *) { return t == typebyte::Bool && (in.skip(1), true); }
    bool skip(quint8 t, const QDateTime *) {
        if (t == typebyte::DateTime) in.skip(9);
        else if (t == typebyte::LocalDate) in.skip(8);
        else return false;
        return true;
    }
    template <class T> bool skip(quint8, const T *) { return false; }

    template <class T> void field(int number, const char *, T &) {
        quint8 t;
        if (next(number, t) && !skip(t, static_cast<const T *>(nullptr))) ok = false;
    }
    template <class T> void field(int number, const char *, std::optional<T> &) {
        quint8 t;
        if (!next(number, t) || t == typebyte::Null) return;
        if (!skip(t, static_cast<const T *>(nullptr))) ok = false;
    }
    void field(int number, const char *, QDateTime &, WhenAbsent absent) {
        quint8 t;
        if (!next(number, t)) return;
        if (t == typebyte::Null) ok = ok && absent == WhenAbsent::Null;
        else if (!skip(t, static_cast<const QDateTime *>(nullptr))) ok = false;
    }
};

} // namespace detail

template <class R>
class RecordCodec final : public TypeCodec {
public:
    RecordCodec() : m_probe(std::make_unique<R>()) {
        m_probe->visitFields(m_layout);
        Q_ASSERT(m_layout.ascending);
    }

    quint8 typeId() const override { return R::kTypeId; }
    QString typeName() const override { return QString::fromLatin1(R::kTypeName); }
    std::type_index valueClass() const override { return typeid(R); }
    bool accepts(const StoredObject &o) const override { return dynamic_cast<const R *>(&o) != nullptr; }

    void write(ByteWriter &out, const Value &value, const TypeRegistry &types) const override {
        auto &r = static_cast<R &>(*value.record());
        out.u8(quint8(m_layout.count));
        detail::Writer w{out, types};
        r.visitFields(w);
    }

    Value read(ByteReader &in, const TypeRegistry &types) const override {
        // Nearly every stored record has this build's layout: read it directly. The
        // fields would be one level deeper than the record, as in decodeValue.
        if (in.depth() < ByteReader::kMaxNesting) {
            const ByteReader start = in;
            try {
                if (in.u8() == m_layout.count) {
                    auto r = std::make_shared<R>();
                    detail::DirectReader direct{{in}};
                    r->visitFields(direct);
                    if (direct.ok) return Value(std::move(r));
                }
            } catch (const StoreError &) {
                // The general reader meets the same fault and reports it.
            }
            in = start;
        }
        constexpr size_t N = R::kMaxFieldNumber + 1;
        std::array<Value, N> fieldValues;
        std::array<bool, N> present{};
        const quint8 count = in.u8();
        for (quint8 i = 0; i < count; ++i) {
            const quint8 number = in.u8();
            Value v = decodeValue(in, types);
            if (number < N) {  // numbers the record does not know are skipped
                fieldValues[number] = std::move(v);
                present[number] = true;
            }
        }
        auto r = std::make_shared<R>();
        detail::Reader<N> reader{fieldValues, present, R::kTypeName};
        r->visitFields(reader);
        return Value(std::move(r));
    }

    bool skim(ByteReader &in, const TypeRegistry &) const override {
        if (in.depth() >= ByteReader::kMaxNesting || in.u8() != m_layout.count) return false;
        // The visitor only reads the bytes; the probe's fields are handed to it and left
        // alone, so one probe serves every thread.
        detail::SkimReader skim{{in}};
        m_probe->visitFields(skim);
        return skim.ok;
    }

    QJsonValue toJson(const Value &value, const TypeRegistry &) const override {
        QJsonObject o;
        o.insert(QStringLiteral("$type"), QString::fromLatin1(R::kTypeName));
        detail::Json j{o};
        static_cast<R &>(*value.record()).visitFields(j);
        return o;
    }

private:
    std::unique_ptr<R> m_probe;
    detail::Layout m_layout;
};

template <class E>
class EnumCodec final : public TypeCodec {
public:
    quint8 typeId() const override { return EnumTraits<E>::typeId; }
    QString typeName() const override { return QString::fromLatin1(EnumTraits<E>::typeName); }
    std::type_index valueClass() const override { return typeid(E); }
    void write(ByteWriter &out, const Value &value, const TypeRegistry &) const override {
        out.u8(value.as<EnumValue>().index);
    }
    Value read(ByteReader &in, const TypeRegistry &) const override {
        return Value(EnumValue{EnumTraits<E>::typeId, quint8(EnumTraits<E>::fromByte(in.u8()))});
    }
    QJsonValue toJson(const Value &value, const TypeRegistry &) const override {
        return QString::fromLatin1(EnumTraits<E>::name(E(value.as<EnumValue>().index)));
    }
};

} // namespace quorvel::store
