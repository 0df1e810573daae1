// The box tool that users and support run against a data directory.
#include "support/frames.h"
#include "support/temp_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace quorvel;
using namespace quorvel::store;

namespace {
// Holds the exit code and both output streams of one tool run, so a test can require that reports
// go to stdout and failures to stderr.
struct Result {
    int code;
    QByteArray out;
    QByteArray err;
};
// Runs the executable named by QUORVEL_CLI and waits up to 30 seconds. The result of
// waitForFinished is not checked, so a run that does not finish still returns whatever code and
// output QProcess holds, and the comparisons that follow fail instead of hanging.
Result cli(const QStringList &args) {
    QProcess p;
    p.start(QString::fromLocal8Bit(qgetenv("QUORVEL_CLI")), args);
    p.waitForFinished(30000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}
// The final newline of the output leaves an empty last piece, which is skipped. A line that is not
// a JSON object becomes an empty QJsonObject, so lookups on it yield undefined values rather than
// crashing.
QList<QJsonObject> jsonLines(const QByteArray &out) {
    QList<QJsonObject> lines;
    for (const QByteArray &l : out.split('\n'))
        if (!l.isEmpty()) lines << QJsonDocument::fromJson(l).object();
    return lines;
}
} // namespace

class TestCliBox : public QObject {
    Q_OBJECT

private slots:
    // A box set aside at start-up is read from its file as it is: the entries it holds,
    // plus the frames this build cannot decode, listed instead of ending the read.
    void setAsideFileIsReadable() {
        TempStore t;
        auto box = t.store->openBox<Sentence>(QStringLiteral("sentences"));
        box.put(QStringLiteral("s1"), Sentence::create("s1", "a", 0, 900, "Keep me.", "留着。"));
        box.put(QStringLiteral("s2"), Sentence::create("s2", "a", 900, 1800, "Me too.", ""));
        t.store->closeAll();
        // The set-aside copy holds both stored entries and a third frame built by hand for key s3.
        // Removing the original means the tool can reach the data only through the path given on
        // the command line.
        const QString aside = t.path("sentences.qbox.damaged-1700000000000");
        QByteArray bytes = readFileBytes(t.path("sentences.qbox"));
        bytes += frames::frame(frames::keyBytes("s3") + QByteArray(1, char(32 + 200)) + QByteArray(3, '\0'));
        writeFileBytes(aside, bytes);
        QFile::remove(t.path("sentences.qbox"));

        // verify is given a file path here rather than a directory and box name. The report must
        // count 2 entries and 1 undecodable frame, and give the full size including the appended
        // frame.
        Result verify = cli({"box", "verify", aside});
        QCOMPARE(verify.code, 0);
        const QJsonObject report = QJsonDocument::fromJson(verify.out).object();
        QCOMPARE(report["entries"].toInt(), 2);
        QCOMPARE(report["undecodableFrames"].toInt(), 1);
        QCOMPARE(report["fileSize"].toInteger(), qint64(bytes.size()));

        // dump prints one JSON object per line: s1 and s2 with their values, then the s3 frame,
        // whose undecodable field is non-empty.
        Result dump = cli({"box", "dump", aside});
        QCOMPARE(dump.code, 0);
        const auto lines = jsonLines(dump.out);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0]["value"].toObject()["englishText"].toString(), QStringLiteral("Keep me."));
        QCOMPARE(lines[2]["key"].toString(), QStringLiteral("s3"));
        QVERIFY(!lines[2]["undecodable"].toString().isEmpty());
        QCOMPARE(readFileBytes(aside), bytes);   // read, never changed
        // Reading the set-aside file must not recreate the box's normal file next to it.
        QVERIFY(!QFile::exists(t.path("sentences.qbox")));
    }

    void dumpPrintsRecordsInKeyOrder() {
        TempStore t;
        auto files = t.store->openBox<AudioFile>(QStringLiteral("audio_files"));
        const QDateTime created = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
        files.put(QStringLiteral("b"), AudioFile::create("b", "f", "/x/b.mp3", "b.mp3", 12, created, 1));
        files.put(QStringLiteral("a"), AudioFile::create("a", "f", "", "a.mp3", 0, created, 0, false, StorageType::pending));
        auto settings = t.store->openBox<AppSettings>(QStringLiteral("settings"));
        auto s = std::make_shared<AppSettings>();
        s->folderLoopModes = QMap<QString, QString>{{"f", "all"}};
        settings.put(AppSettings::kKey, s);
        t.store->closeAll();

        // The box name is given in upper case, yet it selects audio_files and prints only that
        // box. Key a comes before b although b was put first.
        Result r = cli({"box", "dump", t.dir.path(), "AUDIO_FILES"});
        QCOMPARE(r.code, 0);
        const auto lines = jsonLines(r.out);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0]["key"].toString(), QStringLiteral("a"));
        const QJsonObject a = lines[0]["value"].toObject();
        QCOMPARE(a["$type"].toString(), QStringLiteral("AudioFile"));
        QCOMPARE(a["storageType"].toString(), QStringLiteral("pending"));
        QCOMPARE(a["createdAt"].toString(), QStringLiteral("2023-11-14T22:13:20.123Z"));
        QVERIFY(a["objectKey"].isNull());
        QCOMPARE(a["duration"].toInteger(), 0);
        // No field is left out: objectKey appears as null, and the count of 13 is $type plus every
        // AudioFile field.
        QCOMPARE(a.size(), 13);  // $type and every field
        QCOMPARE(lines[1]["value"].toObject()["duration"].toInteger(), 12);

        r = cli({"box", "dump", t.dir.path(), "settings"});
        const QJsonObject set = jsonLines(r.out).value(0)["value"].toObject();
        QCOMPARE(set["folderLoopModes"].toObject()["f"].toString(), QStringLiteral("all"));
        // minSentenceDuration was never assigned yet prints as 3.0, and the unset token prints as
        // null, so dump shows every field of the decoded object, default values included.
        QCOMPARE(set["minSentenceDuration"].toDouble(), 3.0);
        QVERIFY(set["token"].isNull());
        // A read-only dump leaves no lock file behind for the settings box.
        QVERIFY(!QFileInfo::exists(t.path("settings.lock")));
    }

    void verifyAndCompact() {
        TempStore t;
        auto box = t.store->openBox(QStringLiteral("plain"));
        // Twenty puts of the same key leave one live entry and 19 superseded ones in the file,
        // which verify counts as deletedEntries.
        for (int i = 0; i < 20; ++i) box->put(QStringLiteral("k"), Value(qint64(i)));
        t.store->closeAll();
        QFile f(t.path("plain.qbox"));
        QVERIFY(f.open(QIODevice::Append));
        // Appends 11 bytes after the last complete frame. verify must report damagedTailCut and
        // still exit with 0.
        f.write("\x30\x00\x00\x00garbage", 11);
        f.close();

        Result r = cli({"box", "verify", t.dir.path(), "plain"});
        QCOMPARE(r.code, 0);
        QJsonObject v = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(v["entries"].toInt(), 1);
        QCOMPARE(v["deletedEntries"].toInt(), 19);
        QVERIFY(v["damagedTailCut"].toBool());

        // compact must shrink the file, and a second verify must find no deleted entries. The
        // surviving value is the last one put, 19.
        r = cli({"box", "compact", t.dir.path(), "plain"});
        QCOMPARE(r.code, 0);
        v = QJsonDocument::fromJson(r.out).object();
        QVERIFY(v["sizeAfter"].toInteger() < v["sizeBefore"].toInteger());
        r = cli({"box", "verify", t.dir.path(), "plain"});
        QCOMPARE(QJsonDocument::fromJson(r.out).object()["deletedEntries"].toInt(), 0);
        QCOMPARE(jsonLines(cli({"box", "dump", t.dir.path(), "plain"}).out).value(0)["value"].toInt(), 19);
    }

    void failuresGoToStderr() {
        TempStore t;
        // The file holds one hand-built frame for key k that the tool rejects. It must exit with
        // 1, print nothing on stdout and name the unknown typeId on stderr.
        writeFileBytes(t.path("bad.qbox"), frames::frame(frames::keyBytes("k") + QByteArray(1, char(32 + 99))));
        Result r = cli({"box", "verify", t.dir.path(), "bad"});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY(r.err.contains("unknown typeId"));
        // Dumping a box that has no file fails with exit code 1, and the failed read must not
        // create the file.
        r = cli({"box", "dump", t.dir.path(), "missing"});
        QCOMPARE(r.code, 1);
        QVERIFY(!QFileInfo::exists(t.path("missing.qbox")));
    }
};

QTEST_GUILESS_MAIN(TestCliBox)
#include "tst_cli_box.moc"
