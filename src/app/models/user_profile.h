#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>

namespace quorvel {

// The signed-in account as GET "/api/user/profile" describes it.
struct UserProfile {
    QString email;
    QDateTime createdAt;

    // Throws ResponseFormatError unless "userId", "email" and "createdAt" are present texts
    // and "createdAt" is an ISO-8601 time.
    static UserProfile fromJson(const QJsonValue &json);
};

} // namespace quorvel
