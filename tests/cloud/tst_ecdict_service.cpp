// The dictionary client against the fake service: anonymous lookups that never fail, and
// the pronunciation cache in "word/".
#include "services/cloud/ecdict_service.h"
#include "support/await_task.h"
#include "support/fake_service.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

namespace {

// A dictionary client pointed at a fake service, with its data directory one level below a
// temporary directory.
struct DictFixture {
    FakeService service;
    QTemporaryDir dir;
    // Initialised from dir, which works only because dir is declared before dataDir.
    QString dataDir = dir.path() + QStringLiteral("/documents");
    // Held by pointer so point() can replace the client with one aimed at another URL.
    std::unique_ptr<EcdictService> dict;

    DictFixture() { point(service.baseUrl()); }
    void point(const QUrl &url) {
        // The same data directory is kept, so replacing the client keeps the cache location.
        dict = std::make_unique<EcdictService>(EcdictService::Options{
            url, dataDir, HttpTimeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)}});
    }
    // Where a cached pronunciation for name is expected, under "word/" in the data directory.
    QString cached(const QString &name) const { return dataDir + QStringLiteral("/word/") + name; }
};

QByteArray readAll(const QString &path) {
    QFile f(path);
    // A missing file and an empty one both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestEcdictService : public QObject {
    Q_OBJECT
private slots:
    void lookupIsAnonymous() {
        DictFixture f;
        const std::optional<EcdictEntry> entry = awaitTask(f.dict->queryWord(QStringLiteral("hello")));
        QVERIFY(entry);
        QCOMPARE(entry->word, QStringLiteral("hello"));
        // The fake service's default entry for "hello" is expected to carry a collins value of 3.
        QCOMPARE(entry->collins, qint64(3));
        const FakeRequest r = f.service.requests.value(0);
        QCOMPARE(r.path, QStringLiteral("/api/ecdict/query"));
        QCOMPARE(r.queryValue(QStringLiteral("word")), QStringLiteral("hello"));
        // A lookup must carry neither an authorization header nor a timezone-offset header.
        QVERIFY(!r.hasHeader("authorization"));
        QVERIFY(!r.hasHeader("x-timezone-offset"));
    }

    void lookupGivesNothing_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("logged");
        // "logged" marks the failures that must be written to the log; not-found, unusable bodies
        // and 204 must stay silent.
        QTest::newRow("404 is silent") << 404 << QByteArray(R"({"error":"not found"})") << false;
        QTest::newRow("array body") << 200 << QByteArray(R"([{"word":"hello"}])") << false;
        QTest::newRow("text body") << 200 << QByteArray("hello") << false;
        QTest::newRow("204") << 204 << QByteArray() << false;
        // A JSON object without a "word" field is unusable and is logged, unlike a body of the
        // wrong kind.
        QTest::newRow("entry without word") << 200 << QByteArray(R"({"translation":"你好"})") << true;
        QTest::newRow("500") << 500 << QByteArray() << true;
    }
    void lookupGivesNothing() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, logged);
        DictFixture f;
        f.service.on("GET", "/api/ecdict/query", FakeResponse::text(status, body));
        LogCapture log;
        QVERIFY(!awaitTask(f.dict->queryWord(QStringLiteral("hello"))));
        // The log is checked for the method's name only, so any message from queryWord counts.
        QCOMPARE(log.mentions(QStringLiteral("EcdictService.queryWord")), logged);
    }

    void unreachableServiceGivesNothing() {
        // Binds to get a free port, then closes it so nothing listens there and connecting is
        // refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        DictFixture f;
        f.point(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        LogCapture log;
        QVERIFY(!awaitTask(f.dict->queryWord(QStringLiteral("hello"))));
        // The pronunciation call fails the same quiet way, giving an empty optional instead of
        // throwing.
        QCOMPARE(awaitTask(f.dict->getTtsAudio(QStringLiteral("hello"))), std::optional<QString>());
        QVERIFY(log.mentions(QStringLiteral("[connection error]")));
    }

    void pronunciationIsDownloadedOnceThenCached() {
        DictFixture f;
        const std::optional<QString> first = awaitTask(f.dict->getTtsAudio(QStringLiteral("Hello")));
        // The word is lowercased: "Hello" is cached as "hello.mp3" and asked for as "hello".
        QCOMPARE(first, std::optional<QString>(f.cached(QStringLiteral("hello.mp3"))));
        QCOMPARE(readAll(*first), QByteArray("ID3-pronunciation"));
        QCOMPARE(f.service.requests.value(0).queryValue(QStringLiteral("word")), QStringLiteral("hello"));

        const std::optional<QString> second = awaitTask(f.dict->getTtsAudio(QStringLiteral("Hello")));
        QCOMPARE(second, first);
        // The second call finds the file and makes no request.
        QCOMPARE(f.service.requests.size(), 1);   // served from the cache
    }

    void unusableWordsAreNotLookedUp_data() {
        QTest::addColumn<QString>("word");
        // Each row is a word that could not safely be a file name under "word/": empty, a dot
        // name, a path separator or a NUL.
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("climbing") << "../x";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0);
    }
    void unusableWordsAreNotLookedUp() {
        QFETCH(QString, word);
        DictFixture f;
        QCOMPARE(awaitTask(f.dict->getTtsAudio(word)), std::optional<QString>());
        QVERIFY(f.service.requests.isEmpty());
        // The climbing row would resolve "word/../x.mp3" to "documents/x.mp3", so that file must
        // not exist.
        QVERIFY(!QFileInfo::exists(f.dir.path() + QStringLiteral("/documents/x.mp3")));
    }

    // A failed answer leaves nothing in the cache, so the next call asks again.
    void failedPronunciationIsNotCached_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("404") << 404 << QByteArray(R"({"error":"no audio"})");
        QTest::newRow("500") << 500 << QByteArray();
    }
    void failedPronunciationIsNotCached() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        DictFixture f;
        // once affects only the next call, so the retry below gets the service's normal audio.
        f.service.once("GET", "/api/ecdict/tts", FakeResponse::text(status, body));
        QCOMPARE(awaitTask(f.dict->getTtsAudio(QStringLiteral("world"))), std::optional<QString>());
        // Nothing is written for a failed answer, not even an empty file.
        QVERIFY(!QFileInfo::exists(f.cached(QStringLiteral("world.mp3"))));
        QCOMPARE(awaitTask(f.dict->getTtsAudio(QStringLiteral("world"))), std::optional<QString>(f.cached(QStringLiteral("world.mp3"))));
        // Two requests: the failure was not remembered.
        QCOMPARE(f.service.requests.size(), 2);
    }

    // A 200 answer is the word's audio whatever its length: an empty body is written,
    // and a cached file of zero bytes is used as it is, without a request.
    void emptyPronunciationIsCachedAndReused() {
        DictFixture f;
        f.service.once("GET", "/api/ecdict/tts", FakeResponse::text(200, QByteArray()));
        const QString path = f.cached(QStringLiteral("world.mp3"));
        // "World" maps to the same lowercased file name as "world" below.
        QCOMPARE(awaitTask(f.dict->getTtsAudio(QStringLiteral("World"))), std::optional<QString>(path));
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(QFileInfo(path).size(), 0);
        // The zero-byte file already counts as cached, so no second request is made.
        QCOMPARE(awaitTask(f.dict->getTtsAudio(QStringLiteral("world"))), std::optional<QString>(path));
        QCOMPARE(f.service.requests.size(), 1);

        // Makes sure "word/" exists before a zero-byte file is planted there by hand.
        QDir().mkpath(f.dataDir + QStringLiteral("/word"));
        QFile empty(f.cached(QStringLiteral("quiet.mp3")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        // A file put there by hand is used just as one the client wrote.
        QCOMPARE(awaitTask(f.dict->getTtsAudio(QStringLiteral("quiet"))), std::optional<QString>(f.cached(QStringLiteral("quiet.mp3"))));
        QCOMPARE(f.service.requests.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestEcdictService)
#include "tst_ecdict_service.moc"
