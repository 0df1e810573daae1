#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace quorvel {

// Where the bearer token is kept between runs when the platform offers a credential
// store. Every call ends with an answer; false / nothing means "not available here",
// and the caller falls back to the private settings file.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual QCoro::Task<bool> writeToken(QString token) = 0;
    virtual QCoro::Task<std::optional<QString>> readToken() = 0;
    virtual QCoro::Task<bool> removeToken() = 0;
};

// The system's store through QtKeychain (Keychain on macOS, Secret Service on Linux),
// under the application id. Never falls back to QtKeychain's plain-text storage. Jobs
// answer over D-Bus or the Keychain asynchronously; a store that does not answer within
// `timeout` counts as absent, so a headless machine never stalls sign-in or start-up.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral(QUORVEL_APP_ID),
                                     std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

    QCoro::Task<bool> writeToken(QString token) override;
    QCoro::Task<std::optional<QString>> readToken() override;
    QCoro::Task<bool> removeToken() override;

    static const QString kTokenKey;

private:
    QString m_service;
    std::chrono::milliseconds m_timeout;
};

} // namespace quorvel
