#pragma once

#include "store/record_codec.h"

#include <QMap>

#include <type_traits>

namespace quorvel {

// The single settings record. Box "settings", key "app_settings". Field numbers 0-2,
// 5-7, 9 and 10 belonged to settings that no longer exist; they are skipped on read.
class AppSettings : public store::StoredObject {
public:
    static constexpr quint8 kTypeId = 10;
    static constexpr const char *kTypeName = "AppSettings";
    static constexpr int kMaxFieldNumber = 20;
    static inline const QString kKey = QStringLiteral("app_settings");

    double minSentenceDuration = 3.0;   // seconds
    bool skipNonSpeech = true;
    bool playMode = false;
    std::optional<QString> token;       // bearer token; never logged or shown
    std::optional<QString> userId;
    std::optional<QString> deviceId;
    std::optional<QMap<QString, QString>> lastSyncAt;
    std::optional<QString> currentGroupId;
    bool retainedFlag = true;
    std::optional<QString> userEmail;
    QDateTime accountCreatedAt;         // invalid = unknown
    qint64 syncVersion = 0;
    std::optional<QMap<QString, QString>> folderLoopModes;

    // Not stored: set while the token is kept in the system's credential store. The file
    // then holds field 11 as null; this in-memory record still carries the token.
    bool tokenInCredentialStore = false;

    bool isLoggedIn() const { return token && !token->isEmpty(); }

    template <class V> void visitFields(V &v) {
        v.field(3, "minSentenceDuration", minSentenceDuration);
        v.field(4, "skipNonSpeech", skipNonSpeech);
        v.field(8, "playMode", playMode);
        if constexpr (std::is_same_v<V, store::detail::Writer> || std::is_same_v<V, store::detail::Json>) {
            const std::optional<QString> stored = tokenInCredentialStore ? std::nullopt : token;
            v.field(11, "token", stored);
        } else {
            v.field(11, "token", token);
        }
        v.field(12, "userId", userId);
        v.field(13, "deviceId", deviceId);
        v.field(14, "lastSyncAt", lastSyncAt);
        v.field(15, "currentGroupId", currentGroupId);
        v.field(16, "retainedFlag", retainedFlag);
        v.field(17, "userEmail", userEmail);
        v.field(18, "accountCreatedAt", accountCreatedAt, store::WhenAbsent::Null);
        v.field(19, "syncVersion", syncVersion);
        v.field(20, "folderLoopModes", folderLoopModes);
    }
};

} // namespace quorvel
