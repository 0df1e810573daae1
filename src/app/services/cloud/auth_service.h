#pragma once

#include "models/device.h"
#include "models/user_profile.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class ApiClient;
class CredentialStore;
class DeviceFingerprint;
class StorageService;

// Signing in with an e-mail code, the account's devices, and the signed-in state, which
// lives in the settings record. The bearer token is kept in the system's credential store
// when one answers; otherwise in the settings file, which only this user can read.
class AuthService : public QObject {
    Q_OBJECT
public:
    static AuthService &instance();
    // `credentials` null: no credential store, the token stays in the settings record.
    // `fingerprint` null: DeviceFingerprint::current() at each sign-in.
    AuthService(ApiClient &api, StorageService &storage, CredentialStore *credentials = nullptr,
                DeviceFingerprint *fingerprint = nullptr, QObject *parent = nullptr);

    bool isLoggedIn() const;
    std::optional<QString> userEmail() const;
    QDateTime createdAt() const;   // invalid when unknown

    QCoro::Task<void> sendCode(QString email);
    QCoro::Task<void> login(QString email, QString code, QString deviceName);
    QCoro::Task<UserProfile> getProfile();
    QCoro::Task<std::vector<Device>> getDevices();
    QCoro::Task<void> revokeDevice(QString id);
    // Local only: no request is sent. Study data and sync bookmarks stay.
    void logout();

    // Start-up: brings the token back from the credential store into the in-memory
    // settings record, and moves a token still sitting in the settings file (written
    // where no credential store answered) into the store once it answers.
    QCoro::Task<void> restoreSession();

private:
    QCoro::Task<void> restoreSessionSteps();
    void forgetStoredToken();
    void scrubSettingsFile();

    ApiClient &m_api;
    StorageService &m_storage;
    CredentialStore *m_credentials;
    DeviceFingerprint *m_fingerprint;
};

// Start-up step for the cloud side: configures the API client (a UserError for a base
// URL that would send data unprotected, thrown when the task is awaited) and restores
// the session, waiting for the credential store at most its own short time-out. The
// event loop keeps running meanwhile: await it, never wait for it in a nested loop.
QCoro::Task<void> initCloudClient();

} // namespace quorvel
