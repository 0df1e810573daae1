/*
 * Writes JSON objects as compact UTF-8 while keeping their keys in insertion order. toJson walks
 * the fields in order and passes each key to writeString. A field's value is either its
 * pre-written raw bytes or goes through write, which writes scalars itself and hands Qt arrays and
 * objects to QJsonDocument. array joins values that are already written, so ordered objects can
 * sit inside arrays.
 */
#include "utils/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace quorvel {

void OrderedJson::writeString(const QString &text, QByteArray &out) {
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.reserve(out.size() + utf8.size() + 2);
    out.append('"');
    // Escaping runs over the UTF-8 bytes. Every byte of a multi-byte character is 0x80 or above,
    // so those bytes pass through unchanged, and only quote, backslash and control bytes need
    // attention.
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                out.append("\\u00");
                out.append(hex[c >> 4]);
                out.append(hex[c & 0xf]);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

void OrderedJson::write(const QJsonValue &value, QByteArray &out) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: out.append("null"); break;
    case QJsonValue::Bool: out.append(value.toBool() ? "true" : "false"); break;
    case QJsonValue::Double: {
        // Whole numbers below 2^53 in magnitude are printed through qint64, so 3.0 comes out as
        // "3". Above 2^53 a double no longer holds every integer, so those values, and all
        // fractions, use the shortest 'g' form that reads back to the same double.
        const double d = value.toDouble();
        if (!std::isfinite(d)) out.append("null");   // JSON has no infinities
        else if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0) out.append(QByteArray::number(qint64(d)));
        else out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
        break;
    }
    case QJsonValue::String: writeString(value.toString(), out); break;
    // Nested Qt arrays and objects go through QJsonDocument, so keys inside them come out in
    // QJsonObject's sorted order, not in insertion order.
    case QJsonValue::Array: out.append(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)); break;
    case QJsonValue::Object: out.append(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)); break;
    }
}

QByteArray OrderedJson::toJson() const {
    QByteArray out;
    out.append('{');
    bool first = true;
    for (const auto &[key, field] : m_fields) {
        if (!first) out.append(',');
        first = false;
        writeString(key, out);
        out.append(':');
        // insertRaw's bytes are written as they are. A field added by insert keeps a default, null
        // QByteArray, and that null marks it for write.
        if (!field.raw.isNull()) out.append(field.raw);
        else write(field.value, out);
    }
    out.append('}');
    return out;
}

QByteArray OrderedJson::array(const std::vector<QByteArray> &items) {
    // The size is counted up front so one reserve covers the whole output: two brackets, plus each
    // item and a comma for each item (one more than needed). For example, items "1" and "22"
    // reserve 2+2+3=7 bytes and write 6.
    qsizetype size = 2;
    for (const auto &item : items) size += item.size() + 1;
    QByteArray out;
    out.reserve(size);
    out.append('[');
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out.append(',');
        out.append(items[i]);
    }
    out.append(']');
    return out;
}

} // namespace quorvel
