// The service's API as clients see it: sign-in codes and tokens, devices, files, recognition,
// the dictionary and sync; that one user never reaches another's data; and that bad input is
// refused with a clear code and changes nothing. Runs on SQLite, and on PostgreSQL when
// QUORVEL_TEST_DATABASE=postgresql.
#include "api_client.h"
#include "dictionary_store.h"
#include "server_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QTcpSocket>
#include <QScopeGuard>
#include <QTest>

#include <atomic>

using namespace qserver;

namespace {

// Recognises every file as two fixed sentences, or fails for files holding "broken".
class FixedRecognizer : public Recognizer {
public:
    // Reads the stored file whole. Bytes containing broken throw, which ends the recognition task
    // with a failure; any other file yields two sentences with start and end times in
    // milliseconds.
    std::vector<RecognizedSentence> recognize(const std::filesystem::path &audio) override {
        QFile f(QString::fromStdString(audio.string()));
        f.open(QIODevice::ReadOnly);
        if (f.readAll().contains("broken")) throw std::runtime_error("cannot decode");
        return {{"Hello there.", 0, 1200}, {"How are you?", 1500, 2600}};
    }
};

// One folder record for sync pushes; only id, name, updatedAt and the deletion flag vary between
// records.
QJsonObject folder(const QString &id, const QString &name, const QString &updatedAt, bool deleted = false) {
    return QJsonObject{{"id", id}, {"name", name}, {"sortOrder", 0}, {"createdAt", "2026-01-01T00:00:00.000Z"},
                       {"updatedAt", updatedAt}, {"isDeleted", deleted}};
}

// Copies at most n items starting at from and stops at the end of a, so slice(a, 100, 40) on 120
// items gives 20.
QJsonArray slice(const QJsonArray &a, int from, int n) {
    QJsonArray out;
    for (int i = from; i < from + n && i < a.size(); ++i) out.append(a[i]);
    return out;
}

// A null since pulls from the beginning; a timestamp string pulls only records changed after it.
QJsonObject pullBody(const QString &table, const QJsonValue &since, int offset = 0, int limit = 50) {
    return QJsonObject{{"table", table}, {"lastSyncAt", since}, {"offset", offset}, {"limit", limit}};
}

} // namespace

class TestServerApi : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerFixture> m_server;

    // Signs `email` in on a new device; the caller carries the token.
    std::unique_ptr<ApiCaller> signIn(const QString &email, const QString &deviceName = QStringLiteral("desk (Linux)"),
                                      QString *deviceId = nullptr, const QString &reuseDevice = QString()) {
        // Each sign-in gets its own connection, so each caller carries one device's token.
        auto api = std::make_unique<ApiCaller>(m_server->port());
        const ApiReply sent = api->post("/api/auth/send-code", {{"email", email}});
        if (sent.status != 200) qWarning() << "send-code" << sent.status << QString::fromStdString(sent.body);
        // The code is looked up under the lower-cased address, which is how the tests see the
        // server hand codes to sendCode.
        QJsonObject login{{"email", email}, {"code", m_server->codeFor(email.toLower())}, {"deviceName", deviceName}};
        if (!reuseDevice.isEmpty()) login.insert("deviceId", reuseDevice);
        const ApiReply r = api->post("/api/auth/login", login);
        // Failures are only logged; a test notices them through an empty token or a later failing
        // call.
        if (r.status != 200) qWarning() << "login" << r.status << QString::fromStdString(r.body);
        api->token = r.json().value("token").toString();
        if (deviceId) *deviceId = r.json().value("deviceId").toString();
        // Each address may ask for one code a minute: forget this one's, so a test can sign in again.
        QSqlDatabase c = m_server->db->connection();
        Database::exec(c, "DELETE FROM rate_events");
        return api;
    }

    qint64 count(const QString &table) {
        QSqlDatabase c = m_server->db->connection();
        QSqlQuery q = Database::exec(c, "SELECT COUNT(*) FROM " + table);
        // Returns -1 when the query yields no row.
        return q.next() ? q.value(0).toLongLong() : -1;
    }

private slots:
    void init() {
        // Every test function gets a fresh server and so a fresh database; cleanup drops both.
        m_server = std::make_unique<ServerFixture>();
        QString why;
        if (!m_server->start(&why, [](ServerConfig &c) {
                // Allows three devices per user, a limit tokensAndDevices reaches, and uses the
                // fixed recognizer.
                c.maxDevices = 3;
                c.makeRecognizer = [] { return std::make_unique<FixedRecognizer>(); };
            })) {
            // Skips rather than fails when PostgreSQL was asked for but is not installed.
            if (ServerFixture::backendMissing()) QSKIP(qPrintable(why));
            QFAIL(qPrintable(why));
        }
    }
    void cleanup() { m_server.reset(); }

    void signInWithCodeGivesProfileAndDevice() {
        ApiCaller api(m_server->port());
        // The address is sent in mixed case, and the code is then found under the lower-case form,
        // which the logins below use.
        QCOMPARE(api.post("/api/auth/send-code", {{"email", "Learner@Example.com"}}).status, 200);
        const QString code = m_server->codeFor("learner@example.com");
        QCOMPARE(code.size(), 6);
        // Any six-digit string other than the real code.
        const QString wrong = code == "000000" ? "000001" : "000000";
        const ApiReply bad = api.post("/api/auth/login", {{"email", "learner@example.com"}, {"code", wrong}, {"deviceName", "a"}});
        QCOMPARE(bad.status, 400);
        QCOMPARE(bad.code(), "CODE_INVALID");
        QVERIFY(!bad.json().value("error").toString().isEmpty());

        const ApiReply ok = api.post("/api/auth/login", {{"email", "learner@example.com"}, {"code", code}, {"deviceName", "desk (Linux)"},
                                                          {"fingerprint", "fp-1"}});
        QCOMPARE(ok.status, 200);
        const QJsonObject login = ok.json();
        QCOMPARE(login.value("token").toString().size(), 43);   // 256 bits, base64url
        api.token = login.value("token").toString();
        const QJsonObject profile = api.get("/api/user/profile").json();
        QCOMPARE(profile.value("email").toString(), "learner@example.com");
        QCOMPARE(profile.value("userId").toString(), login.value("userId").toString());
        QVERIFY(QDateTime::fromString(profile.value("createdAt").toString(), Qt::ISODateWithMs).isValid());
        const QJsonArray devices = api.get("/api/user/devices").json().value("devices").toArray();
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices[0].toObject().value("deviceName").toString(), "desk (Linux)");
        QCOMPARE(devices[0].toObject().value("isCurrent").toBool(), true);
        QCOMPARE(devices[0].toObject().value("id").toString(), login.value("deviceId").toString());
        // The token is only stored as a digest; the code is gone once used.
        QSqlDatabase c = m_server->db->connection();
        // Looks for the raw token in token_hash; zero rows shows the column holds something other
        // than the token.
        QSqlQuery q = Database::exec(c, "SELECT COUNT(*) FROM devices WHERE token_hash = ?", {api.token});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QCOMPARE(count("login_codes"), 0);
        // Reusing a code after a successful login reports CODE_EXPIRED, the same code codeLimits
        // sees for an address with no code.
        QCOMPARE(api.post("/api/auth/login", {{"email", "learner@example.com"}, {"code", code}, {"deviceName", "a"}}).code(), "CODE_EXPIRED");
    }

    void codeLimits() {
        ApiCaller api(m_server->port());
        QCOMPARE(api.post("/api/auth/send-code", {{"email", "a@example.com"}}).status, 200);
        // A second code within the minute is refused and the first stays valid.
        const ApiReply again = api.post("/api/auth/send-code", {{"email", "a@example.com"}});
        // A second request within the minute gets 429, because here nothing clears rate_events the
        // way signIn does.
        QCOMPARE(again.status, 429);
        const QString code = m_server->codeFor("a@example.com");
        const QString wrong = code == "000000" ? "000001" : "000000";
        // Each of the first four wrong tries reports CODE_INVALID.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(api.post("/api/auth/login", {{"email", "a@example.com"}, {"code", wrong}, {"deviceName", "a"}}).code(), "CODE_INVALID");
        // The fifth wrong try uses the code up: even the right one fails afterwards.
        QCOMPARE(api.post("/api/auth/login", {{"email", "a@example.com"}, {"code", wrong}, {"deviceName", "a"}}).code(), "CODE_ATTEMPTS_EXCEEDED");
        // After the fifth wrong try, the real code is refused too, and no device row was created.
        QCOMPARE(api.post("/api/auth/login", {{"email", "a@example.com"}, {"code", code}, {"deviceName", "a"}}).status, 400);
        QCOMPARE(count("devices"), 0);

        // An expired code, and a code of another address, do not sign in.
        QSqlDatabase c = m_server->db->connection();
        Database::exec(c, "DELETE FROM rate_events");
        QCOMPARE(api.post("/api/auth/send-code", {{"email", "b@example.com"}}).status, 200);
        QCOMPARE(api.post("/api/auth/login", {{"email", "c@example.com"}, {"code", m_server->codeFor("b@example.com")}, {"deviceName", "a"}}).code(),
                 "CODE_EXPIRED");
        // Forces b's code past its expiry.
        Database::exec(c, "UPDATE login_codes SET expires_at = 0");
        QCOMPARE(api.post("/api/auth/login", {{"email", "b@example.com"}, {"code", m_server->codeFor("b@example.com")}, {"deviceName", "a"}}).code(),
                 "CODE_EXPIRED");
        QCOMPARE(count("devices"), 0);
    }

    void tokensAndDevices() {
        QString firstDevice, secondDevice;
        // Two sign-ins of one user make two devices.
        auto first = signIn("a@example.com", "one", &firstDevice);
        auto second = signIn("a@example.com", "two", &secondDevice);
        QCOMPARE(first->get("/api/user/devices").json().value("devices").toArray().size(), 2);

        // Signing in again with the stored device id keeps the device and ends its old token.
        QString again;
        // Passing firstDevice as deviceId reuses that device instead of adding one.
        auto firstAgain = signIn("a@example.com", "one", &again, firstDevice);
        QCOMPARE(again, firstDevice);
        // first still holds the token issued before the re-login.
        QCOMPARE(first->get("/api/user/profile").code(), "TOKEN_EXPIRED");
        QCOMPARE(firstAgain->get("/api/user/devices").json().value("devices").toArray().size(), 2);

        // Removing a device ends its token at once, and says so.
        QCOMPARE(firstAgain->del("/api/user/devices/" + secondDevice.toStdString()).status, 200);
        const ApiReply revoked = second->get("/api/user/devices");
        QCOMPARE(revoked.status, 401);
        QCOMPARE(revoked.code(), "DEVICE_REVOKED");
        // Deleting the same device a second time finds nothing.
        QCOMPARE(firstAgain->del("/api/user/devices/" + secondDevice.toStdString()).status, 404);

        ApiCaller nobody(m_server->port());
        nobody.token = "not-a-token";
        // An unknown token reads as expired, while no token at all gives a plain 401.
        QCOMPARE(nobody.get("/api/user/profile").code(), "TOKEN_EXPIRED");
        nobody.token.clear();
        QCOMPARE(nobody.post("/api/sync/pull", pullBody("folders", QJsonValue())).status, 401);

        // The device limit (three here) names its code; the code stays valid for later.
        signIn("a@example.com", "three");
        signIn("a@example.com", "four");
        // Done by hand rather than through signIn so the refused login can be inspected; the
        // previous signIn already cleared the send limit.
        ApiCaller fifth(m_server->port());
        fifth.post("/api/auth/send-code", {{"email", "a@example.com"}});
        const ApiReply limit = fifth.post("/api/auth/login", {{"email", "a@example.com"}, {"code", m_server->codeFor("a@example.com")}, {"deviceName", "five"}});
        QCOMPARE(limit.status, 403);
        QCOMPARE(limit.code(), "DEVICE_LIMIT_REACHED");
        // The refused login added no device row.
        QCOMPARE(count("devices"), 3);
    }

    void oneUserNeverReachesAnother() {
        QString deviceA;
        auto a = signIn("a@example.com", "a", &deviceA);
        auto b = signIn("b@example.com", "b");
        // A's upload, folder and recognition task give B three kinds of A's resources to try.
        const QString key = a->upload("talk.mp3", "ID3 audio of A").json().value("objectKey").toString();
        QVERIFY(!key.isEmpty());
        QCOMPARE(a->post("/api/sync/push", {{"table", "folders"}, {"records", QJsonArray{folder("f1", "A's", "2026-01-01T00:00:00.000Z")}}}).status, 200);
        const QString task = a->post("/api/asr-trigger", {{"objectKey", key}}).json().value("taskId").toString();
        QVERIFY(!task.isEmpty());

        // Each of A's resources answers B with 404, the same status an unknown key gets, and B
        // cannot remove A's device either.
        QCOMPARE(b->get("/api/download", {{"objectKey", key.toStdString()}}).status, 404);
        QCOMPARE(b->get("/api/file/info", {{"objectKey", key.toStdString()}}).status, 404);
        QCOMPARE(b->post("/api/asr-trigger", {{"objectKey", key}}).status, 404);
        QCOMPARE(b->get("/api/asr-query", {{"taskId", task.toStdString()}}).status, 404);
        QCOMPARE(b->del("/api/user/devices/" + deviceA.toStdString()).status, 404);
        // B sees only its own device and none of A's folders.
        QCOMPARE(b->get("/api/user/devices").json().value("devices").toArray().size(), 1);
        QCOMPARE(b->post("/api/sync/pull", pullBody("folders", QJsonValue())).json().value("records").toArray().size(), 0);
        // B's record under the same key is B's own; A's stays as it was.
        QCOMPARE(b->post("/api/sync/push", {{"table", "folders"}, {"records", QJsonArray{folder("f1", "B's", "2026-06-01T00:00:00.000Z", true)}}}).status, 200);
        const QJsonArray aFolders = a->post("/api/sync/pull", pullBody("folders", QJsonValue())).json().value("records").toArray();
        QCOMPARE(aFolders.size(), 1);
        QCOMPARE(aFolders[0].toObject().value("name").toString(), "A's");
        QCOMPARE(aFolders[0].toObject().value("isDeleted").toBool(), false);
        QCOMPARE(a->get("/api/user/devices").json().value("devices").toArray().size(), 1);
        // A's file still downloads with its own bytes.
        QCOMPARE(a->get("/api/download", {{"objectKey", key.toStdString()}}).body, std::string("ID3 audio of A"));
    }

    void badInputChangesNothing_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // Each row posts a raw body as a signed-in user and expects a status and error code; the
        // test then checks that no sync record, login code or recognition task was added.
        QTest::newRow("send-code not JSON") << "/api/auth/send-code" << QByteArray("{email:") << 400 << "BAD_REQUEST";
        // An address with an embedded line break is refused as INVALID_EMAIL.
        QTest::newRow("send-code header injection") << "/api/auth/send-code" << QByteArray("{\"email\":\"a@example.com\\r\\nBcc: x@evil.example\"}") << 400 << "INVALID_EMAIL";
        QTest::newRow("login array") << "/api/auth/login" << QByteArray("[1,2]") << 400 << "BAD_REQUEST";
        QTest::newRow("push not JSON") << "/api/sync/push" << QByteArray("\x01\x02") << 400 << "BAD_REQUEST";
        QTest::newRow("push unknown table") << "/api/sync/push" << QByteArray("{\"table\":\"users\",\"records\":[]}") << 400 << "UNKNOWN_TABLE";
        // The first record is valid, yet the whole push is refused and sync_records stays
        // unchanged, so a batch is taken all or nothing.
        QTest::newRow("push record without key, after a good one")
            << "/api/sync/push" << QByteArray("{\"table\":\"folders\",\"records\":[{\"id\":\"ok\",\"updatedAt\":\"2026-01-01T00:00:00.000Z\"},{\"name\":\"no id\"}]}") << 400 << "BAD_RECORD";
        QTest::newRow("push records not an array") << "/api/sync/push" << QByteArray("{\"table\":\"folders\",\"records\":{\"id\":\"x\"}}") << 400 << "BAD_REQUEST";
        QTest::newRow("pull bad time") << "/api/sync/pull" << QByteArray("{\"table\":\"folders\",\"lastSyncAt\":\"yesterday\",\"offset\":0,\"limit\":50}") << 400 << "BAD_REQUEST";
        // A negative offset is refused rather than clamped.
        QTest::newRow("pull negative offset") << "/api/sync/pull" << QByteArray("{\"table\":\"folders\",\"lastSyncAt\":null,\"offset\":-50,\"limit\":50}") << 400 << "BAD_REQUEST";
        // A key shaped like a path gets 404, like any unknown key.
        QTest::newRow("trigger unknown key") << "/api/asr-trigger" << QByteArray("{\"objectKey\":\"../../etc/passwd\"}") << 404 << "NOT_FOUND";
    }
    void badInputChangesNothing() {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        auto api = signIn("a@example.com");
        // Counted after signIn, so its login code and device do not upset the comparison.
        const qint64 records = count("sync_records"), codes = count("login_codes"), tasks = count("asr_tasks");
        const ApiReply r = api->postRaw(path.toStdString(), body.toStdString());
        QCOMPARE(r.status, status);
        QCOMPARE(r.code(), code);
        // Each refusal carries a readable error message alongside its code.
        QVERIFY(!r.json().value("error").toString().isEmpty());
        QCOMPARE(count("sync_records"), records);
        QCOMPARE(count("login_codes"), codes);
        QCOMPARE(count("asr_tasks"), tasks);
    }

    void uploadsAreStoredUnderGeneratedNames() {
        auto api = signIn("a@example.com");
        // Names with parent steps, an absolute path, backslashes, a 304-character name and
        // non-ASCII text.
        const QStringList hostile{"../../../etc/passwd", "/abs/olute.mp3", "..", "a\\..\\b.mp3", QString(300, 'x') + ".mp3", "名字.mp3"};
        QStringList keys;
        for (const QString &name : hostile) {
            const ApiReply r = api->upload(name.toStdString(), "ID3 " + name.toStdString());
            QCOMPARE(r.status, 200);
            const QString key = r.json().value("objectKey").toString();
            // No piece of the given name may appear in the key, and the file must still come back
            // byte for byte.
            QVERIFY2(!key.contains("..") && !key.contains("etc") && !key.contains("olute"), qPrintable(key));
            QCOMPARE(api->get("/api/download", {{"objectKey", key.toStdString()}}).body, "ID3 " + name.toStdString());
            keys << key;
        }
        // Six uploads must yield six distinct keys.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), hostile.size());
        // Nothing was written outside the files folder, and every name there is generated.
        QDirIterator it(m_server->dir.path() + "/files", QDir::Files, QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            // Every stored file under files is named by exactly 32 lowercase hex digits.
            QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(QFileInfo(it.next()).fileName()).hasMatch());
            ++files;
        }
        QCOMPARE(files, hostile.size());
        // The path the first name would have reached was not created.
        QVERIFY(!QFile::exists(m_server->dir.path() + "/../../etc/passwd.mp3"));

        // Over the limit: refused before anything is stored.
        const ApiReply big = api->upload("big.mp3", std::string(10 * 1024 * 1024 + 1, 'a'));
        QCOMPARE(big.status, 413);
        QCOMPARE(count("files"), hostile.size());
        // Exactly at the limit is taken.
        QCOMPARE(api->upload("max.mp3", std::string(10 * 1024 * 1024, 'a')).status, 200);
        QCOMPARE(api->upload("empty.mp3", "").status, 400);

        // A body cut off half-way stores nothing.
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", quint16(m_server->port()));
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray boundary = "XyZ";
        const QByteArray part = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"cut.mp3\"\r\n\r\n" + QByteArray(5000, 'c');
        socket.write("POST /api/upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + api->token.toUtf8() +
                     "\r\nContent-Type: multipart/form-data; boundary=" + boundary + "\r\nContent-Length: 100000\r\n\r\n" + part);
        socket.waitForBytesWritten(5000);
        socket.disconnectFromHost();
        // Gives the server time to notice the closed connection before the count is read.
        QTest::qWait(300);
        // Six uploads plus max.mp3; the cut-off upload added no row.
        QCOMPARE(count("files"), hostile.size() + 1);
    }

    void recognitionRunsAsATask() {
        auto api = signIn("a@example.com");
        const QString key = api->upload("talk.mp3", "ID3 speech").json().value("objectKey").toString();
        const QString task = api->post("/api/asr-trigger", {{"objectKey", key}}).json().value("taskId").toString();
        QVERIFY(!task.isEmpty());
        ApiReply r;
        // Polls for up to 10 seconds while the query answers 501, the status this test treats as
        // the task still running.
        QVERIFY(QTest::qWaitFor([&] {
            r = api->get("/api/asr-query", {{"taskId", task.toStdString()}});
            return r.status != 501;
        }, 10000));
        QCOMPARE(r.status, 200);
        const QJsonArray sentences = r.json().value("sentences").toArray();
        QCOMPARE(sentences.size(), 2);
        QCOMPARE(sentences[1].toObject().value("text").toString(), "How are you?");
        // Times come back in milliseconds, exactly as FixedRecognizer gave them.
        QCOMPARE(sentences[1].toObject().value("startTime").toDouble(), 1500.0);
        QCOMPARE(sentences[1].toObject().value("endTime").toDouble(), 2600.0);
        // One empty translation per sentence.
        QCOMPARE(r.json().value("translations").toArray(), QJsonArray({"", ""}));

        // A file the engine cannot read ends the task with a failure the client shows.
        const QString broken = api->upload("broken.mp3", "broken").json().value("objectKey").toString();
        const QString failing = api->post("/api/asr-trigger", {{"objectKey", broken}}).json().value("taskId").toString();
        QVERIFY(QTest::qWaitFor([&] {
            r = api->get("/api/asr-query", {{"taskId", failing.toStdString()}});
            return r.status != 501;
        }, 10000));
        // A failed task answers 422 with an error text that starts with the fixed prefix checked
        // next.
        QCOMPARE(r.status, 422);
        QVERIFY(r.json().value("error").toString().startsWith("语音识别失败"));
    }

    void dictionaryAndPronunciation() {
        // storeDictionary takes a producer that feeds entries into a sink; here it feeds a single
        // entry.
        storeDictionary(*m_server->db, [](const auto &sink) {
            DictEntry apple;
            apple.word = "apple";
            apple.phonetic = "ˈæpəl";
            apple.translation = "n. 苹果";
            apple.exchange = "s:apples";
            sink(apple);
        });
        ApiCaller anonymous(m_server->port());   // the dictionary client sends no token
        // The query for Apple finds the entry stored as apple.
        const ApiReply r = anonymous.get("/api/ecdict/query", {{"word", "Apple"}});
        QCOMPARE(r.status, 200);
        const QJsonObject e = r.json();
        // All 14 fields come back even when unset: collins defaults to 0 and definition is null.
        QCOMPARE(e.size(), 14);
        QCOMPARE(e.value("translation").toString(), "n. 苹果");
        QCOMPARE(e.value("collins").toInt(-1), 0);
        QVERIFY(e.value("definition").isNull());
        QCOMPARE(anonymous.get("/api/ecdict/query", {{"word", "zzzq"}}).status, 404);

        const ApiReply tts = anonymous.get("/api/ecdict/tts", {{"word", "apple"}});
        QCOMPARE(tts.status, 200);
        QCOMPARE(tts.body, std::string("ID3apple"));
        // Asking for the same word again returns identical bytes.
        QCOMPARE(anonymous.get("/api/ecdict/tts", {{"word", "apple"}}).body, std::string("ID3apple"));
        QCOMPARE(m_server->synthesized, 1);   // the second came from the cache
        // Words with shell or path characters are refused with 400, and the counter shows no
        // synthesis was attempted.
        QCOMPARE(anonymous.get("/api/ecdict/tts", {{"word", "a;rm -rf /"}}).status, 400);
        QCOMPARE(anonymous.get("/api/ecdict/tts", {{"word", "../x"}}).status, 400);
        QCOMPARE(m_server->synthesized, 1);
    }

    void syncMergesAndKeepsDeletions() {
        auto one = signIn("a@example.com", "one");
        auto two = signIn("a@example.com", "two");
        auto push = [](ApiCaller &api, const QString &table, const QJsonArray &records) {
            return api.post("/api/sync/push", {{"table", table}, {"records", records}}).status;
        };
        // f1 and f2 are both first written at 2026-01-02.
        QCOMPARE(push(*one, "folders", {folder("f1", "old", "2026-01-02T00:00:00.000Z"), folder("f2", "gone", "2026-01-02T00:00:00.000Z")}), 200);
        // An older edit loses; a deletion wins and is final.
        QCOMPARE(push(*two, "folders", {folder("f1", "older", "2026-01-01T00:00:00.000Z"), folder("f2", "gone", "2026-01-03T00:00:00.000Z", true)}), 200);
        // A later undelete of f2, dated 2026-02-01, still leaves it deleted.
        QCOMPARE(push(*one, "folders", {folder("f2", "back", "2026-02-01T00:00:00.000Z")}), 200);
        QJsonObject page = one->post("/api/sync/pull", pullBody("folders", QJsonValue())).json();
        QMap<QString, QJsonObject> byId;
        for (const QJsonValue &v : page.value("records").toArray()) byId[v.toObject().value("id").toString()] = v.toObject();
        QCOMPARE(byId.value("f1").value("name").toString(), "old");
        QCOMPARE(byId.value("f2").value("isDeleted").toBool(), true);
        // The page's maxUpdatedAt serves as the bookmark for the next pull.
        const QString bookmark = page.value("maxUpdatedAt").toString();
        QVERIFY(QDateTime::fromString(bookmark, Qt::ISODateWithMs).isValid());

        // Review progress only grows; the newer content wins.
        const QJsonObject s1{{"id", "s1"}, {"englishText", "first"}, {"interval", 7}, {"easeFactor", 2.6}, {"nextReview", "2026-03-10T00:00:00.000Z"},
                             {"updatedAt", "2026-03-01T00:00:00.000Z"}, {"isDeleted", false}};
        // s1b is a day newer, with new text, a lower interval and ease, and an earlier nextReview.
        QJsonObject s1b = s1;
        s1b["englishText"] = "edited";
        s1b["interval"] = 1;
        s1b["easeFactor"] = 2.5;
        s1b["nextReview"] = "2026-03-05T00:00:00.000Z";
        s1b["updatedAt"] = "2026-03-02T00:00:00.000Z";
        QCOMPARE(push(*one, "sentences", {s1}), 200);
        QCOMPARE(push(*two, "sentences", {s1b}), 200);
        // Expected merge: text and nextReview come from the newer record, while interval 7 and
        // ease 2.6 are the larger values of the two.
        const QJsonObject merged = two->post("/api/sync/pull", pullBody("sentences", QJsonValue())).json().value("records").toArray()[0].toObject();
        QCOMPARE(merged.value("englishText").toString(), "edited");
        QCOMPARE(merged.value("interval").toInt(), 7);
        QCOMPARE(merged.value("easeFactor").toDouble(), 2.6);
        QCOMPARE(merged.value("nextReview").toString(), "2026-03-05T00:00:00.000Z");

        // The tombstone stays until both devices have pulled past it.
        QSqlDatabase c = m_server->db->connection();
        auto tombstones = [&] {
            // Tombstones are rows flagged deleted; here only f2 is one.
            QSqlQuery q = Database::exec(c, "SELECT COUNT(*) FROM sync_records WHERE deleted = 1");
            return q.next() ? q.value(0).toInt() : -1;
        };
        // one pulls from the bookmark, but the tombstone must stay until two has done the same.
        one->post("/api/sync/pull", pullBody("folders", bookmark));
        QCOMPARE(tombstones(), 1);
        two->post("/api/sync/pull", pullBody("folders", QJsonValue()));
        QCOMPARE(tombstones(), 1);   // two has not yet pulled from a bookmark past it
        two->post("/api/sync/pull", pullBody("folders", bookmark));
        // Both devices are now past the tombstone, so it is purged.
        QCOMPARE(tombstones(), 0);
    }

    // A second service process on the same database (and data directory): a group's
    // processes behind one proxy. What one takes, the other serves; a device removed
    // through one is refused by the other at once.
    void twoProcessesShareOneDatabase() {
        // Same URL and data directory as the fixture; on SQLite the URL is empty and both servers
        // use the database in dir.
        Database secondDb(m_server->databaseUrl, m_server->dir.path());
        secondDb.open();   // migrations already done: nothing to do, nothing broken
        ServerConfig config;
        config.dataDir = m_server->dir.path();
        config.port = 0;
        // Codes sent by the second server land in the fixture's map, so codeFor sees them too.
        config.sendCode = [this](const QString &email, const QString &code) {
            std::lock_guard lock(m_server->codesMutex);
            m_server->codes[email] = code;
        };
        Server second(config, secondDb);
        QVERIFY(second.bind());
        std::thread serving([&second] { second.serve(); });
        // Stops and joins on every exit, including the early return of a failed QCOMPARE;
        // destroying a still-joinable std::thread calls std::terminate.
        const auto stop = qScopeGuard([&] {
            second.stop();
            serving.join();
        });

        QString deviceA;
        auto a = signIn("a@example.com", "a", &deviceA);
        auto other = signIn("a@example.com", "other");
        ApiCaller viaSecond(second.port());
        // A's token, issued by the first process, is used against the second.
        viaSecond.token = a->token;
        const QString key = a->upload("talk.mp3", "ID3 shared").json().value("objectKey").toString();
        // A file uploaded through the first process downloads through the second.
        QCOMPARE(viaSecond.get("/api/download", {{"objectKey", key.toStdString()}}).body, std::string("ID3 shared"));
        QCOMPARE(viaSecond.post("/api/sync/push", {{"table", "folders"}, {"records", QJsonArray{folder("f1", "x", "2026-01-01T00:00:00.000Z")}}}).status, 200);
        QCOMPARE(a->post("/api/sync/pull", pullBody("folders", QJsonValue())).json().value("records").toArray().size(), 1);
        // Codes sent by one are taken by the other.
        ApiCaller fresh(second.port());
        QCOMPARE(fresh.post("/api/auth/send-code", {{"email", "b@example.com"}}).status, 200);
        ApiCaller first(m_server->port());
        // The code was sent through the second process and is used at the first.
        QCOMPARE(first.post("/api/auth/login", {{"email", "b@example.com"}, {"code", m_server->codeFor("b@example.com")}, {"deviceName", "b"}}).status, 200);
        // Removed through the first, refused by the second.
        QCOMPARE(other->del("/api/user/devices/" + deviceA.toStdString()).status, 200);
        // A device removed through the first process is refused by the second at once.
        QCOMPARE(viaSecond.get("/api/user/profile").code(), "DEVICE_REVOKED");
    }

    void pagesSkipNothingWhileRecordsChange() {
        auto reader = signIn("a@example.com", "reader");
        auto writer = signIn("a@example.com", "writer");
        QJsonArray records;
        // Ids f000 to f119, zero-padded to three digits, all dated 2026-01-01.
        for (int i = 0; i < 120; ++i) records.append(folder(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')), "n", "2026-01-01T00:00:00.000Z"));
        // Pushed in three batches of 40.
        for (int i = 0; i < 120; i += 40)
            QCOMPARE(writer->post("/api/sync/push", {{"table", "folders"}, {"records", slice(records, i, 40)}}).status, 200);

        QSet<QString> seen;
        QString newest;
        int offset = 0;
        bool more = true;
        while (more) {
            // Pages of 50 at offsets 0, 50 and 100, each pulled from the beginning.
            const QJsonObject page = reader->post("/api/sync/pull", pullBody("folders", QJsonValue(), offset)).json();
            for (const QJsonValue &v : page.value("records").toArray()) seen.insert(v.toObject().value("id").toString());
            if (page.value("maxUpdatedAt").isString()) newest = page.value("maxUpdatedAt").toString();
            // hasMore ends the loop; the offset grows by 50 whatever edits happen in between.
            more = page.value("hasMore").toBool();
            if (offset == 0) {
                // Between pages another device edits records of the first page: with row
                // offsets, records of the second page would slide into the first and be lost.
                QJsonArray edits;
                // f000 to f009 get a later updatedAt.
                for (int i = 0; i < 10; ++i) edits.append(folder(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')), "edited", "2026-02-01T00:00:00.000Z"));
                QCOMPARE(writer->post("/api/sync/push", {{"table", "folders"}, {"records", edits}}).status, 200);
            }
            offset += 50;
        }
        // All 120 ids were seen, even though ten of them changed after the first page.
        QCOMPARE(seen.size(), 120);
        // The bookmark covers the edits: a pull from it brings nothing new.
        QCOMPARE(reader->post("/api/sync/pull", pullBody("folders", newest)).json().value("records").toArray().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestServerApi)
#include "tst_server_api.moc"
