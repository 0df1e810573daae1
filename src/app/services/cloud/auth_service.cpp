#include "services/cloud/auth_service.h"

#include "models/account_json.h"
#include "services/cloud/api_client.h"
#include "services/cloud/credential_store.h"
#include "services/cloud/http_error.h"
#include "services/storage/storage_service.h"
#include "store/box.h"
#include "utils/device_fingerprint.h"
#include "utils/log.h"
#include "utils/user_error.h"

#include <QDebug>
#include <QJsonArray>
#include <QPointer>
#include <QUrl>

namespace quorvel {

AuthService &AuthService::instance() {
    static KeychainCredentialStore keychain;
    static AuthService service(ApiClient::instance(), StorageService::instance(), &keychain);
    return service;
}

AuthService::AuthService(ApiClient &api, StorageService &storage, CredentialStore *credentials,
                         DeviceFingerprint *fingerprint, QObject *parent)
    : QObject(parent), m_api(api), m_storage(storage), m_credentials(credentials), m_fingerprint(fingerprint) {
    connect(&m_api, &ApiClient::signedOutByService, this, &AuthService::forgetStoredToken);
}

bool AuthService::isLoggedIn() const { return m_storage.getSettings()->isLoggedIn(); }
std::optional<QString> AuthService::userEmail() const { return m_storage.getSettings()->userEmail; }
QDateTime AuthService::createdAt() const { return m_storage.getSettings()->accountCreatedAt; }

QCoro::Task<void> AuthService::sendCode(QString email) { co_await m_api.sendCode(email); }

QCoro::Task<void> AuthService::login(QString email, QString code, QString deviceName) {
    const std::optional<QString> deviceId = m_storage.getSettings()->deviceId;
    DeviceFingerprint &source = m_fingerprint ? *m_fingerprint : DeviceFingerprint::current();
    const QString fingerprint = co_await source.get();
    const ApiResponse response = co_await m_api.login(email, code, deviceName, deviceId, fingerprint);

    // Everything is read before anything changes, so a malformed answer leaves the
    // settings as they were.
    using namespace accountjson;
    const QJsonObject body = object(response.body, QStringLiteral("login answer"));
    const std::optional<QString> token = optionalText(body, QStringLiteral("token"));
    const std::optional<QString> userId = optionalText(body, QStringLiteral("userId"));
    const std::optional<QString> newDeviceId = optionalText(body, QStringLiteral("deviceId"));

    // Changed in memory first: the profile request below already carries the new token.
    // `before` is what the file holds; memory returns to it when the sign-in fails.
    auto settings = m_storage.getSettings();
    const AppSettings before(*settings);
    const auto restore = [&] {
        if (m_storage.getSettings() == settings) *settings = before;
    };
    settings->token = token;
    settings->userId = userId;
    settings->deviceId = newDeviceId;
    settings->userEmail = email;
    settings->lastSyncAt.reset();   // the first sync after a sign-in is a full one
    settings->tokenInCredentialStore = false;

    try {
        const UserProfile profile = co_await getProfile();
        settings->accountCreatedAt = profile.createdAt;
    } catch (const HttpError &e) {
        // A 401 here has already ended the session (the client signed out and saved
        // that): the sign-in failed, whatever the login answer said.
        if (e.kind() == HttpError::Kind::BadResponse && e.statusCode() == 401) {
            if (settings->isLoggedIn()) restore();   // the sign-out could not be saved
            throw;
        }
        qCInfo(lcAuth).noquote() << "AuthService: profile not read at sign-in:" << e.what();
    } catch (const std::exception &e) {
        qCInfo(lcAuth).noquote() << "AuthService: profile not read at sign-in:" << e.what();
    }
    if (!settings->isLoggedIn()) {
        // Signed out meanwhile (by the service, or by the user on another screen).
        throw UserError(QStringLiteral("登录失败，请重试"));
    }

    // The token goes to the credential store only with a user id: start-up restores it
    // only while the record names a user, so a sign-out can never be undone by a stale
    // entry the store failed to delete.
    if (m_credentials && settings->isLoggedIn() && settings->userId) {
        const QString secret = *settings->token;
        const bool stored = co_await m_credentials->writeToken(secret);
        settings->tokenInCredentialStore = stored && settings->token == secret;
    }
    try {
        m_storage.saveSettings(settings);
    } catch (...) {
        restore();
        throw;
    }
    if (settings->tokenInCredentialStore) scrubSettingsFile();
    qCInfo(lcAuth).noquote() << "AuthService: 登录成功";
    qCDebug(lcAuth).noquote() << "AuthService: userId=" + settings->userId.value_or(QStringLiteral("null"));
}

QCoro::Task<UserProfile> AuthService::getProfile() {
    const ApiResponse response = co_await m_api.get(QStringLiteral("/api/user/profile"));
    co_return UserProfile::fromJson(response.body);
}

QCoro::Task<std::vector<Device>> AuthService::getDevices() {
    const ApiResponse response = co_await m_api.get(QStringLiteral("/api/user/devices"));
    const QJsonObject body = accountjson::object(response.body, QStringLiteral("device list"));
    const QJsonValue list = body.value(QStringLiteral("devices"));
    if (!list.isArray()) throw ResponseFormatError(QStringLiteral("\"devices\" is not a list"));
    std::vector<Device> devices;
    for (const QJsonValue &v : list.toArray()) devices.push_back(Device::fromJson(v));
    co_return devices;
}

QCoro::Task<void> AuthService::revokeDevice(QString id) {
    // The id is one path segment whatever it contains.
    const QString path = QStringLiteral("/api/user/devices/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    co_await m_api.deleteResource(path);
}

void AuthService::logout() {
    m_storage.editSettings([](AppSettings &s) {
        s.token.reset();
        s.userId.reset();
        s.deviceId.reset();
        s.userEmail.reset();
        s.accountCreatedAt = QDateTime();
        s.tokenInCredentialStore = false;
    });
    scrubSettingsFile();
    forgetStoredToken();
}

void AuthService::scrubSettingsFile() {
    // The settings box only appends: a token written before (where no credential store
    // answered) stays in its older frames until the box is rewritten from memory.
    try {
        if (auto *box = m_storage.settings().base()) box->compact();
    } catch (const std::exception &e) {
        qCDebug(lcAuth).noquote() << "AuthService: settings not compacted:" << e.what();
    }
}

void AuthService::forgetStoredToken() {
    if (!m_credentials) return;
    // Not awaited: the settings already say "signed out", and start-up ignores the store
    // while they do.
    [](CredentialStore *store) -> QCoro::Task<void> {
        if (!co_await store->removeToken())
            qCDebug(lcAuth).noquote() << "AuthService: the credential store did not confirm the removal of the token";
    }(m_credentials);
}

QCoro::Task<void> AuthService::restoreSession() {
    // Never fails: start-up waits for this, and a missing session only means signed out.
    try {
        co_await restoreSessionSteps();
    } catch (const std::exception &e) {
        qCDebug(lcAuth).noquote() << "AuthService: session not restored:" << e.what();
    }
}

QCoro::Task<void> AuthService::restoreSessionSteps() {
    if (!m_credentials) co_return;
    auto settings = m_storage.getSettings();
    if (settings->isLoggedIn()) {
        if (settings->tokenInCredentialStore || !settings->userId) co_return;
        const QString secret = *settings->token;
        if (co_await m_credentials->writeToken(secret) && settings->token == secret) {
            m_storage.editSettings([](AppSettings &s) { s.tokenInCredentialStore = true; });
            scrubSettingsFile();
        }
        co_return;
    }
    if (!settings->userId) co_return;   // signed out: whatever the store holds is stale
    const std::optional<QString> token = co_await m_credentials->readToken();
    if (token && !token->isEmpty() && !settings->isLoggedIn() && settings->userId) {
        settings->token = token;
        settings->tokenInCredentialStore = true;
    }
}

QCoro::Task<void> initCloudClient() {
    ApiClient::instance().init();
    co_await AuthService::instance().restoreSession();
}

} // namespace quorvel
