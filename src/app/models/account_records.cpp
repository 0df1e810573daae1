/*
 * Builds the account records from the service's JSON answers with the accountjson readers, so the
 * first missing or mistyped key throws ResponseFormatError and no partial record is returned.
 */
#include "models/account_json.h"
#include "models/device.h"
#include "models/user_profile.h"

namespace quorvel {

UserProfile UserProfile::fromJson(const QJsonValue &json) {
    using namespace accountjson;
    const QJsonObject o = object(json, QStringLiteral("profile"));
    // Only checked, not kept: an answer whose userId is absent or not a string is refused, though
    // the profile stores no user id.
    requiredText(o, QStringLiteral("userId"));
    UserProfile p;
    p.email = requiredText(o, QStringLiteral("email"));
    p.createdAt = requiredTime(o, QStringLiteral("createdAt"));
    return p;
}

Device Device::fromJson(const QJsonValue &json) {
    using namespace accountjson;
    const QJsonObject o = object(json, QStringLiteral("device"));
    Device d;
    d.id = requiredText(o, QStringLiteral("id"));
    d.deviceName = optionalText(o, QStringLiteral("deviceName"));
    d.lastActiveAt = requiredTime(o, QStringLiteral("lastActiveAt"));
    // accountjson has no boolean reader, so isCurrent is checked here; a missing key gives an
    // undefined value and throws like a mistyped one.
    const QJsonValue current = o.value(QStringLiteral("isCurrent"));
    if (!current.isBool()) throw ResponseFormatError(QStringLiteral("\"isCurrent\" is not a boolean"));
    d.isCurrent = current.toBool();
    return d;
}

} // namespace quorvel
