// The real executable: start-up on an empty directory, orderly exit on SIGTERM/SIGINT
// and when its window is closed, also while the data is still loading.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class TestHostShutdown : public QObject {
    Q_OBJECT

    static int lockCount(const QString &dir) { return QDir(dir).entryList({"*.lock"}, QDir::Files).size(); }

private slots:
    void quittingClosesEveryBox_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("closeFlag");
        QTest::addColumn<bool>("everyBox");
        QTest::newRow("SIGTERM") << int(SIGTERM) << QString() << true;
        QTest::newRow("SIGINT") << int(SIGINT) << QString() << true;
        QTest::newRow("window closed") << 0 << "--close-when-ready" << true;
        // Closed with the first frame, before the data has loaded: the loader stops
        // between two boxes and what it opened is closed.
        QTest::newRow("window closed while loading") << 0 << "--close-after-first-frame" << false;
    }
    void quittingClosesEveryBox() {
        QFETCH(int, signal);
        QFETCH(QString, closeFlag);
        QFETCH(bool, everyBox);
        QTemporaryDir dir;
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUORVEL_DATA_DIR", dir.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        app.setProcessEnvironment(env);
        // 0: the window closes as a user closes it.
        const QStringList args = signal ? QStringList() : QStringList{closeFlag};
        app.start(QString::fromLocal8Bit(qgetenv("QUORVEL_HOST")), args);
        QVERIFY(app.waitForStarted());
        if (signal) {
            QTRY_COMPARE_WITH_TIMEOUT(lockCount(dir.path()), 10, 15000);
            QVERIFY(QFileInfo::exists(dir.path() + "/groups.qbox"));
            ::kill(pid_t(app.processId()), signal);
        }
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QCOMPARE(lockCount(dir.path()), 0);
        QVERIFY(QFileInfo::exists(dir.path() + "/folders.qbox"));
        if (everyBox) QVERIFY(QFileInfo::exists(dir.path() + "/groups.qbox"));
    }
};

QTEST_GUILESS_MAIN(TestHostShutdown)
#include "tst_host_shutdown.moc"
