// Cloud audio storage against the fake service: upload parts and failure texts, download
// into "sync/<folder>/" with hostile names kept inside it, file information and MD5.
#include "services/cloud/http_error.h"
#include "services/cloud/oss_service.h"
#include "support/await_task.h"
#include "support/cloud_fixture.h"
#include "utils/user_error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

// Adds an audio storage service to the shared cloud fixture, with source files kept outside the
// data directory.
struct OssFixture : CloudFixture {
    QString dataDir = app.dir.path() + QStringLiteral("/documents");   // a level below, to see escapes
    // Built after dataDir because it is declared after it.
    OssService oss{*api, *app.storage, dataDir};
    // Upload inputs live in their own temporary directory, apart from anything the service writes.
    QTemporaryDir sources;

    // Writes content to a new file in the sources directory. The QFile closes when it goes out of
    // scope, so the bytes are on disk before the path is used; a write failure ends the whole run.
    QString sourceFile(const QString &name, const QByteArray &content) {
        const QString path = sources.path() + QLatin1Char('/') + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write the source file");
        f.write(content);
        return path;
    }
    QString syncDir() const { return dataDir + QStringLiteral("/sync"); }
    // A base URL on which nothing listens.
    void pointAtClosedPort() {
        // The same free-then-closed port trick, so the next request is refused; the client is
        // re-initialised with the fixture's quick timeouts.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        api->init(ApiClient::Options{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), quick()});
    }
};

// Runs task and returns the message of the UserError it throws. Any other exception propagates; a
// task that does not throw gives a marker text, so a comparison shows what was wrong.
template <class T> QString failureText(QCoro::Task<T> task) {
    try {
        awaitTask(std::move(task));
    } catch (const UserError &e) {
        return e.message();
    }
    return QStringLiteral("<no UserError>");
}

// Deterministic bytes, so written files can be compared with what was served. For example i = 1
// gives 31 and i = 977 gives (30287 + 1) & 0xff = 80. Every byte is set, so the array starts
// uninitialised.
QByteArray patterned(qint64 size) {
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) b[i] = char((i * 31 + i / 977) & 0xff);
    return b;
}

} // namespace

class TestOssService : public QObject {
    Q_OBJECT
private slots:
    void signedOutSendsNothing() {
        OssFixture f;
        const QString path = f.sourceFile(QStringLiteral("a.mp3"), "abc");
        // Both calls fail with the same signed-out text before anything else is tried.
        QCOMPARE(failureText(f.oss.uploadAudio(path, QStringLiteral("folder-1"), {})), QStringLiteral("请登录后使用此功能"));
        QCOMPARE(failureText(f.oss.downloadAudio(QStringLiteral("k"), QStringLiteral("f"), QStringLiteral("a.mp3"), {})),
                 QStringLiteral("请登录后使用此功能"));
        QVERIFY(f.service.requests.isEmpty());
        // Not even the sync folder is created.
        QVERIFY(!QFileInfo::exists(f.syncDir()));
    }

    void missingFileSendsNothing() {
        OssFixture f;
        f.signIn();
        const QString path = f.sources.path() + QStringLiteral("/gone.mp3");
        // The message ends with the missing path itself.
        QCOMPARE(failureText(f.oss.uploadAudio(path, QStringLiteral("folder-1"), {})), QStringLiteral("文件不存在: ") + path);
        QVERIFY(f.service.requests.isEmpty());
    }

    void uploadSendsTheFileLastAndReturnsTheKey() {
        OssFixture f;
        f.signIn();
        // 200 KiB, so the upload is large enough to report progress more than once.
        const QByteArray content = patterned(200 * 1024);
        // A non-ASCII name with spaces must arrive as UTF-8 in the filename part.
        const QString path = f.sourceFile(QStringLiteral("第 3 课.mp3"), content);
        qint64 lastSent = -1, lastTotal = -1;
        const UploadResult result = awaitTask(f.oss.uploadAudio(path, QStringLiteral("folder-1"), [&](qint64 sent, qint64 total) {
            lastSent = sent;
            lastTotal = total;
        }));
        QCOMPARE(result.objectKey, QStringLiteral("audio/user-1/a1.mp3"));

        const FakeRequest r = f.service.requestsTo(QStringLiteral("/api/upload")).value(0);
        const auto parts = r.multipart();
        // Exactly four parts in this order, with the file data last.
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts[0].name, QByteArray("filename"));
        QCOMPARE(parts[0].body, QStringLiteral("第 3 课.mp3").toUtf8());
        QCOMPARE(parts[1].name, QByteArray("enableAsr"));
        QCOMPARE(parts[1].body, QByteArray("false"));
        QCOMPARE(parts[2].name, QByteArray("folderId"));
        QCOMPARE(parts[2].body, QByteArray("folder-1"));
        QCOMPARE(parts[3].name, QByteArray("file"));
        QCOMPARE(parts[3].body, content);
        // The final progress covers the whole multipart body, boundaries and other parts included,
        // not just the file's bytes.
        QCOMPARE(lastSent, qint64(r.body.size()));
        QCOMPARE(lastTotal, qint64(r.body.size()));
        QCOMPARE(r.header("authorization"), QByteArray("Bearer tok-test-5d2e"));
    }

    void uploadFailureTexts_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        // A 413 gets a fixed text whatever the body says.
        QTest::newRow("413 whatever the body") << 413 << QByteArray(R"({"error":"too big"})") << QStringLiteral("文件超过 10MB 限制，无法上传");
        // A 400 passes on the service's own error text.
        QTest::newRow("400 with the service's text") << 400 << QByteArray(R"({"error":"不支持的音频格式"})") << QStringLiteral("不支持的音频格式");
        QTest::newRow("502 empty") << 502 << QByteArray() << QStringLiteral("服务器异常 (502)，请稍后重试");
        // A null error falls back to the generic text with the status; the message field is not
        // used.
        QTest::newRow("500 null error") << 500 << QByteArray(R"({"error":null,"message":"m"})") << QStringLiteral("服务器异常 (500)，请稍后重试");
        // A body that is not JSON also falls back to the generic text.
        QTest::newRow("503 text body") << 503 << QByteArray("busy") << QStringLiteral("服务器异常 (503)，请稍后重试");
    }
    void uploadFailureTexts() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        OssFixture f;
        f.signIn();
        f.service.on("POST", "/api/upload", FakeResponse::text(status, body));
        const QString path = f.sourceFile(QStringLiteral("a.mp3"), "abc");
        QCOMPARE(failureText(f.oss.uploadAudio(path, QStringLiteral("folder-1"), {})), text);
    }

    void transportFailureTexts_data() {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("text");
        // A missing answer gives the same text for upload and download; a refused connection gives
        // different texts for the two.
        QTest::newRow("upload, no answer") << true << false << QStringLiteral("接收超时，请重试");
        QTest::newRow("upload, refused") << true << true << QStringLiteral("网络连接失败，请重试");
        QTest::newRow("download, no answer") << false << false << QStringLiteral("接收超时，请重试");
        QTest::newRow("download, refused") << false << true << QStringLiteral("网络连接失败，请检查网络后重试");
    }
    void transportFailureTexts() {
        QFETCH(bool, upload);
        QFETCH(bool, refused);
        QFETCH(QString, text);
        OssFixture f;
        f.signIn();
        if (refused) {
            f.pointAtClosedPort();
        } else {
            // With the silent routes, the 100 ms value is expected to end the wait, producing the
            // receive-timeout text quickly.
            f.api->init(ApiClient::Options{f.service.baseUrl(), HttpTimeouts{2000ms, 100ms}});
            FakeResponse silent;
            silent.hang = true;
            f.service.on("POST", "/api/upload", silent);
            f.service.on("GET", "/api/download", silent);
        }
        const QString path = f.sourceFile(QStringLiteral("a.mp3"), "abc");
        const QString got = upload ? failureText(f.oss.uploadAudio(path, QStringLiteral("folder-1"), {}))
                                   : failureText(f.oss.downloadAudio(QStringLiteral("k"), QStringLiteral("f"), QStringLiteral("a.mp3"), {}));
        QCOMPARE(got, text);
        // A failed download leaves no partial file behind.
        QVERIFY(!QFileInfo::exists(f.syncDir() + QStringLiteral("/f/a.mp3")));
    }

    // A rejected download shows the status, never the service's own text, and writes nothing.
    void downloadRejectionWritesNothing() {
        OssFixture f;
        f.signIn();
        // The service's own error text here must not reach the user.
        f.service.on("GET", "/api/download", FakeResponse::json(404, QJsonObject{{"error", "对象不存在"}}));
        QCOMPARE(failureText(f.oss.downloadAudio(QStringLiteral("k"), QStringLiteral("f"), QStringLiteral("a.mp3"), {})),
                 QStringLiteral("服务器异常 (404)，请稍后重试"));
        QVERIFY(!QFileInfo::exists(f.syncDir() + QStringLiteral("/f/a.mp3")));
    }

    void downloadWritesIntoTheFolderAndOverwrites() {
        OssFixture f;
        f.signIn();
        const QByteArray first = patterned(30 * 1024);
        FakeResponse r = FakeResponse::bytes(first);
        // Without a length and sent in 4096-byte pieces 2 ms apart, the 30720 bytes arrive as 8
        // chunks, so progress comes in steps with no known total.
        r.announceLength = false;
        r.chunkSize = 4096;
        r.chunkDelayMs = 2;
        f.service.once("GET", "/api/download", r);
        QList<QPair<qint64, qint64>> progress;
        const QString path = awaitTask(f.oss.downloadAudio(QStringLiteral("audio/u/1.mp3"), QStringLiteral("听力"), QStringLiteral("a.mp3"),
                                                           [&](qint64 n, qint64 total) { progress.append({n, total}); }));
        QCOMPARE(path, f.syncDir() + QStringLiteral("/听力/a.mp3"));
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), first);
        written.close();
        // The final progress count equals the whole file.
        QCOMPARE(progress.last().first, qint64(first.size()));
        QCOMPARE(f.service.requests.value(0).queryValue(QStringLiteral("objectKey")), QStringLiteral("audio/u/1.mp3"));

        // A second file of the same name in the same folder replaces the first.
        f.service.once("GET", "/api/download", FakeResponse::bytes("second"));
        // The same folder and name give back the same path, and the content is replaced.
        QCOMPARE(awaitTask(f.oss.downloadAudio(QStringLiteral("audio/u/2.mp3"), QStringLiteral("听力"), QStringLiteral("a.mp3"), {})), path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("second"));
    }

    // Two records of one folder with the same file name: the second download gets a name
    // of its own, and deleting either record's audio leaves the other's file alone. The
    // folders are private (0700), the files too (0600).
    void sameNamedDownloadsKeepTwoFiles() {
        OssFixture f;
        f.signIn();
        auto &storage = *f.app.storage;
        // Any fixed time will do; the records only need one.
        const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        QStringList paths;
        for (const QString &id : {QStringLiteral("first"), QStringLiteral("second")}) {
            f.service.once("GET", "/api/download", FakeResponse::bytes(id.toUtf8()));
            // The last argument is the record id the download is for, which decides whether an
            // existing file of that name is the record's own.
            const QString path = awaitTask(f.oss.downloadAudio(QStringLiteral("audio/u/") + id, QStringLiteral("听力"),
                                                               QStringLiteral("lesson.mp3"), {}, id));
            // Registering the record is what makes its path count as taken for the next download.
            storage.addAudioFile(AudioFile::create(id, "f", path, "lesson.mp3", 1, t0, paths.size(), false, StorageType::internal));
            paths << path;
        }
        QCOMPARE(paths[0], f.syncDir() + QStringLiteral("/听力/lesson.mp3"));
        // The second record's file gets " (2)" before the extension.
        QCOMPARE(paths[1], f.syncDir() + QStringLiteral("/听力/lesson (2).mp3"));
        // Downloading a record's own file again replaces it in place.
        f.service.once("GET", "/api/download", FakeResponse::bytes("first again"));
        QCOMPARE(awaitTask(f.oss.downloadAudio(QStringLiteral("audio/u/first"), QStringLiteral("听力"), QStringLiteral("lesson.mp3"),
                                               {}, QStringLiteral("first"))),
                 paths[0]);

        // Masking with 0x7777 keeps the owner, user, group and other bits; equality with the owner
        // and user bits alone means group and other have none.
        for (const QString &dir : {f.syncDir(), f.syncDir() + QStringLiteral("/听力")})
            QCOMPARE(QFileInfo(dir).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                               QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        // The file has read and write for its owner and nothing for anyone else.
        QCOMPARE(QFileInfo(paths[1]).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

        storage.deleteAudioFile("first");
        // Deleting the first record removes only its own file.
        QVERIFY(!QFile::exists(paths[0]));
        QFile second(paths[1]);
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(second.readAll(), QByteArray("second"));

        // An older library where two records already point to one file: deleting one
        // keeps the file for the other.
        storage.addAudioFile(AudioFile::create("third", "f", paths[1], "lesson.mp3", 1, t0, 5, false, StorageType::internal));
        storage.deleteAudioFile("second");
        // The file stays while another record still points to it, and goes with the last one.
        QVERIFY(QFile::exists(paths[1]));
        storage.deleteAudioFile("third");
        QVERIFY(!QFile::exists(paths[1]));
    }

    void hostileNamesStayInsideTheSyncFolder_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        // Every row tries to leave sync/<folder>/ through climbing, absolute paths, nesting, dot
        // names, emptiness, backslashes or a NUL that would cut the name short.
        QTest::newRow("climbing file") << "f" << "../../x";
        QTest::newRow("climbing folder") << "../../x" << "a.mp3";
        QTest::newRow("absolute file") << "f" << "/etc/passwd";
        QTest::newRow("absolute folder") << "/etc" << "passwd";
        QTest::newRow("nested") << "a/b" << "c/d.mp3";
        QTest::newRow("dot dot") << ".." << "..";
        QTest::newRow("dot") << "." << ".";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("backslashes") << "..\\..\\x" << "..\\y";
        QTest::newRow("NUL") << QStringLiteral("f") << QStringLiteral("a") + QChar(0) + QStringLiteral("/../b");
    }
    void hostileNamesStayInsideTheSyncFolder() {
        QFETCH(QString, folder);
        QFETCH(QString, file);
        OssFixture f;
        f.signIn();
        // The default fake route serves the download, so each row must succeed and return a path.
        const QString path = awaitTask(f.oss.downloadAudio(QStringLiteral("k"), folder, file, {}));

        // Canonical paths resolve symbolic links, such as a temporary directory reached through
        // one, so the comparison is between real locations.
        const QString sync = QDir(f.syncDir()).canonicalPath();
        const QFileInfo written(path);
        QVERIFY2(written.isFile(), qPrintable(path));
        // The file's grandparent is the sync folder, so it sits exactly one folder below it.
        QCOMPARE(QFileInfo(written.canonicalPath()).canonicalPath(), sync);   // exactly sync/<folder>/<file>
        QVERIFY(!written.fileName().isEmpty() && written.fileName() != "." && written.fileName() != "..");
        QVERIFY(!path.contains(QChar(0)));
        // Nothing appeared beside the data directory or above the sync folder.
        QStringList besides = QDir(f.app.dir.path()).entryList({"x", "y", "b", "passwd"});
        besides += QDir(f.dataDir).entryList({"x", "y", "b", "passwd"});
        QVERIFY2(besides.isEmpty(), qPrintable(besides.join(',')));
    }

    void md5IsStreamedOverTheWholeFile_data() {
        QTest::addColumn<qint64>("size");
        // Sizes at the read-buffer edges: nothing, exactly one buffer, and several buffers plus a
        // 123-byte tail.
        QTest::newRow("empty") << qint64(0);
        QTest::newRow("one buffer") << OssService::kMd5ReadSize;
        QTest::newRow("several buffers and a tail") << 3 * OssService::kMd5ReadSize + 123;
    }
    void md5IsStreamedOverTheWholeFile() {
        QFETCH(qint64, size);
        OssFixture f;
        const QByteArray content = patterned(size);
        const QString path = f.sourceFile(QStringLiteral("big.bin"), content);
        const QString md5 = OssService::getFileMd5(path);
        // The streamed result must equal a one-shot MD5 of the same bytes.
        QCOMPARE(md5, QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
        QCOMPARE(md5.size(), 32);
        // 32 lowercase hexadecimal characters.
        QCOMPARE(md5, md5.toLower());
    }

    void md5OfAMissingFileFails() {
        // A missing file is a UserError, not an empty hash.
        QVERIFY_THROWS_EXCEPTION(UserError, OssService::getFileMd5(QStringLiteral("/nonexistent/quorvel.mp3")));
    }

    void fileInfoMissingObjectIsNothing_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fails");
        // A 404 means the object does not exist and gives an empty optional; other failures throw
        // HttpError.
        QTest::newRow("404") << 404 << false;
        QTest::newRow("500") << 500 << true;
    }
    void fileInfoMissingObjectIsNothing() {
        QFETCH(int, status);
        QFETCH(bool, fails);
        OssFixture f;
        f.signIn();
        f.service.on("GET", "/api/file/info", FakeResponse::json(status, QJsonObject{{"error", "x"}}));
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(HttpError, awaitTask(f.oss.getFileInfo(QStringLiteral("k"))));
        } else {
            QCOMPARE(awaitTask(f.oss.getFileInfo(QStringLiteral("k"))), std::optional<QJsonObject>());
        }
    }
};

// Runs the storage tests without a GUI application object.
QTEST_GUILESS_MAIN(TestOssService)
#include "tst_oss_service.moc"
