// A writer killed at random moments (mid-append, mid-compaction) never costs more than
// the frame it was writing, and the box always opens again; a change of several records
// (a reorder, a subtitle import) is found whole or not at all. QUORVEL_CRASH_SEED
// repeats a run's kill times.
#include "main/startup.h"
#include "services/storage/storage_service.h"
#include "store/box_store.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstring>
#include <unistd.h>

using namespace quorvel::store;

namespace {

constexpr int kKeys = 150;

QString keyFor(qint64 i) { return QStringLiteral("k%1").arg(i % kKeys); }
QString valueFor(qint64 i) { return QStringLiteral("%1:").arg(i) + QString(int(i % 97), QLatin1Char('x')); }

// Child mode: put forever, acknowledging each completed put on stdout.
int appendForever(const char *dir, qint64 start) {
    BoxStore s;
    s.setStorageDirectory(QString::fromLocal8Bit(dir));
    auto box = s.openBox(QStringLiteral("crash"));
    for (qint64 i = start;; ++i) {
        box->put(keyFor(i), Value(valueFor(i)));
        if (i % 20 == 0) box->flush();
        const QByteArray ack = QByteArray::number(i) + '\n';
        if (::write(1, ack.constData(), size_t(ack.size())) < 0) return 1;
    }
}

// Child mode: what the file list screen does, over and over: replace the sentences of
// audio file "a" (a subtitle import) and reorder the folder's files, each in one write,
// acknowledging each completed round on stdout.
constexpr int kImported = 40;
constexpr int kFiles = 12;

QString sentenceId(qint64 round, int i) { return QStringLiteral("s_%1_%2").arg(round).arg(i); }

int importAndReorderForever(const char *dir, qint64 start) {
    BoxStore s;
    quorvel::StorageService storage(s);
    if (quorvel::Startup::run(s, storage, QString::fromLocal8Bit(dir)) != quorvel::Startup::Outcome::Ready) return 3;
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    if (!storage.getAudioFile(QStringLiteral("a")))
        for (int i = 0; i < kFiles; ++i)
            storage.addAudioFile(quorvel::AudioFile::create(i == 0 ? QStringLiteral("a") : QStringLiteral("f%1").arg(i),
                                                            QStringLiteral("folder"), QStringLiteral("/x.mp3"),
                                                            QStringLiteral("x.mp3"), 10, t0, i));
    for (qint64 round = start;; ++round) {
        std::vector<std::shared_ptr<quorvel::Sentence>> added;
        // Long texts: one import spans many pages, so a kill can land inside its write.
        for (int i = 0; i < kImported; ++i)
            added.push_back(quorvel::Sentence::create(sentenceId(round, i), QStringLiteral("a"), i * 1000.0, i * 1000.0 + 900,
                                                      QString(400, QLatin1Char('a' + i % 26)), QStringLiteral("句子")));
        storage.replaceSentences(storage.getSentencesByAudio(QStringLiteral("a")), added);
        auto files = storage.getAudioFilesByFolder(QStringLiteral("folder"));
        std::rotate(files.begin(), files.begin() + 1 + round % (kFiles - 1), files.end());
        storage.updateAudioFilesOrder(files);
        const QByteArray ack = QByteArray::number(round) + '\n';
        if (::write(1, ack.constData(), size_t(ack.size())) < 0) return 1;
    }
}

quint32 crashSeed() {
    bool ok = false;
    const quint32 fixed = qEnvironmentVariable("QUORVEL_CRASH_SEED").toUInt(&ok);
    return ok ? fixed : QRandomGenerator::global()->generate();
}

// Starts the child in `mode`, waits until it is under way, kills it after a random pause
// and returns the last round (or put) it acknowledged.
qint64 runAndKill(const QString &mode, const QString &dir, qint64 start, QRandomGenerator &rng, int maxPauseMs) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {mode, dir, QString::number(start)});
    if (!child.waitForStarted()) return -2;
    if (!child.waitForReadyRead(30000)) return -2;
    QThread::msleep(rng.bounded(maxPauseMs));
    ::kill(pid_t(child.processId()), SIGKILL);
    if (!child.waitForFinished(10000)) return -2;
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    qint64 lastAck = start - 1;
    for (int i = 0; i + 1 < lines.size(); ++i) lastAck = lines[i].toLongLong();
    return lastAck;
}

} // namespace

class TestBoxCrash : public QObject {
    Q_OBJECT

private slots:
    void killedWriterLosesAtMostTheFrameInFlight() {
        QTemporaryDir dir;
        const quint32 seed = crashSeed();
        qInfo("seed %u (QUORVEL_CRASH_SEED repeats it)", seed);
        QRandomGenerator rng(seed);
        QHash<QString, QString> expected;
        int compactionsSeen = 0;
        for (int run = 0; run < 50; ++run) {
            const qint64 start = qint64(run) * 1000000;
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--append"), dir.path(), QString::number(start)});
            QVERIFY(child.waitForStarted());
            // Kill at a random moment once the writer is under way (a loaded machine may
            // take long to start it).
            QVERIFY(child.waitForReadyRead(30000));
            QThread::msleep(rng.bounded(60));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(10000));
            const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
            // The last element is the unfinished line (empty when the output ended cleanly).
            qint64 lastAck = start - 1;
            for (int i = 0; i + 1 < lines.size(); ++i) lastAck = lines[i].toLongLong();
            for (qint64 i = start; i <= lastAck; ++i) expected[keyFor(i)] = valueFor(i);
            const qint64 inFlight = lastAck + 1;

            BoxStore s;
            s.setStorageDirectory(dir.path());
            std::shared_ptr<BoxBase> box;
            try {
                box = s.openBox(QStringLiteral("crash"));
            } catch (const StoreError &e) {
                QFAIL(qPrintable(QStringLiteral("run %1: reopen failed: %2").arg(run).arg(e.message())));
            }
            for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
                const Value v = box->get(it.key());
                QVERIFY2(v.is<QString>(), qPrintable(QStringLiteral("run %1: %2 lost").arg(run).arg(it.key())));
                const bool ok = v.as<QString>() == it.value()
                                || (it.key() == keyFor(inFlight) && v.as<QString>() == valueFor(inFlight));
                QVERIFY2(ok, qPrintable(QStringLiteral("run %1: %2 holds %3").arg(run).arg(it.key(), v.as<QString>().left(20))));
            }
            if (!expected.contains(keyFor(inFlight)) && box->containsKey(keyFor(inFlight)))
                QCOMPARE(box->get(keyFor(inFlight)).as<QString>(), valueFor(inFlight));
            QVERIFY(box->length() <= expected.size() + 1);
            if (box->containsKey(keyFor(inFlight))) expected[keyFor(inFlight)] = box->get(keyFor(inFlight)).as<QString>();
            if (box->deletedEntries() < (lastAck - start)) ++compactionsSeen;
            box->close();
        }
        QVERIFY(expected.size() > 0);
        qInfo("%d runs saw a compaction", compactionsSeen);
    }

    void killedImportOrReorderLeavesAllOrNothing() {
        QTemporaryDir dir;
        const quint32 seed = crashSeed();
        qInfo("seed %u (QUORVEL_CRASH_SEED repeats it)", seed);
        QRandomGenerator rng(seed);
        qint64 committed = -1;   // the newest round known to be complete
        for (int run = 0; run < 25; ++run) {
            const qint64 start = qint64(run) * 1000000;
            const qint64 lastAck = runAndKill(QStringLiteral("--import"), dir.path(), start, rng, 80);
            QVERIFY2(lastAck >= -1, "the child did not run");
            if (lastAck >= start) committed = lastAck;

            BoxStore s;
            quorvel::StorageService storage(s);
            QCOMPARE(quorvel::Startup::run(s, storage, dir.path()), quorvel::Startup::Outcome::Ready);
            // The live sentences of "a" are exactly one import: the last acknowledged one
            // or the one in flight, never a mix and never none once one has completed.
            const auto live = storage.getSentencesByAudio(QStringLiteral("a"));
            QSet<QString> rounds;
            for (const auto &sen : live) rounds.insert(sen->id.section(QLatin1Char('_'), 1, 1));
            const QString where = QStringLiteral("run %1 (acknowledged %2)").arg(run).arg(lastAck);
            if (committed < 0 && live.empty()) { s.closeAll(); continue; }
            QVERIFY2(rounds.size() == 1, qPrintable(where + QStringLiteral(": sentences of %1 imports").arg(rounds.size())));
            QVERIFY2(int(live.size()) == kImported, qPrintable(where + QStringLiteral(": %1 sentences").arg(live.size())));
            const qint64 round = rounds.begin()->toLongLong();
            QVERIFY2(round == committed || round == lastAck + 1 || (lastAck < start && round == start),
                     qPrintable(where + QStringLiteral(": import %1").arg(round)));
            committed = round;
            // The files' positions come from one reorder: each position exactly once.
            const auto files = storage.getAudioFilesByFolder(QStringLiteral("folder"));
            QCOMPARE(int(files.size()), kFiles);
            for (int i = 0; i < kFiles; ++i)
                QVERIFY2(files[size_t(i)]->sortOrder == i, qPrintable(where + QStringLiteral(": positions of two reorders")));
            s.closeAll();
        }
    }
};

int main(int argc, char *argv[]) {
    if (argc >= 4 && std::strcmp(argv[1], "--append") == 0) return appendForever(argv[2], std::atoll(argv[3]));
    if (argc >= 4 && std::strcmp(argv[1], "--import") == 0) return importAndReorderForever(argv[2], std::atoll(argv[3]));
    QCoreApplication app(argc, argv);
    TestBoxCrash tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_box_crash.moc"
