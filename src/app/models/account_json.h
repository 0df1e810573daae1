#pragma once

#include "utils/app_date_utils.h"
#include "utils/user_error.h"

#include <QDateTime>
#include <QJsonObject>

#include <optional>

// Readers for the service's account answers: a missing or mistyped value fails the whole
// answer with ResponseFormatError, naming the key.
namespace quorvel::accountjson {

inline QJsonObject object(const QJsonValue &v, const QString &what) {
    if (!v.isObject()) throw ResponseFormatError(what + QStringLiteral(" is not an object"));
    return v.toObject();
}

inline QString requiredText(const QJsonObject &o, const QString &key) {
    const QJsonValue v = o.value(key);
    if (!v.isString()) throw ResponseFormatError(QStringLiteral("\"%1\" is not a string").arg(key));
    return v.toString();
}

inline std::optional<QString> optionalText(const QJsonObject &o, const QString &key) {
    const QJsonValue v = o.value(key);
    if (v.isNull() || v.isUndefined()) return std::nullopt;
    if (!v.isString()) throw ResponseFormatError(QStringLiteral("\"%1\" is not a string").arg(key));
    return v.toString();
}

inline QDateTime requiredTime(const QJsonObject &o, const QString &key) {
    // Without a zone designator the time is local, as ISO-8601 says.
    const QDateTime t = AppDateUtils::parseApiTime(requiredText(o, key));
    if (!t.isValid()) throw ResponseFormatError(QStringLiteral("\"%1\" is not an ISO-8601 time").arg(key));
    return t;
}

} // namespace quorvel::accountjson
