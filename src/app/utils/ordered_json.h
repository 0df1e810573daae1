#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <utility>
#include <vector>

namespace quorvel {

// A JSON object that keeps its keys in the order they were inserted, for bodies whose key
// order is part of the protocol (QJsonObject sorts its keys). Values are scalars, arrays
// or objects of Qt's own; nested ordered objects go in as already written JSON.
class OrderedJson {
public:
    void insert(const QString &key, const QJsonValue &value) { m_fields.emplace_back(key, Field{value, {}}); }
    // `json` must be one complete JSON value (an ordered object's toJson()).
    void insertRaw(const QString &key, QByteArray json) { m_fields.emplace_back(key, Field{{}, std::move(json)}); }
    bool isEmpty() const { return m_fields.empty(); }

    // Compact UTF-8, keys in insertion order.
    QByteArray toJson() const;

    // The compact form of one value, as QJsonDocument writes it.
    static void write(const QJsonValue &value, QByteArray &out);
    static void writeString(const QString &text, QByteArray &out);
    // "[a,b,...]" from already written values.
    static QByteArray array(const std::vector<QByteArray> &items);

private:
    struct Field {
        QJsonValue value;
        QByteArray raw;
    };
    std::vector<std::pair<QString, Field>> m_fields;
};

} // namespace quorvel
