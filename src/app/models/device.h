#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quorvel {

// One device bound to the account, as listed by GET "/api/user/devices".
struct Device {
    QString id;
    std::optional<QString> deviceName;
    QDateTime lastActiveAt;
    bool isCurrent = false;   // the device that asked

    // Throws ResponseFormatError for a missing or mistyped field.
    static Device fromJson(const QJsonValue &json);
};

} // namespace quorvel
