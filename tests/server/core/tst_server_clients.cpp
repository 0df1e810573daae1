// The application's own cloud services against the real service, on SQLite and on
// PostgreSQL: two machines sign in with codes from the service, upload, sync both ways and
// converge; the second downloads the audio with an equal MD5; a deletion on one reaches the
// other; recognition, the dictionary and device removal work end to end.
#include "dictionary_store.h"
#include "server_fixture.h"

#include "services/cloud/api_client.h"
#include "services/cloud/asr_service.h"
#include "services/cloud/auth_service.h"
#include "services/cloud/ecdict_service.h"
#include "services/cloud/http_error.h"
#include "services/cloud/oss_service.h"
#include "services/sync/sync_service.h"
#include "support/app_fixture.h"
#include "support/await_task.h"
#include "support/fake_credentials.h"

#include <QFile>
#include <QTest>

using namespace quorvel;

namespace {

// Runs two simulated installations against a fresh ServerFixture that init starts before each test
// and cleanup destroys after it, with recognition replaced by SpokenRecognizer. Each Machine owns
// an AppFixture's storage plus its own ApiClient, AuthService, OssService and SyncService, all
// pointed at the fixture's base URL. signIn fetches the code straight from the fixture and clears
// rate_events so both machines can join one account at once. The tests then pass data between the
// machines only through upload, sync, download, recognition, dictionary and device calls, and
// compare the resulting local stores.
class SpokenRecognizer : public qserver::Recognizer {
public:
    // Ignores the file and returns two fixed sentences with start and end times in milliseconds;
    // the recognition test checks the second one's text and its 1300 start.
    std::vector<qserver::RecognizedSentence> recognize(const std::filesystem::path &) override {
        return {{"Good morning.", 0, 900}, {"It is a fine day.", 1300, 2800}};
    }
};

// One installation: its data directory and the cloud services over it.
struct Machine {
    AppFixture app;
    FakeFingerprint fingerprint;
    // The services are built in the constructor only after app.start() because they take
    // *app.storage; being declared after app and fingerprint, they are destroyed before them.
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<OssService> oss;
    std::unique_ptr<SyncService> sync;

    explicit Machine(const QUrl &base, const QString &fp) {
        app.start();
        // Each machine gets its own fingerprint; twoMachinesConverge expects the two sign-ins to
        // yield different device ids.
        fingerprint.value = fp;
        api = std::make_unique<ApiClient>(*app.storage);
        // Requests use two timeouts of 10 s and 30 s.
        api->init(ApiClient::Options{base, HttpTimeouts{std::chrono::milliseconds(10000), std::chrono::milliseconds(30000)}});
        auth = std::make_unique<AuthService>(*api, *app.storage, nullptr, &fingerprint);
        oss = std::make_unique<OssService>(*api, *app.storage, app.dir.path());
        sync = std::make_unique<SyncService>(*api, *app.storage);
    }
    StorageService &st() { return *app.storage; }
    // Blocks until the sync task finishes, discarding progress reports.
    SyncResult runSync() { return awaitTask(sync->sync([](const SyncProgress &) {})); }
};

// Builds fixed UTC timestamps on one day at hour 8; minute must stay in 0..59 or QTime, and so the
// QDateTime, is invalid.
QDateTime at(int minute) { return QDateTime(QDate(2026, 5, 1), QTime(8, minute), Qt::UTC); }

} // namespace

class TestServerClients : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerFixture> m_server;

    void signIn(Machine &m, const QString &email, const QString &name) {
        awaitTask(m.auth->sendCode(email));
        // The code is read from the server fixture rather than from mail; the service issues
        // six-digit codes.
        const QString code = m_server->codeFor(email);
        QCOMPARE(code.size(), 6);
        awaitTask(m.auth->login(email, code, name));
        QVERIFY(m.auth->isLoggedIn());
        // The service allows one code a minute per address; the next machine signs in at once.
        QSqlDatabase c = m_server->db->connection();
        qserver::Database::exec(c, "DELETE FROM rate_events");
    }

private slots:
    void init() {
        m_server = std::make_unique<ServerFixture>();
        QString why;
        // The hook swaps the server's recognizer factory so every recognition returns
        // SpokenRecognizer's sentences.
        if (!m_server->start(&why, [](qserver::ServerConfig &c) {
                c.makeRecognizer = [] { return std::make_unique<SpokenRecognizer>(); };
            })) {
            // Only a missing database backend skips the test; any other start failure fails it.
            if (ServerFixture::backendMissing()) QSKIP(qPrintable(why));
            QFAIL(qPrintable(why));
        }
    }
    // Each test function gets a new server, so accounts, devices and rate limits never carry over.
    void cleanup() { m_server.reset(); }

    void twoMachinesConverge() {
        const QUrl base(m_server->baseUrl());
        Machine a(base, "fp-a"), b(base, "fp-b");
        signIn(a, "learner@example.com", "desk (Linux)");
        signIn(b, "learner@example.com", "laptop (Linux)");
        // One email means one account shared by both machines, while each registers its own
        // device.
        QCOMPARE(a.st().getSettings()->userId, b.st().getSettings()->userId);
        QVERIFY(a.st().getSettings()->deviceId != b.st().getSettings()->deviceId);

        // A imports a file with sentences and uploads it.
        const QString local = a.app.path("lesson.mp3");
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray audio("ID3");
        // Fills 20000 bytes after the header with i*7 truncated to eight bits, enough varied
        // content for a meaningful MD5 comparison.
        for (int i = 0; i < 20000; ++i) audio += char(i * 7);
        f.write(audio);
        f.close();
        a.st().addFolder(Folder::create("f1", "Lessons", at(0), 1, at(0)));
        a.st().addAudioFile(AudioFile::create("a1", "f1", local, "lesson.mp3", 60, at(0), 1, false, StorageType::internal, at(0)));
        std::vector<std::shared_ptr<Sentence>> sentences;
        // Sentence i spans i*1000 to i*1000+900 ms, e.g. s2 covers 2000 to 2900.
        for (int i = 0; i < 3; ++i) sentences.push_back(Sentence::create(QStringLiteral("s%1").arg(i), "a1", i * 1000, i * 1000 + 900,
                                                                         QStringLiteral("Sentence %1.").arg(i), QStringLiteral("句子%1。").arg(i)));
        a.st().addSentences(sentences);
        const UploadResult uploaded = awaitTask(a.oss->uploadAudio(local, "f1", [](qint64, qint64) {}));
        QVERIFY(!uploaded.objectKey.isEmpty());
        auto file = a.st().getAudioFile("a1");
        // The record gets the uploaded key and a fresh updatedAt before saving, so A's next push
        // carries the key that B is checked for.
        file->objectKey = uploaded.objectKey;
        file->updatedAt = QDateTime::currentDateTimeUtc();
        file->save();
        const std::optional<QJsonObject> info = awaitTask(a.oss->getFileInfo(uploaded.objectKey));
        QVERIFY(info.has_value());
        QCOMPARE(info->value("md5").toString(), OssService::getFileMd5(local));

        // A must push before B pulls, or B would find nothing.
        QVERIFY2(a.runSync().success, "first machine's sync");
        const SyncResult pulled = b.runSync();
        QVERIFY2(pulled.success, qPrintable(pulled.errorMessage));
        // A missing count becomes -1 and fails the comparison instead of passing silently.
        QCOMPARE(pulled.count("pull_sentences").value_or(-1), 3);
        auto remote = b.st().getAudioFile("a1");
        QVERIFY(remote);
        QCOMPARE(remote->objectKey.value_or(QString()), uploaded.objectKey);
        QCOMPARE(b.st().getSentencesByAudio("a1").size(), size_t(3));

        // B downloads the audio: the same bytes.
        const QString path = awaitTask(b.oss->downloadAudio(uploaded.objectKey, "Lessons", "lesson.mp3", [](qint64, qint64) {}, "a1"));
        QCOMPARE(OssService::getFileMd5(path), OssService::getFileMd5(local));

        // B reviews one sentence and deletes another; A receives both.
        b.st().addSentenceToReviewPool("s1", "default");
        b.st().deleteSentence("s2");
        // B pushes its review and deletion first; A then pulls them.
        QVERIFY(b.runSync().success);
        QVERIFY(a.runSync().success);
        QVERIFY(a.st().getSentenceById("s1")->inReviewPool);
        // Either outcome passes: the sentence is gone or only marked deleted.
        QVERIFY(!a.st().getSentenceById("s2") || a.st().getSentenceById("s2")->isDeleted);
        QVERIFY(!a.st().sentences().get("s2"));   // removed physically at the end of the run

        // Both hold the same live records now.
        QVERIFY(b.runSync().success);
        auto ids = [](Machine &m) {
            QStringList out;
            // A trailing "+" marks review-pool membership and folders appear as id plus name;
            // sorting makes the comparison order-free.
            for (const auto &s : m.st().getSentencesByAudio("a1")) out << s->id + (s->inReviewPool ? "+" : "");
            for (const auto &f : m.st().getAllFolders()) out << f->id + f->name;
            out.sort();
            return out;
        };
        QCOMPARE(ids(a), ids(b));
        // s2 is gone and only s1 carries the review mark.
        QCOMPARE(ids(a), QStringList({"f1Lessons", "s0", "s1+"}));
    }

    void recognitionDictionaryAndDevices() {
        const QUrl base(m_server->baseUrl());
        Machine a(base, "fp-a"), b(base, "fp-b");
        signIn(a, "learner@example.com", "desk (Linux)");
        signIn(b, "learner@example.com", "laptop (Linux)");

        const QString local = a.app.path("talk.mp3");
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("ID3 spoken words");
        f.close();
        const UploadResult uploaded = awaitTask(a.oss->uploadAudio(local, "f1", [](qint64, qint64) {}));
        AsrService::Polling quick;
        // A 100 ms poll interval keeps the wait short.
        quick.interval = std::chrono::milliseconds(100);
        AsrService asr(*a.api, a.st(), quick);
        // The final callback always answers false, so polling runs until the result arrives.
        const AsrResult result = awaitTask(asr.triggerAndPoll(uploaded.objectKey, "a1", [](int, int) {}, []() -> QCoro::Task<bool> { co_return false; }));
        QCOMPARE(result.sentences.size(), size_t(2));
        QCOMPARE(result.sentences[1]->englishText, "It is a fine day.");
        QCOMPARE(result.sentences[1]->startTime, 1300.0);
        // The recognizer supplies no translation, so the Chinese text stays empty.
        QCOMPARE(result.sentences[1]->chineseText, QString());

        // Writes one entry straight into the server's database through the sink callback.
        qserver::storeDictionary(*m_server->db, [](const auto &sink) {
            qserver::DictEntry e;
            e.word = "apple";
            e.phonetic = "ˈæpəl";
            e.translation = "n. 苹果";
            sink(e);
        });
        EcdictService dictionary(EcdictService::Options{base, a.app.dir.path(), HttpTimeouts{}});
        const std::optional<EcdictEntry> entry = awaitTask(dictionary.queryWord("apple"));
        QVERIFY(entry.has_value());
        QCOMPARE(entry->translation.value_or(QString()), "n. 苹果");
        // An unknown word yields no entry rather than an error.
        QVERIFY(!awaitTask(dictionary.queryWord("zzzq")).has_value());
        const std::optional<QString> mp3 = awaitTask(dictionary.getTtsAudio("apple"));
        // The TTS call returns a local path, and the file must exist.
        QVERIFY(mp3.has_value() && QFile::exists(*mp3));

        // A removes B; B's next request signs it out.
        const std::vector<Device> devices = awaitTask(a.auth->getDevices());
        QCOMPARE(devices.size(), size_t(2));
        QString other;
        // Seen from A, the only device not marked current is B's.
        for (const Device &d : devices)
            if (!d.isCurrent) other = d.id;
        QCOMPARE(other, b.st().getSettings()->deviceId.value_or(QString()));
        awaitTask(a.auth->revokeDevice(other));
        // B's next request fails on the revoked device, and B ends up signed out.
        QVERIFY(!b.runSync().success);
        QVERIFY(!b.auth->isLoggedIn());
        // Only A's device remains listed.
        QCOMPARE(awaitTask(a.auth->getDevices()).size(), size_t(1));
    }
};

QTEST_MAIN(TestServerClients)
#include "tst_server_clients.moc"
