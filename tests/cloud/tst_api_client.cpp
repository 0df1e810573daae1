// The API client against the fake service: the headers every request carries, the 401
// sign-out, the login body, uploads, downloads, time-outs, failure kinds and the base
// URL policy.
#include "services/cloud/api_client.h"
#include "services/cloud/http_error.h"
#include "services/cloud/service_url.h"
#include "support/await_task.h"
#include "support/cloud_fixture.h"
#include "utils/app_date_utils.h"
#include "main/friendly_error.h"
#include "utils/user_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>

using namespace quorvel;
using namespace std::chrono_literals;

// Needed so that QJsonValue can serve as a QTest data column, as in
// badResponsesCarryStatusAndBody_data.
Q_DECLARE_METATYPE(QJsonValue)

namespace {

// Runs the task to completion and returns the HttpError it threw. Any other exception propagates,
// and a task that succeeds aborts the whole test run through qFatal.
template <class T> HttpError expectHttpError(QCoro::Task<T> task) {
    try {
        awaitTask(std::move(task));
    } catch (const HttpError &e) {
        return e;
    }
    qFatal("the request was expected to fail");
}

// The QFile closes when it goes out of scope, so the content is on disk before the path is
// returned.
QString writeTempFile(QTemporaryDir &dir, const QString &name, const QByteArray &content) {
    const QString path = dir.path() + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write the test file");
    f.write(content);
    return path;
}

// collectLine records lines only while this points somewhere.
// pushBodiesReachTheLogOnlyWithTheApiDebugCategory sets it to a local list and clears it again on
// exit.
QStringList *g_lines = nullptr;
// Read by debugFilter; a change takes effect only once the filter is installed again.
bool g_apiDebug = false;
// Debug output on for every category (the default one included) but the API client's,
// which follows g_apiDebug: a filter, so that QT_LOGGING_RULES from ctest cannot interfere.
void debugFilter(QLoggingCategory *category) {
    for (QtMsgType t : {QtInfoMsg, QtWarningMsg, QtCriticalMsg}) category->setEnabled(t, true);
    // Debug output is on for every category other than "quorvel.api", which gets it only while
    // g_apiDebug is true.
    category->setEnabled(QtDebugMsg, qstrcmp(category->categoryName(), "quorvel.api") != 0 || g_apiDebug);
}
// Stores each message as "category: message", using an empty name when the context has none; this
// prefix is what the push-body test matches.
void collectLine(QtMsgType, const QMessageLogContext &context, const QString &message) {
    if (g_lines) *g_lines << QString::fromLatin1(context.category ? context.category : "") + QStringLiteral(": ") + message;
}

// Deterministic test bytes: byte i is (7i + i/251) mod 256, so i=1 gives 7 and i=251 gives 222.
// Bytes 256 apart always differ, so a misplaced chunk cannot compare equal.
QByteArray patterned(int size) {
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) b[i] = char((i * 7 + i / 251) & 0xff);
    return b;
}

} // namespace

class TestApiClient : public QObject {
    Q_OBJECT
private slots:
    // An empty token counts as signed out, just like no token at all.
    void headersFollowTheSignInState_data() {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<bool>("authorized");
        QTest::newRow("signed out") << std::optional<QString>() << false;
        QTest::newRow("empty token") << std::optional<QString>(QString()) << false;
        QTest::newRow("signed in") << std::optional<QString>(QStringLiteral("tok-abc")) << true;
    }
    // Four calls through different client methods must each follow the same header rules: Bearer
    // authorisation only with a non-empty token, plus a time-zone offset on every request.
    void headersFollowTheSignInState() {
        QFETCH(std::optional<QString>, token);
        QFETCH(bool, authorized);
        CloudFixture f;
        f.settings()->token = token;

        awaitTask(f.api->get(QStringLiteral("/api/user/devices")));
        awaitTask(f.api->post(QStringLiteral("/api/sync/push"), QJsonObject{{"table", "folders"}}));
        awaitTask(f.api->deleteResource(QStringLiteral("/api/user/devices/device-2")));
        awaitTask(f.api->sendCode(QStringLiteral("a@b.cn")));

        QCOMPARE(f.service.requests.size(), 4);
        // The regex is static so it compiles once; it accepts forms such as "+08:00" or "-05:30".
        static const QRegularExpression offsetForm(QStringLiteral("^[+-]\\d\\d:\\d\\d$"));
        for (const FakeRequest &r : std::as_const(f.service.requests)) {
            QCOMPARE(r.hasHeader("authorization"), authorized);
            if (authorized) QCOMPARE(r.header("authorization"), QByteArray("Bearer ") + token->toUtf8());
            const QString offset = QString::fromLatin1(r.header("x-timezone-offset"));
            QVERIFY2(offsetForm.match(offset).hasMatch(), qPrintable(offset));
            QCOMPARE(offset, AppDateUtils::getTimeZoneOffset());
        }
    }

    // Push bodies carry study data: with debug output on everywhere but the API client's
    // category they stay out of the log; that category's debug output shows them.
    void pushBodiesReachTheLogOnlyWithTheApiDebugCategory() {
        CloudFixture f;
        QStringList lines;
        g_lines = &lines;
        const QtMessageHandler previous = qInstallMessageHandler(collectLine);
        g_apiDebug = false;
        // Installing a filter applies it at once to every existing category; the previous filter
        // is kept for Restore.
        const QLoggingCategory::CategoryFilter previousFilter = QLoggingCategory::installFilter(debugFilter);
        // The destructor restores the previous filter and handler and clears g_lines even when a
        // failing QVERIFY returns early from the test.
        struct Restore {
            QtMessageHandler h;
            QLoggingCategory::CategoryFilter f;
            ~Restore() {
                QLoggingCategory::installFilter(f);
                qInstallMessageHandler(h);
                g_lines = nullptr;
            }
        } restore{previous, previousFilter};
        const QJsonObject push{{"table", "words"}, {"records", QJsonArray{QJsonObject{{"word", "serendipity"}}}}};
        awaitTask(f.api->post(QStringLiteral("/api/sync/push"), push));
        // First round, with API debug off: no collected line may contain the record's word.
        QVERIFY2(!lines.join('\n').contains(QStringLiteral("serendipity")), qPrintable(lines.join('\n')));
        g_apiDebug = true;
        QLoggingCategory::installFilter(debugFilter);   // applies the new setting to every category
        awaitTask(f.api->post(QStringLiteral("/api/sync/push"), push));
        // value(0) gives an empty string when no line matched, so a missing line fails the check
        // as surely as a line from the wrong category.
        QVERIFY(lines.filter(QStringLiteral("serendipity")).value(0).startsWith(QStringLiteral("quorvel.api: ")));
    }

    // The token is read as each request leaves: a sign-in counts from the next request.
    void tokenIsReadPerRequest() {
        CloudFixture f;
        awaitTask(f.api->get(QStringLiteral("/api/user/devices")));
        // The sign-in happens between two completed requests, so only the second one may carry the
        // new token.
        f.signIn(QStringLiteral("tok-later"));
        awaitTask(f.api->get(QStringLiteral("/api/user/devices")));
        QVERIFY(!f.service.requests[0].hasHeader("authorization"));
        QCOMPARE(f.service.requests[1].header("authorization"), QByteArray("Bearer tok-later"));
    }

    // Every 401 signs out, whatever its body: any error code, non-object JSON, plain text or
    // nothing.
    void unauthorizedSignsOutAndKeepsTheEmail_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("device revoked") << QByteArray(R"({"code":"DEVICE_REVOKED","error":"设备已被注销"})");
        QTest::newRow("token expired") << QByteArray(R"({"code":"TOKEN_EXPIRED"})");
        QTest::newRow("other code") << QByteArray(R"({"code":"SOMETHING_ELSE"})");
        QTest::newRow("array") << QByteArray(R"(["x"])");
        QTest::newRow("text") << QByteArray("Unauthorized");
        QTest::newRow("empty") << QByteArray();
    }
    void unauthorizedSignsOutAndKeepsTheEmail() {
        QFETCH(QByteArray, body);
        CloudFixture f;
        f.signIn();
        // A fixed UTC date and time, so the value read back after the restart compares exactly.
        const QDateTime created = QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::UTC);
        f.settings()->accountCreatedAt = created;
        // Saved before the request, so the restart checks what the sign-out left in storage rather
        // than a value set only in memory.
        f.app.storage->saveSettings(f.settings());
        // once: only the next matching request gets this 401; later ones get the fake service's
        // usual answer.
        f.service.once("GET", "/api/user/devices", FakeResponse::text(401, body));
        QSignalSpy signedOut(f.api.get(), &ApiClient::signedOutByService);

        const HttpError e = expectHttpError(f.api->get(QStringLiteral("/api/user/devices")));
        QCOMPARE(e.statusCode(), 401);   // the caller still sees the failure
        QCOMPARE(signedOut.size(), 1);

        // After the restart, the session fields (logged-in state, user id, device id) must be
        // gone, while the email and the account creation date survive.
        f.app.restart();   // what was saved, not only what is in memory
        const auto s = f.app.storage->getSettings();
        QVERIFY(!s->isLoggedIn());
        QVERIFY(!s->userId);
        QVERIFY(!s->deviceId);
        QCOMPARE(s->userEmail, std::optional<QString>(QStringLiteral("learner@example.com")));
        QCOMPARE(s->accountCreatedAt, created);

        // A client built over the restarted storage must send its next request with no
        // authorization header.
        f.api = std::make_unique<ApiClient>(*f.app.storage);
        f.api->init(ApiClient::Options{f.service.baseUrl(), CloudFixture::quick()});
        awaitTask(f.api->get(QStringLiteral("/api/user/devices")));
        QVERIFY(!f.service.requests.last().hasHeader("authorization"));
    }

    // A 401 to a request sent under an earlier session must not end the session that
    // began while it was under way.
    void lateUnauthorizedKeepsANewerSession() {
        CloudFixture f;
        f.signIn(QStringLiteral("tok-old"));
        FakeResponse slow = FakeResponse::json(401, QJsonObject{{"code", "TOKEN_EXPIRED"}});
        // The 50 ms delay keeps the 401 from arriving until the second sign-in has replaced the
        // token.
        slow.delayMs = 50;
        f.service.once("GET", "/api/user/devices", slow);
        auto pending = f.api->get(QStringLiteral("/api/user/devices"));
        f.signIn(QStringLiteral("tok-new"));
        expectHttpError(std::move(pending));
        // The token that must survive is the new one; the 401 answered a request sent under the
        // old token.
        QCOMPARE(f.settings()->token, std::optional<QString>(QStringLiteral("tok-new")));
    }

    // The expected lists are in sorted order because QJsonObject::keys returns its keys sorted. An
    // empty device id or fingerprint is left out just like a missing one.
    void loginSendsOnlyTheKeysItHas_data() {
        QTest::addColumn<std::optional<QString>>("deviceId");
        QTest::addColumn<QString>("fingerprint");
        QTest::addColumn<QStringList>("keys");
        const QStringList base{"code", "deviceName", "email"};
        QTest::newRow("first login, no fingerprint") << std::optional<QString>() << QString() << base;
        QTest::newRow("fingerprint") << std::optional<QString>() << QStringLiteral("fp-1")
                                     << QStringList{"code", "deviceName", "email", "fingerprint"};
        QTest::newRow("device id") << std::optional<QString>(QStringLiteral("device-9")) << QString()
                                   << QStringList{"code", "deviceId", "deviceName", "email"};
        QTest::newRow("both") << std::optional<QString>(QStringLiteral("device-9")) << QStringLiteral("fp-1")
                              << QStringList{"code", "deviceId", "deviceName", "email", "fingerprint"};
        QTest::newRow("empty device id") << std::optional<QString>(QString()) << QString() << base;
    }
    void loginSendsOnlyTheKeysItHas() {
        QFETCH(std::optional<QString>, deviceId);
        QFETCH(QString, fingerprint);
        QFETCH(QStringList, keys);
        CloudFixture f;
        awaitTask(f.api->login(QStringLiteral("a@b.cn"), QStringLiteral("123456"), QStringLiteral("box (Linux)"),
                                    deviceId, fingerprint));
        // value(0) gives an empty request when none reached the login path, and the key comparison
        // then fails.
        const QJsonObject sent = f.service.requestsTo(QStringLiteral("/api/auth/login")).value(0).json();
        QCOMPARE(sent.keys(), keys);
        QCOMPARE(sent.value("email").toString(), QStringLiteral("a@b.cn"));
        QCOMPARE(sent.value("code").toString(), QStringLiteral("123456"));
        QCOMPARE(sent.value("deviceName").toString(), QStringLiteral("box (Linux)"));
        if (keys.contains("deviceId")) QCOMPARE(sent.value("deviceId").toString(), *deviceId);
        if (keys.contains("fingerprint")) QCOMPARE(sent.value("fingerprint").toString(), fingerprint);
    }

    // The body is expected back decoded: parsed JSON when it parses, the text as a string
    // otherwise, and a null QJsonValue when empty. The 302 row names no status class.
    void badResponsesCarryStatusAndBody_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QJsonValue>("decoded");
        QTest::addColumn<QString>("statusClass");
        QTest::newRow("400 object") << 400 << QByteArray(R"({"error":"参数错误"})")
                                    << QJsonValue(QJsonObject{{"error", "参数错误"}}) << "Client error";
        QTest::newRow("401") << 401 << QByteArray(R"({"code":"TOKEN_EXPIRED"})")
                             << QJsonValue(QJsonObject{{"code", "TOKEN_EXPIRED"}}) << "Client error";
        QTest::newRow("404 text") << 404 << QByteArray("no such thing") << QJsonValue("no such thing") << "Client error";
        QTest::newRow("500 array") << 500 << QByteArray("[1,2]") << QJsonValue(QJsonArray{1, 2}) << "Server error";
        QTest::newRow("503 empty") << 503 << QByteArray() << QJsonValue() << "Server error";
        QTest::newRow("302 not followed") << 302 << QByteArray() << QJsonValue() << "";
    }
    void badResponsesCarryStatusAndBody() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QJsonValue, decoded);
        QFETCH(QString, statusClass);
        CloudFixture f;
        FakeResponse r = FakeResponse::text(status, body);
        // Every row carries a Location header pointing at a real path, so a client that followed
        // redirects would show a second request.
        r.headers.append({"Location", f.service.baseUrl().toString().toUtf8() + "/api/user/profile"});
        f.service.once("GET", "/api/user/devices/4001", r);

        const HttpError e = expectHttpError(f.api->get(QStringLiteral("/api/user/devices/4001")));
        QCOMPARE(e.kind(), HttpError::Kind::BadResponse);
        QCOMPARE(e.statusCode(), status);
        QCOMPARE(e.body(), decoded);
        QVERIFY(e.description().startsWith(QStringLiteral("[bad response] ")));
        QVERIFY(e.description().contains(QString::number(status)));
        if (!statusClass.isEmpty()) QVERIFY(e.description().contains(statusClass));
        // The path ends in "4001", which no status number here contains, so finding it would mean
        // the path leaked into the description.
        QVERIFY2(!e.description().contains(QStringLiteral("4001")), "the path stays out of the description");
        QCOMPARE(f.service.requests.size(), 1);   // a redirect is never followed
    }

    void connectionRefusedNamesTheReason() {
        AppFixture app;
        app.start();
        QTcpServer probe;
        // Listening on port 0 picks a free port. Closing the server right away leaves nothing
        // listening there, so the connection is refused.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        ApiClient api(*app.storage);
        api.init(ApiClient::Options{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), CloudFixture::quick()});
        const HttpError e = expectHttpError(api.get(QStringLiteral("/api/user/profile")));
        QCOMPARE(e.kind(), HttpError::Kind::ConnectionError);
        QVERIFY2(e.description().startsWith(QStringLiteral("[connection error] SocketException: ")), e.what());
        QVERIFY2(e.description().contains(QStringLiteral("Connection refused")), e.what());
        // The user-facing message shown for connection errors.
        QCOMPARE(friendlyError(e), QStringLiteral("无法连接到服务器，请检查网络设置"));
    }

    // A server whose certificate nothing vouches for is refused: verification stays on.
    void untrustedCertificateIsRefused() {
        QTemporaryDir dir;
        const QString key = dir.filePath(QStringLiteral("key.pem")), cert = dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                                  "-days", "1", "-subj", "/CN=127.0.0.1"});
        if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) QSKIP("openssl is needed to make a test certificate");
        QFile keyFile(key), certFile(cert);
        QVERIFY(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        tls.setLocalCertificate(QSslCertificate(certFile.readAll()));
        QSslServer server;
        server.setSslConfiguration(tls);
        // No authority the client trusts signed this certificate, so the TLS handshake must fail
        // with BadCertificate rather than go on.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));

        AppFixture app;
        app.start();
        ApiClient api(*app.storage);
        api.init(ApiClient::Options{QUrl(QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort())), CloudFixture::quick()});
        const HttpError e = expectHttpError(api.get(QStringLiteral("/api/user/profile")));
        QCOMPARE(e.kind(), HttpError::Kind::BadCertificate);
        QVERIFY(e.description().startsWith(QStringLiteral("[bad certificate] ")));
        QCOMPARE(friendlyError(e), QStringLiteral("网络异常，请检查网络后重试"));
    }

    // A listener whose accept queue is full drops new connection attempts, so the
    // connection never stands and the connect limit ends the wait.
    void connectionThatNeverStandsIsAConnectionTimeout() {
        AppFixture app;
        app.start();
        QTcpServer full;
        // A backlog of 0 plus paused accepting leaves the accept queue as small as the system
        // allows.
        full.setListenBacklogSize(0);
        QVERIFY(full.listen(QHostAddress::LocalHost, 0));
        full.pauseAccepting();
        std::vector<std::unique_ptr<QTcpSocket>> fillers;
        // Connects up to four sockets, 100 ms each, and stops at the first that does not connect:
        // the queue is then full. The sockets stay alive in fillers so they keep holding their
        // slots.
        for (int i = 0; i < 4; ++i) {
            auto s = std::make_unique<QTcpSocket>();
            s->connectToHost(QHostAddress::LocalHost, full.serverPort());
            const bool connected = s->waitForConnected(100);
            fillers.push_back(std::move(s));
            if (!connected) break;
        }
        ApiClient api(*app.storage);
        // HttpTimeouts takes the connect limit first and the receive limit second; the 150 ms
        // connect limit must fire long before the 2000 ms receive limit.
        api.init(ApiClient::Options{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(full.serverPort())), HttpTimeouts{150ms, 2000ms}});
        const HttpError e = expectHttpError(api.get(QStringLiteral("/api/user/profile")));
        QCOMPARE(e.kind(), HttpError::Kind::ConnectionTimeout);
        QVERIFY(e.description().startsWith(QStringLiteral("[connection timeout] ")));
        QCOMPARE(friendlyError(e), QStringLiteral("网络连接超时，请检查网络后重试"));
    }

    // "no answer" hangs before any response, while "body stalls" sends headers and 8 bytes and
    // then waits 5 s; either must hit the receive limit.
    void silentServerIsAReceiveTimeout_data() {
        QTest::addColumn<bool>("afterHeaders");
        QTest::newRow("no answer") << false;
        QTest::newRow("body stalls") << true;
    }
    void silentServerIsAReceiveTimeout() {
        QFETCH(bool, afterHeaders);
        CloudFixture f;
        // The fixture's client is set up again with a 100 ms receive limit and a connect limit
        // high enough never to fire.
        f.api->init(ApiClient::Options{f.service.baseUrl(), HttpTimeouts{2000ms, 100ms}});
        FakeResponse r = FakeResponse::bytes(QByteArray(64, 'x'));
        if (afterHeaders) {
            r.chunkSize = 8;
            r.chunkDelayMs = 5000;   // the second piece never comes in time
        } else {
            r.hang = true;
        }
        f.service.on("GET", "/api/download", r);
        // Empty query and no progress callback: only the timeout matters here.
        const HttpError e = expectHttpError(f.api->getBytes(QStringLiteral("/api/download"), {}, {}));
        QCOMPARE(e.kind(), HttpError::Kind::ReceiveTimeout);
        QVERIFY(e.description().startsWith(QStringLiteral("[receive timeout] ")));
        QVERIFY(e.description().contains(QStringLiteral("TimeoutException")));
    }

    // The receive limit applies between pieces, not to the whole answer.
    void steadyAnswerOutlastsTheReceiveLimit() {
        CloudFixture f;
        // 12 pieces 30 ms apart take about 360 ms in total, more than the 250 ms limit, yet no gap
        // comes near it, so the download must succeed.
        f.api->init(ApiClient::Options{f.service.baseUrl(), HttpTimeouts{2000ms, 250ms}});
        FakeResponse r = FakeResponse::bytes(patterned(120));
        r.chunkSize = 10;
        r.chunkDelayMs = 30;   // 12 pieces: longer than the limit in total
        f.service.on("GET", "/api/download", r);
        QCOMPARE(awaitTask(f.api->getBytes(QStringLiteral("/api/download"), {}, {})), patterned(120));
    }

    void queryValuesAreEncoded() {
        CloudFixture f;
        const QString value = QStringLiteral("c++ & d=e/ü?");
        // The value holds '+', '&', '=', '/', '?' and a non-ASCII letter; each must arrive decoded
        // back to exactly this string.
        awaitTask(f.api->get(QStringLiteral("/api/asr-query"), {{QStringLiteral("taskId"), value}}));
        const FakeRequest r = f.service.requests.value(0);
        QCOMPARE(r.queryValue(QStringLiteral("taskId")), value);
        QVERIFY2(r.target.contains("c%2B%2B"), r.target.constData());   // a bare "+" would read as a space
    }

    // Only a 200 with a body counts as file info. An empty 200, a 204 and a 404 give no value,
    // while a 500 throws, as the next test shows.
    void fileInfo_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("present");
        QTest::newRow("200 object") << 200 << QByteArray(R"({"fileSize":14,"md5":"abc"})") << true;
        QTest::newRow("200 empty") << 200 << QByteArray() << false;
        QTest::newRow("204") << 204 << QByteArray() << false;
        QTest::newRow("404") << 404 << QByteArray(R"({"error":"not found"})") << false;
    }
    void fileInfo() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, present);
        CloudFixture f;
        f.service.once("GET", "/api/file/info", FakeResponse::text(status, body));
        const auto info = awaitTask(f.api->getFileInfo(QStringLiteral("audio/u/a b.mp3")));
        QCOMPARE(info.has_value(), present);
        if (present) QCOMPARE(info->value("fileSize").toInt(), 14);
        // The key, with its space and slashes, must reach the service as the objectKey query value
        // unchanged.
        QCOMPARE(f.service.requests.value(0).queryValue(QStringLiteral("objectKey")), QStringLiteral("audio/u/a b.mp3"));
    }

    void fileInfoServerErrorPropagates() {
        CloudFixture f;
        f.service.once("GET", "/api/file/info", FakeResponse::json(500, QJsonObject{{"error", "boom"}}));
        const HttpError e = expectHttpError(f.api->getFileInfo(QStringLiteral("k")));
        QCOMPARE(e.statusCode(), 500);
    }

    // The filename in the file part's header must keep UTF-8 as is, but a quote or a CR/LF is
    // percent-encoded so it cannot end the header line or add a header.
    void uploadWritesTextPartsFirstAndReportsProgress_data() {
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QByteArray>("sentFilename");
        QTest::newRow("plain") << QStringLiteral("lesson 1.mp3") << QByteArray("lesson 1.mp3");
        QTest::newRow("chinese") << QStringLiteral("第一课.mp3") << QStringLiteral("第一课.mp3").toUtf8();
        QTest::newRow("quote and line break") << QStringLiteral("a\"b\r\nX-Evil: 1.mp3") << QByteArray("a%22b%0D%0AX-Evil: 1.mp3");
    }
    void uploadWritesTextPartsFirstAndReportsProgress() {
        QFETCH(QString, filename);
        QFETCH(QByteArray, sentFilename);
        CloudFixture f;
        QTemporaryDir dir;
        const QByteArray content = patterned(300 * 1024);
        const QString path = writeTempFile(dir, QStringLiteral("upload.bin"), content);
        QList<QPair<qint64, qint64>> progress;
        // The callback records every (sent, total) pair the upload reports.
        awaitTask(f.api->uploadFile({{QStringLiteral("enableAsr"), QStringLiteral("false")},
                                          {QStringLiteral("folderId"), QStringLiteral("folder-7")}},
                                         filename, path, [&](qint64 sent, qint64 total) { progress.append({sent, total}); }));

        const FakeRequest r = f.service.requestsTo(QStringLiteral("/api/upload")).value(0);
        const auto parts = r.multipart();
        QStringList names;
        for (const auto &p : parts) names << QString::fromUtf8(p.name);
        // Order of parts: the filename text part first, then the extra fields in the order given,
        // then the file last.
        QCOMPARE(names, (QStringList{"filename", "enableAsr", "folderId", "file"}));
        // The filename text part carries the raw name, unlike the escaped name in the file part's
        // header.
        QCOMPARE(parts[0].body, filename.toUtf8());
        QCOMPARE(parts[2].body, QByteArray("folder-7"));
        QCOMPARE(parts[3].filename, sentFilename);
        QCOMPARE(parts[3].body, content);

        QVERIFY(!progress.isEmpty());
        const qint64 bodySize = r.body.size();
        // Every report must give the full request body (the multipart framing included) as the
        // total. The sent counts never decrease and end at that total.
        for (qsizetype i = 0; i < progress.size(); ++i) {
            QCOMPARE(progress[i].second, bodySize);
            if (i > 0) QVERIFY(progress[i].first >= progress[i - 1].first);
        }
        QCOMPARE(progress.last().first, bodySize);
    }

    // Rows with and without an announced Content-Length.
    void downloadReportsProgress_data() {
        QTest::addColumn<bool>("announced");
        QTest::newRow("announced length") << true;
        QTest::newRow("unknown length") << false;
    }
    void downloadReportsProgress() {
        QFETCH(bool, announced);
        CloudFixture f;
        const QByteArray content = patterned(40 * 1024);
        FakeResponse r = FakeResponse::bytes(content);
        r.announceLength = announced;
        r.chunkSize = 4 * 1024;
        r.chunkDelayMs = 20;   // ~200 ms in all: Qt reports download progress at most every 100 ms
        f.service.on("GET", "/api/download", r);
        QList<QPair<qint64, qint64>> progress;
        const QByteArray got = awaitTask(f.api->getBytes(QStringLiteral("/api/download"), {{"objectKey", "k"}},
                                                              [&](qint64 n, qint64 total) { progress.append({n, total}); }));
        QCOMPARE(got, content);
        QVERIFY2(progress.size() > 1, "an intermediate report");
        QCOMPARE(progress.last().first, qint64(content.size()));
        // With a known length, every total equals the file size. Without one, the total stays at
        // or below zero until the last report.
        for (const auto &[n, total] : std::as_const(progress)) {
            QVERIFY(n <= content.size());
            // Unknown: no total until the end, when Qt reports what arrived as the total.
            if (announced) QCOMPARE(total, qint64(content.size()));
            else if (n < content.size()) QVERIFY2(total <= 0, qPrintable(QString::number(total)));
        }
    }

    void resetConnectionUsesAFreshConnection() {
        CloudFixture f;
        awaitTask(f.api->get(QStringLiteral("/api/user/devices")));
        FakeResponse slow = FakeResponse::json(QJsonObject{{"devices", QJsonArray()}});
        slow.delayMs = 50;
        f.service.once("GET", "/api/user/devices", slow);
        // Left pending across the reset; its answer is delayed 50 ms.
        auto inFlight = f.api->get(QStringLiteral("/api/user/devices"));
        f.api->resetConnection();
        awaitTask(f.api->get(QStringLiteral("/api/file/info"), {{QStringLiteral("objectKey"), QStringLiteral("k")}}));
        const ApiResponse late = awaitTask(std::move(inFlight));   // finishes on the old connection
        QCOMPARE(late.statusCode, 200);

        const auto &rs = f.service.requests;
        // Exactly three requests: the one before, the in-flight one, and the one after the reset.
        QCOMPARE(rs.size(), 3);
        // The request after the reset opens a connection of its own. The two late requests may
        // reach the service in either order, and whether the first two shared a connection is
        // Qt's choice (under load it may open a second one already).
        const auto afterReset = std::find_if(rs.cbegin(), rs.cend(), [](const auto &r) { return r.path == "/api/file/info"; });
        QVERIFY(afterReset != rs.cend());
        // Only the request after the reset is checked: its connection id must differ from both of
        // the others.
        for (const auto &r : rs)
            if (&r != &*afterReset) QVERIFY(r.connectionId != afterReset->connectionId);
    }

    // HTTPS is accepted anywhere, plain HTTP only for loopback addresses and localhost. Host names
    // that merely begin like them, other schemes and an empty URL are refused.
    void baseUrlPolicy_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https remote") << "https://api.quorvel.example" << true;
        QTest::newRow("https with path") << "https://example.org/quorvel/" << true;
        QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:8080" << true;
        QTest::newRow("http 127.0.0.2") << "http://127.0.0.2" << true;
        QTest::newRow("http localhost") << "http://localhost:3000" << true;
        QTest::newRow("http ::1") << "http://[::1]:3000" << true;
        QTest::newRow("http remote") << "http://api.quorvel.example" << false;
        QTest::newRow("http LAN") << "http://192.168.1.10" << false;
        QTest::newRow("loopback-looking name") << "http://127.0.0.1.nip.io" << false;
        QTest::newRow("localhost-looking name") << "http://localhost.example.com" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1" << false;
        QTest::newRow("empty") << "" << false;
    }
    void baseUrlPolicy() {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        // refusal gives a reason when the URL is refused and nothing when it is accepted.
        QCOMPARE(!ServiceUrl::refusal(QUrl(url)).has_value(), accepted);
    }

    void plainHttpRemoteIsRefusedBeforeAnyRequest() {
        AppFixture app;
        app.start();
        ApiClient api(*app.storage);
        try {
            api.init(ApiClient::Options{QUrl(QStringLiteral("http://api.quorvel.example")), {}});
            QFAIL("a plain-HTTP remote address was accepted");
        } catch (const UserError &e) {
            QVERIFY(e.message().contains(QStringLiteral("HTTPS")));
            QVERIFY(e.message().contains(QStringLiteral("api.quorvel.example")));
        }
        // A refused init leaves the client uninitialised; a request then falls back to the address
        // set in QUORVEL_API_BASE_URL and hits the same refusal.
        QVERIFY(!api.isInitialized());
        // Not initialised: a request tries the configured address and is refused the same way.
        qputenv("QUORVEL_API_BASE_URL", "http://api.quorvel.example");
        QVERIFY_THROWS_EXCEPTION(UserError, awaitTask(api.get(QStringLiteral("/api/user/profile"))));
        // Unset so that later tests see the built-in address.
        qunsetenv("QUORVEL_API_BASE_URL");
    }

    void runTimeOverrideOfTheBaseUrl() {
        qputenv("QUORVEL_API_BASE_URL", "http://127.0.0.1:9");
        QCOMPARE(ServiceUrl::configured(), QUrl(QStringLiteral("http://127.0.0.1:9")));
        qunsetenv("QUORVEL_API_BASE_URL");
        // Without the environment variable, the configured address is the compile-time
        // QUORVEL_API_BASE_URL.
        QCOMPARE(ServiceUrl::configured(), QUrl(QStringLiteral(QUORVEL_API_BASE_URL)));
    }

    void baseUrlPathIsKept() {
        const QUrl url = ServiceUrl::join(QUrl(QStringLiteral("https://h.example/v1/")), QStringLiteral("/api/download"),
                                          {{QStringLiteral("objectKey"), QStringLiteral("a/b")}});
        // The base path "/v1/" comes before the request path, and a '/' inside a query value
        // survives the round trip.
        QCOMPARE(url.path(), QStringLiteral("/v1/api/download"));
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("objectKey"), QUrl::FullyDecoded), QStringLiteral("a/b"));
    }
};

// Starts a QCoreApplication and runs every private slot. The moc include is needed because the
// Q_OBJECT class lives in this .cpp file.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
