#pragma once

#include "key.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace quorvel::store {

class StoredObject;
class Value;

using ValueList = std::vector<Value>;
using ValueMap = std::vector<std::pair<Value, Value>>;  // insertion order, keys are values too

// Type byte 16: an instant without a time-zone flag, read back as local time.
struct LocalDateTime {
    QDateTime value;
};

// Type byte 17: an arbitrary-precision integer, kept as its decimal text.
struct BigIntValue {
    QByteArray digits;
};

// Type byte 12: keys of entries of another box.
struct RefList {
    QString boxName;
    std::vector<Key> keys;
};

// A value of a registered enumeration type: its type id and the (normalised) stored byte.
struct EnumValue {
    quint8 typeId = 0;
    quint8 index = 0;
};

// One value as the box format knows it. The alternative decides the type byte it is
// written with; records are shared objects so that StoredObject::save can find them.
class Value {
public:
    enum class Type {
        Null, Int, Double, Bool, String, Bytes, IntList, DoubleList, BoolList, StringList,
        List, Map, Refs, LocalDate, BigInt, DateTime, Enum, Record
    };
    using Storage = std::variant<std::monostate, qint64, double, bool, QString, QByteArray,
                                 QList<qint64>, QList<double>, QList<bool>, QStringList,
                                 std::shared_ptr<const ValueList>, std::shared_ptr<const ValueMap>,
                                 std::shared_ptr<const RefList>, LocalDateTime, BigIntValue, QDateTime,
                                 EnumValue, std::shared_ptr<StoredObject>>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(int v) : m(qint64(v)) {}
    Value(qint64 v) : m(v) {}
    Value(double v) : m(v) {}
    Value(bool v) : m(v) {}
    Value(const char *v) : m(QString::fromUtf8(v)) {}
    Value(QString v) : m(std::move(v)) {}
    Value(QByteArray v) : m(std::move(v)) {}
    Value(QList<qint64> v) : m(std::move(v)) {}
    Value(QList<double> v) : m(std::move(v)) {}
    Value(QList<bool> v) : m(std::move(v)) {}
    Value(QStringList v) : m(std::move(v)) {}
    Value(ValueList v) : m(std::make_shared<const ValueList>(std::move(v))) {}
    Value(ValueMap v) : m(std::make_shared<const ValueMap>(std::move(v))) {}
    Value(RefList v) : m(std::make_shared<const RefList>(std::move(v))) {}
    Value(LocalDateTime v) : m(std::move(v)) {}
    Value(BigIntValue v) : m(std::move(v)) {}
    Value(QDateTime v) : m(std::move(v)) {}
    Value(EnumValue v) : m(v) {}
    template <class R, class = std::enable_if_t<std::is_base_of_v<StoredObject, R>>>
    Value(std::shared_ptr<R> r) : m(std::shared_ptr<StoredObject>(std::move(r))) {}

    Type type() const { return Type(m.index()); }
    bool isNull() const { return m.index() == 0; }

    template <class T> bool is() const { return std::holds_alternative<T>(m); }
    template <class T> const T &as() const { return std::get<T>(m); }
    template <class T> const T *tryAs() const { return std::get_if<T>(&m); }

    const std::shared_ptr<StoredObject> &record() const { return std::get<std::shared_ptr<StoredObject>>(m); }
    const ValueList &list() const { return *std::get<std::shared_ptr<const ValueList>>(m); }
    const ValueMap &map() const { return *std::get<std::shared_ptr<const ValueMap>>(m); }
    const RefList &refs() const { return *std::get<std::shared_ptr<const RefList>>(m); }

    const Storage &storage() const { return m; }
    Storage &storage() { return m; }

private:
    Storage m;
};

} // namespace quorvel::store
