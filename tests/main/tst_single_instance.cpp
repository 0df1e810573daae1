// The single-instance hand-over: a later start gives its files to the running instance
// and learns whether it took them. Run twice by CTest: on a private session bus (the
// D-Bus road) and with no reachable bus (the local socket). The later start runs on a
// thread of its own, as it would in its own process: its call waits for the answer while
// the running instance's event loop must serve it.
#include "main/single_instance.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <future>

using namespace quorvel;

namespace {

bool notifyFromAnotherStart(const QString &dataDir, const QStringList &paths) {
    auto later = std::async(std::launch::async, [dataDir, paths] { return SingleInstance(dataDir).notifyRunning(paths); });
    while (later.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return later.get();
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // CTest says which road this run takes; a bus that is expected must be used.
        const bool expectBus = qEnvironmentVariableIntValue("QUORVEL_EXPECT_BUS") == 1;
        SingleInstance probe(m_dir.path() + QStringLiteral("/probe"));
        probe.listen();
        QCOMPARE(probe.listensOnBus(), expectBus);
    }

    void handsOverTheFiles_data() {
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("only come forward") << QStringList();
        QTest::newRow("one file") << QStringList{QStringLiteral("/home/u/Music/a.mp3")};
        QTest::newRow("names as they are") << QStringList{QStringLiteral("/tmp/新 建/听力 1.m4a"),
                                                          QStringLiteral("/tmp/line\nbreak.wav"),
                                                          QStringLiteral("/tmp/\"quoted\" \\ name.aac")};
    }
    void handsOverTheFiles() {
        QFETCH(QStringList, paths);
        const QString dataDir = m_dir.path() + QStringLiteral("/data");
        SingleInstance running(dataDir);
        running.listen();
        QSignalSpy activated(&running, &SingleInstance::activationRequested);
        QVERIFY(notifyFromAnotherStart(dataDir, paths));
        QTRY_COMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toStringList(), paths);
    }

    // Nobody running, or somebody running on other data: the later start is told so.
    void nobodyToTakeThem() {
        const QString dataDir = m_dir.path() + QStringLiteral("/alone");
        QVERIFY(!notifyFromAnotherStart(dataDir, {QStringLiteral("/a.mp3")}));
        SingleInstance other(m_dir.path() + QStringLiteral("/other"));
        other.listen();
        QSignalSpy activated(&other, &SingleInstance::activationRequested);
        QVERIFY(!notifyFromAnotherStart(dataDir, {QStringLiteral("/a.mp3")}));
        QCOMPARE(activated.count(), 0);
    }

    // An instance that ended leaves nothing that answers in its place, and the next one
    // on the same data takes the channel over.
    void theNextInstanceTakesOver() {
        const QString dataDir = m_dir.path() + QStringLiteral("/again");
        {
            SingleInstance first(dataDir);
            first.listen();
        }
        QVERIFY(!notifyFromAnotherStart(dataDir, {}));
        SingleInstance second(dataDir);
        second.listen();
        QSignalSpy activated(&second, &SingleInstance::activationRequested);
        QVERIFY(notifyFromAnotherStart(dataDir, {QStringLiteral("/b.wav")}));
        QTRY_COMPARE(activated.count(), 1);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
