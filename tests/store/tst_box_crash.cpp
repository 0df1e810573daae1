// A writer killed at random moments (mid-append, mid-compaction) never costs more than
// the frame it was writing, and the box always opens again.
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

} // namespace

class TestBoxCrash : public QObject {
    Q_OBJECT

private slots:
    void killedWriterLosesAtMostTheFrameInFlight() {
        QTemporaryDir dir;
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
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
};

int main(int argc, char *argv[]) {
    if (argc >= 4 && std::strcmp(argv[1], "--append") == 0) return appendForever(argv[2], std::atoll(argv[3]));
    QCoreApplication app(argc, argv);
    TestBoxCrash tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_box_crash.moc"
