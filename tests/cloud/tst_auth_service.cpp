// Signing in and out against the fake service: what is stored, where the token is kept,
// what is sent, and that no secret reaches the log.
#include "platform/device_name.h"
#include "services/cloud/auth_service.h"
#include "services/cloud/credential_store.h"
#include "services/cloud/http_error.h"
#include "services/cloud/job_wait.h"
#include "support/await_task.h"
#include "support/cloud_fixture.h"
#include "support/fake_credentials.h"
#include "support/log_capture.h"
#include "main/friendly_error.h"
#include "utils/user_error.h"

#include <QFile>
#include <QJsonArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QSysInfo>
#include <QTimer>

using namespace quorvel;
using namespace std::chrono_literals;

// A job like QtKeychain's: start(), then `finished` at once, later, or never.
class FakeJob : public QObject {
    Q_OBJECT
public:
    // With 0 the signal fires inside start(), so a waiter must connect before calling start(). A
    // positive value fires from a single-shot timer tied to this object, and the timer is dropped
    // if the job is deleted first. -1 never fires.
    int answerAfterMs = -1;   // -1 never, 0 inside start()
    void start() {
        if (answerAfterMs == 0) emit finished(this);
        else if (answerAfterMs > 0) QTimer::singleShot(answerAfterMs, this, [this] { emit finished(this); });
    }
signals:
    void finished(FakeJob *job);
};

namespace {

// The code is used only so secretsNeverReachTheLog can check it never shows up in the log.
const QString kCode = QStringLiteral("739214");

struct AuthFixture : CloudFixture {
    FakeCredentialStore credentials;
    FakeFingerprint fingerprint;
    std::unique_ptr<AuthService> auth;

    AuthFixture() { makeAuth(); }
    // The credential store and fingerprint belong to the fixture. `auth` is declared after them,
    // so it is destroyed first and never sees them dangle.
    void makeAuth() { auth = std::make_unique<AuthService>(*api, *app.storage, &credentials, &fingerprint); }
    void login(const QString &email = QStringLiteral("learner@example.com")) {
        // This device name shows up as the current device in devicesAreReadInOrder.
        awaitTask(auth->login(email, kCode, QStringLiteral("studio (Linux)")));
    }
    // Quits and starts again on the same data, as a new run of the application does.
    void restartApp() {
        // auth and api were both built on *app.storage. They are dropped and rebuilt around the
        // restart so they work on the restarted storage.
        auth.reset();
        app.restart();
        api = std::make_unique<ApiClient>(*app.storage);
        api->init(ApiClient::Options{service.baseUrl(), CloudFixture::quick()});
        makeAuth();
    }
    QByteArray settingsFile() {
        QFile f(app.path(QStringLiteral("settings.qbox")));
        // An unreadable or missing file reads as empty, so "contains the token" checks come out
        // false and before/after comparisons still work.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

class TestAuthService : public QObject {
    Q_OBJECT
private slots:
    void loginStoresTheSession() {
        AuthFixture f;
        // A stored sync mark is set up so the login can be shown to clear it.
        f.settings()->lastSyncAt = QMap<QString, QString>{{"folders", "2024-01-01T00:00:00.000Z"}};
        f.fingerprint.value = QStringLiteral("fp-123");
        f.login();

        const auto s = f.settings();
        QVERIFY(f.auth->isLoggedIn());
        QCOMPARE(s->token, std::optional<QString>(FakeService::kToken));
        QCOMPARE(s->userId, std::optional<QString>(FakeService::kUserId));
        QCOMPARE(s->deviceId, std::optional<QString>(FakeService::kDeviceId));
        QCOMPARE(f.auth->userEmail(), std::optional<QString>(QStringLiteral("learner@example.com")));
        QVERIFY(!s->lastSyncAt);   // the next sync is a full one
        QCOMPARE(f.auth->createdAt(), QDateTime::fromString(FakeService::kCreatedAt, Qt::ISODateWithMs));

        const QJsonObject sent = f.service.requestsTo("/api/auth/login").value(0).json();
        QCOMPARE(sent.value("fingerprint").toString(), QStringLiteral("fp-123"));
        // There is no stored device id before the first login, so none is sent.
        QVERIFY(!sent.contains("deviceId"));
        // The profile is asked for with the new token already.
        QCOMPARE(f.service.requestsTo("/api/user/profile").value(0).header("authorization"),
                 "Bearer " + FakeService::kToken.toUtf8());
    }

    void deviceIdIsReusedOnlyWhileStored_data() {
        QTest::addColumn<QJsonValue>("answeredId");
        QTest::addColumn<bool>("sentNextTime");
        // A device id in the answer is stored and sent with the next login. A null id stores
        // nothing, so the next login sends none.
        QTest::newRow("id given") << QJsonValue("device-77") << true;
        QTest::newRow("id null") << QJsonValue() << false;
    }
    void deviceIdIsReusedOnlyWhileStored() {
        QFETCH(QJsonValue, answeredId);
        QFETCH(bool, sentNextTime);
        AuthFixture f;
        f.service.on("POST", "/api/auth/login",
                     FakeResponse::json(QJsonObject{{"token", "tok-1"}, {"userId", "u"}, {"deviceId", answeredId}}));
        f.login();
        QCOMPARE(f.settings()->deviceId.has_value(), sentNextTime);
        f.login();
        const QJsonObject second = f.service.requestsTo("/api/auth/login").value(1).json();
        QCOMPARE(second.contains("deviceId"), sentNextTime);
        if (sentNextTime) QCOMPARE(second.value("deviceId"), answeredId);
    }

    void afterLogoutOr401TheNextLoginCarriesNoDeviceId_data() {
        QTest::addColumn<bool>("byService");
        QTest::newRow("logout") << false;
        QTest::newRow("401") << true;
    }
    void afterLogoutOr401TheNextLoginCarriesNoDeviceId() {
        QFETCH(bool, byService);
        AuthFixture f;
        f.login();
        if (byService) {
            // A 401 on any signed-in call ends the session the way logout does. One difference is
            // checked below: the email stays after a 401 but is cleared by logout.
            f.service.once("GET", "/api/user/devices", FakeResponse::json(401, QJsonObject{{"code", "DEVICE_REVOKED"}}));
            QVERIFY_THROWS_EXCEPTION(HttpError, awaitTask(f.auth->getDevices()));
            QCOMPARE(f.auth->userEmail(), std::optional<QString>(QStringLiteral("learner@example.com")));
        } else {
            f.auth->logout();
            QVERIFY(!f.auth->userEmail());
        }
        QVERIFY(!f.auth->isLoggedIn());
        QCOMPARE(f.credentials.stored, std::optional<QString>());   // the stored copy goes too
        f.login();
        QVERIFY(!f.service.requestsTo("/api/auth/login").value(1).json().contains("deviceId"));
    }

    void profileFailureDoesNotFailTheLogin() {
        AuthFixture f;
        const QDateTime earlier = QDateTime(QDate(2023, 5, 6), QTime(7, 8), Qt::UTC);
        // This account date comes from an earlier session. A profile failure other than 401 must
        // leave it in place and still complete the login.
        f.settings()->accountCreatedAt = earlier;
        f.service.on("GET", "/api/user/profile", FakeResponse::json(500, QJsonObject{{"error", "x"}}));
        f.login();
        QVERIFY(f.auth->isLoggedIn());
        QCOMPARE(f.auth->createdAt(), earlier);
    }

    // The login answer is fine but the profile request meets a 401: the service ended
    // the new session at once. The sign-in fails and nothing claims success.
    void unauthorizedProfileFailsTheLogin() {
        // The capture starts before the fixture so it sees every message from the sign-in.
        LogCapture log;
        AuthFixture f;
        f.service.on("GET", "/api/user/profile", FakeResponse::json(401, QJsonObject{{"code", "TOKEN_EXPIRED"}}));
        QVERIFY_THROWS_EXCEPTION(HttpError, f.login());
        QVERIFY(!f.auth->isLoggedIn());
        QVERIFY(!log.mentions(QStringLiteral("登录成功")));
        QCOMPARE(f.credentials.stored, std::optional<QString>());
        // The restart reads from disk, so it shows that no session was written.
        f.restartApp();   // and the file agrees
        QVERIFY(!f.auth->isLoggedIn());
    }

    void failedLoginChangesNothing_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        // Rows cover a service error text passed through as is, a device-limit code mapped to its
        // own message, and a non-object body or non-string token reported as a format error.
        QTest::newRow("wrong code") << 400 << QByteArray(R"({"error":"验证码错误"})") << QStringLiteral("验证码错误");
        QTest::newRow("device limit") << 403 << QByteArray(R"({"code":"DEVICE_LIMIT_REACHED"})")
                                      << QStringLiteral("已达到设备数量上限，请先在其他设备上解绑后再登录");
        QTest::newRow("array answer") << 200 << QByteArray("[]") << QStringLiteral("服务器返回的数据格式不正确");
        QTest::newRow("numeric token") << 200 << QByteArray(R"({"token":5,"userId":"u"})")
                                       << QStringLiteral("服务器返回的数据格式不正确");
    }
    void failedLoginChangesNothing() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        AuthFixture f;
        f.settings()->userEmail = QStringLiteral("old@example.com");
        f.settings()->lastSyncAt = QMap<QString, QString>{{"words", "2024-01-01T00:00:00.000Z"}};
        // The settings are saved first so the byte snapshot is the real on-disk state. An
        // identical file afterwards proves the failed login wrote nothing.
        f.app.storage->saveSettings(f.settings());
        const QByteArray fileBefore = f.settingsFile();
        f.service.on("POST", "/api/auth/login", FakeResponse::text(status, body));
        try {
            f.login();
            QFAIL("the login was expected to fail");
        } catch (const std::exception &e) {
            QCOMPARE(friendlyError(e), shown);
        }
        QVERIFY(!f.auth->isLoggedIn());
        QCOMPARE(f.auth->userEmail(), std::optional<QString>(QStringLiteral("old@example.com")));
        QVERIFY(f.settings()->lastSyncAt);
        QCOMPARE(f.settingsFile(), fileBefore);
        // The profile is requested only after a login succeeds.
        QVERIFY(f.service.requestsTo("/api/user/profile").isEmpty());
    }

    void logoutKeepsStudyDataAndBookmarks() {
        AuthFixture f;
        f.login();
        f.settings()->lastSyncAt = QMap<QString, QString>{{"words", "2024-01-01T00:00:00.000Z"}};
        const int before = f.service.requests.size();
        f.auth->logout();
        // Logout sends no request; it only clears local state.
        QCOMPARE(f.service.requests.size(), before);   // local only
        f.restartApp();
        // Restoring after the restart shows that neither the file nor the store brings the session
        // back.
        awaitTask(f.auth->restoreSession());
        const auto s = f.settings();
        QVERIFY(!s->isLoggedIn());
        QVERIFY(!s->userId && !s->deviceId && !s->userEmail);
        QVERIFY(!s->accountCreatedAt.isValid());
        // Sync marks outlive logout, unlike a login, which clears them.
        QVERIFY(s->lastSyncAt);
    }

    // With a credential store the settings file never holds the token; without one it
    // does (the box files are private to the user). Either way the session survives a
    // restart.
    void tokenIsKeptOutOfTheSettingsFile_data() {
        QTest::addColumn<bool>("storeAvailable");
        QTest::newRow("credential store") << true;
        QTest::newRow("no credential store") << false;
    }
    void tokenIsKeptOutOfTheSettingsFile() {
        QFETCH(bool, storeAvailable);
        AuthFixture f;
        f.credentials.available = storeAvailable;
        f.login();
        QCOMPARE(f.settings()->token, std::optional<QString>(FakeService::kToken));   // in memory either way
        QCOMPARE(f.settingsFile().contains(FakeService::kToken.toUtf8()), !storeAvailable);
        QCOMPARE(f.credentials.stored.has_value(), storeAvailable);
        const auto mode = QFile(f.app.path(QStringLiteral("settings.qbox"))).permissions();
        // The settings file has no group or other permission bits, since without a store it holds
        // the token.
        QCOMPARE(mode & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), QFileDevice::Permissions());

        f.restartApp();
        // Without a store the token is read from the file at start. With a store the user counts
        // as signed out until restoreSession reads it.
        QCOMPARE(f.auth->isLoggedIn(), !storeAvailable);   // before the store is asked
        awaitTask(f.auth->restoreSession());
        QVERIFY(f.auth->isLoggedIn());
        awaitTask(f.auth->getDevices());
        // The restored token is the one put in the Authorization header.
        QCOMPARE(f.service.requests.last().header("authorization"), "Bearer " + FakeService::kToken.toUtf8());
    }

    // A token written where no store answered moves into the store once it answers, and
    // the older frames of the settings file that held it are rewritten.
    void tokenMovesIntoTheStoreWhenItAppears() {
        AuthFixture f;
        f.credentials.available = false;
        f.login();
        QVERIFY(f.settingsFile().contains(FakeService::kToken.toUtf8()));
        f.restartApp();
        // The store starts answering only after the restart, so restoreSession must move the token
        // into it and rewrite the file without it.
        f.credentials.available = true;
        awaitTask(f.auth->restoreSession());
        QCOMPARE(f.credentials.stored, std::optional<QString>(FakeService::kToken));
        QVERIFY(!f.settingsFile().contains(FakeService::kToken.toUtf8()));
        QVERIFY(f.auth->isLoggedIn());
    }

    void logoutRemovesTheTokenFromTheFile() {
        AuthFixture f;
        f.credentials.available = false;
        f.login();
        f.auth->logout();
        QVERIFY(!f.settingsFile().contains(FakeService::kToken.toUtf8()));
    }

    // An entry the store failed to delete must not sign a signed-out user back in.
    void staleStoredTokenIsIgnored_data() {
        QTest::addColumn<bool>("byService");
        QTest::newRow("logout") << false;
        QTest::newRow("401") << true;
    }
    void staleStoredTokenIsIgnored() {
        QFETCH(bool, byService);
        AuthFixture f;
        f.login();
        const std::optional<QString> kept = f.credentials.stored;
        if (byService) {
            f.service.once("GET", "/api/user/devices", FakeResponse::json(401, QJsonObject{{"code", "TOKEN_EXPIRED"}}));
            QVERIFY_THROWS_EXCEPTION(HttpError, awaitTask(f.auth->getDevices()));
        } else {
            f.auth->logout();
        }
        // The stored entry is put back after sign-out. restoreSession must still leave the user
        // signed out rather than trust that entry.
        f.credentials.stored = kept;   // as if the removal had not gone through
        f.restartApp();
        awaitTask(f.auth->restoreSession());
        QVERIFY(!f.auth->isLoggedIn());
    }

    void secretsNeverReachTheLog() {
        LogCapture log;
        {
            AuthFixture f;
            f.credentials.available = false;   // the token also passes through the settings file
            f.login();
            awaitTask(f.auth->getProfile());
            awaitTask(f.auth->getDevices());
            // A direct post runs ApiClient's own request logging, which is checked by its path
            // below.
            awaitTask(f.api->post(QStringLiteral("/api/sync/push"), QJsonObject{{"table", "words"}}));
            f.service.once("GET", "/api/user/devices", FakeResponse::json(401, QJsonObject{{"code", "TOKEN_EXPIRED"}}));
            try {
                awaitTask(f.auth->getDevices());
            } catch (const HttpError &e) {
                // The error and its friendly form are logged on purpose, to show that neither
                // carries the token.
                qWarning() << e.what() << friendlyError(e);
            }
            QVERIFY(!f.auth->isLoggedIn());
            QCOMPARE(f.service.requestsTo("/api/user/profile").value(0).header("authorization"),
                     "Bearer " + FakeService::kToken.toUtf8());
        }
        QVERIFY(log.mentions(QStringLiteral("AuthService: 登录成功")));   // the capture did see the flow
        QVERIFY(log.mentions(QStringLiteral("ApiClient.post: path=/api/sync/push")));
        // Neither the token nor the code appears in the log, even though the flow itself is
        // logged.
        QVERIFY(!log.mentions(FakeService::kToken));
        QVERIFY(!log.mentions(kCode));
    }

    void devicesAreReadInOrder() {
        AuthFixture f;
        f.login();
        const std::vector<Device> devices = awaitTask(f.auth->getDevices());
        QCOMPARE(devices.size(), size_t(2));
        // The list keeps the service's order. A missing name stays empty, and the time is read as
        // UTC.
        QCOMPARE(devices[0].id, FakeService::kDeviceId);
        QVERIFY(devices[0].isCurrent);
        QCOMPARE(devices[0].deviceName, std::optional<QString>(QStringLiteral("studio (Linux)")));
        QCOMPARE(devices[1].deviceName, std::optional<QString>());
        QCOMPARE(devices[1].lastActiveAt, QDateTime(QDate(2024, 4, 1), QTime(10, 0), Qt::UTC));
    }

    void malformedDeviceListFails_data() {
        QTest::addColumn<QByteArray>("body");
        // Each row breaks one rule: no list, an array body, a missing id, isCurrent as text, or a
        // time that cannot be parsed.
        QTest::newRow("no list") << QByteArray(R"({"devices":null})");
        QTest::newRow("array body") << QByteArray(R"([])");
        QTest::newRow("missing id") << QByteArray(R"({"devices":[{"lastActiveAt":"2024-01-01T00:00:00Z","isCurrent":true}]})");
        QTest::newRow("isCurrent text") << QByteArray(R"({"devices":[{"id":"d","lastActiveAt":"2024-01-01T00:00:00Z","isCurrent":"yes"}]})");
        QTest::newRow("bad time") << QByteArray(R"({"devices":[{"id":"d","lastActiveAt":"yesterday","isCurrent":true}]})");
    }
    void malformedDeviceListFails() {
        QFETCH(QByteArray, body);
        AuthFixture f;
        f.service.on("GET", "/api/user/devices", FakeResponse::text(200, body));
        try {
            awaitTask(f.auth->getDevices());
            QFAIL("a malformed list was accepted");
        } catch (const ResponseFormatError &e) {
            // Every one of these failures has to come out as a ResponseFormatError whose message
            // mentions a type cast.
            QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("type cast")));
        }
    }

    void revokeSendsTheIdAsOnePathSegment_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("plain") << "device-2" << QByteArray("/api/user/devices/device-2");
        // The separators are percent-encoded ('/' as %2F, '?' as %3F, '#' as %23), so the id stays
        // one path segment and adds no query or fragment.
        QTest::newRow("separators") << "a/b?c#d" << QByteArray("/api/user/devices/a%2Fb%3Fc%23d");
    }
    void revokeSendsTheIdAsOnePathSegment() {
        QFETCH(QString, id);
        QFETCH(QByteArray, target);
        AuthFixture f;
        awaitTask(f.auth->revokeDevice(id));
        QCOMPARE(f.service.requests.value(0).method, QByteArray("DELETE"));
        QCOMPARE(f.service.requests.value(0).target, target);
    }

    void deviceNameNamesThisPlatform_data() {
        QTest::addColumn<QString>("computer");
        QTest::addColumn<QString>("expected");
        // The expected suffix and fallback depend on the platform the tests run on. An empty or
        // blank computer name falls back to the generic name.
        const bool mac = QSysInfo::productType() == QLatin1String("macos");
        const QString suffix = mac ? QStringLiteral(" (macOS)") : QStringLiteral(" (Linux)");
        const QString fallback = mac ? QStringLiteral("Mac (macOS)") : QStringLiteral("PC (Linux)");
        QTest::newRow("named") << "studio" << "studio" + suffix;
        QTest::newRow("unreadable") << "" << fallback;
        QTest::newRow("blank") << "  " << fallback;
    }
    void deviceNameNamesThisPlatform() {
        QFETCH(QString, computer);
        QFETCH(QString, expected);
        QCOMPARE(DeviceName::compose(computer), expected);
        // Whatever the machine is called, the live name mentions macOS only on macOS.
        QVERIFY(!DeviceName::get().contains(QStringLiteral("macOS")) || QSysInfo::productType() == QLatin1String("macos"));
    }

    // The wait for a keychain job ends with its `finished` or its time-out, without a
    // nested event loop, and the job is freed either way (one that never answers too).
    void keychainJobWaitEndsAndFreesTheJob_data() {
        QTest::addColumn<int>("answerAfterMs");
        QTest::addColumn<bool>("answered");
        QTest::newRow("answers inside start") << 0 << true;
        QTest::newRow("answers later") << 20 << true;
        QTest::newRow("never answers") << -1 << false;
        // 2000 ms is well past the 150 ms time-out, so the wait must end unanswered, and the
        // timing check below shows it ended early.
        QTest::newRow("answers after the time-out") << 2000 << false;
    }
    void keychainJobWaitEndsAndFreesTheJob() {
        QFETCH(int, answerAfterMs);
        QFETCH(bool, answered);
        // The job has no parent. The QPointer turns null once the wait deletes it.
        auto *job = new FakeJob;
        job->answerAfterMs = answerAfterMs;
        QPointer<FakeJob> alive(job);
        bool ticked = false;
        // A zero-delay timer runs only when the event loop turns. If it is still false after
        // startAndAwaitFinished returns, no loop ran inside the call.
        QTimer::singleShot(0, [&] { ticked = true; });
        auto waiting = startAndAwaitFinished(job, 150ms);
        // Still waiting: the caller got control back at once and no loop ran inside.
        QVERIFY(!ticked);
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(awaitTask(std::move(waiting)), answered);
        QVERIFY2(waited.elapsed() < 1500, qPrintable(QString::number(waited.elapsed())));
        // A job that answers inside start() may finish the wait without the loop turning, so the
        // tick is required only for the other rows.
        if (answerAfterMs != 0) QVERIFY(ticked);   // the wait ran in the caller's loop
        // QTRY_VERIFY processes events while it retries, so a deletion that lands later in the
        // loop is still seen.
        QTRY_VERIFY(!alive);
    }

    // Restoring the session awaits a slow credential store as a coroutine: start-up's
    // event loop goes on meanwhile (the window stays live), and the token still arrives.
    void aSlowCredentialStoreDoesNotHoldUpTheEventLoop() {
        AuthFixture f;
        f.login();
        QVERIFY(f.credentials.stored);
        f.restartApp();
        // The delay is set after the restart, so only restoreSession's read is slow.
        f.credentials.delay = 100ms;
        bool ticked = false;
        QTimer::singleShot(0, [&] { ticked = true; });
        auto restoring = f.auth->restoreSession();
        QVERIFY(!ticked);
        awaitTask(std::move(restoring));
        QVERIFY(ticked);
        QVERIFY(f.auth->isLoggedIn());
        // The token is read from the store exactly once.
        QCOMPARE(f.credentials.reads, 1);
    }

    // The system store answers or gives up within its time-out; it never stalls. Where it
    // answers (a desktop session), what is written reads back and is removed again.
    void systemCredentialStoreAnswers() {
        // This uses the real system keychain under a test-only name and a 500 ms time-out. On a
        // machine with no keychain the write fails and the read comes back empty.
        KeychainCredentialStore store(QStringLiteral(QUORVEL_APP_ID ".tests"), std::chrono::milliseconds(500));
        const bool written = awaitTask(store.writeToken(QStringLiteral("tok-keychain-check")));
        const std::optional<QString> read = awaitTask(store.readToken());
        if (written) QCOMPARE(read, std::optional<QString>(QStringLiteral("tok-keychain-check")));
        else QVERIFY(!read);
        awaitTask(store.removeToken());
        // After removal nothing can be read back, whether or not the write succeeded.
        QVERIFY(!awaitTask(store.readToken()));
    }
};

QTEST_GUILESS_MAIN(TestAuthService)
#include "tst_auth_service.moc"
