// The real executable: start-up on an empty directory, orderly exit on SIGTERM/SIGINT
// and when its window is closed.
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
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("window closed") << 0;
    }
    void quittingClosesEveryBox() {
        QFETCH(int, signal);
        QTemporaryDir dir;
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUORVEL_DATA_DIR", dir.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        app.setProcessEnvironment(env);
        // 0: the window closes as a user closes it, once it has shown a frame.
        const QStringList args = signal ? QStringList() : QStringList{"--close-after-first-frame"};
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
        QVERIFY(QFileInfo::exists(dir.path() + "/groups.qbox"));
    }
};

QTEST_GUILESS_MAIN(TestHostShutdown)
#include "tst_host_shutdown.moc"
