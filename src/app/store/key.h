#pragma once

#include <QHashFunctions>
#include <QString>
#include <cstdint>

namespace quorvel::store {

// A box key: an unsigned 32-bit integer or a string. Integer keys sort before string
// keys; strings compare by UTF-16 code units (QString's native order).
class Key {
public:
    Key() = default;
    Key(quint32 i) : m_int(i), m_isInt(true) {}  // NOLINT(google-explicit-constructor)
    Key(QString s) : m_str(std::move(s)) {}       // NOLINT(google-explicit-constructor)
    Key(const char *s) : m_str(QString::fromUtf8(s)) {}  // NOLINT(google-explicit-constructor)

    bool isInt() const { return m_isInt; }
    bool isString() const { return !m_isInt; }
    quint32 toInt() const { return m_int; }
    const QString &toString() const { return m_str; }
    QString display() const { return m_isInt ? QString::number(m_int) : m_str; }

    friend bool operator==(const Key &a, const Key &b) {
        return a.m_isInt == b.m_isInt && (a.m_isInt ? a.m_int == b.m_int : a.m_str == b.m_str);
    }
    friend bool operator<(const Key &a, const Key &b) {
        if (a.m_isInt != b.m_isInt) return a.m_isInt;
        return a.m_isInt ? a.m_int < b.m_int : a.m_str < b.m_str;
    }

private:
    QString m_str;
    quint32 m_int = 0;
    bool m_isInt = false;
};

inline size_t qHash(const Key &k, size_t seed = 0) {
    return k.isInt() ? qHash(k.toInt(), seed) : qHash(k.toString(), seed);
}

} // namespace quorvel::store
