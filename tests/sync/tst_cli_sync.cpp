// `quorvel-cli sync DIR` against the fake service: progress lines and counts, a second
// directory receiving what the first pushed, and the exit code and message of failures.
#include "support/app_fixture.h"
#include "support/fake_service.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

using namespace quorvel;

namespace {

// An exit code of -1 with empty output means the tool did not start or did not finish.
struct CliRun {
    int exitCode = -1;
    QString out, err;
};

// The fake service answers from this process's event loop, so the tool runs while the
// loop turns.
CliRun runSync(const FakeService &service, const QString &dir) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tool finds the fake service through this variable; the rest of the environment is passed
    // on as it is.
    env.insert(QStringLiteral("QUORVEL_API_BASE_URL"), service.baseUrl().toString());
    p.setProcessEnvironment(env);
    // The tool's path comes from the QUORVEL_CLI variable of the test run.
    p.start(QString::fromLocal8Bit(qgetenv("QUORVEL_CLI")), {QStringLiteral("sync"), dir});
    if (!p.waitForStarted(10000)) return {};
    // A tool that hangs counts as failed (exit code -1), not as whatever it printed so far.
    if (!QTest::qWaitFor([&p] { return p.state() == QProcess::NotRunning; }, 60000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return CliRun{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Stores a token and a user id in the fixture's settings so the tool sees a signed-in account. The
// token also names the account in the fake service's sync bookkeeping.
void signIn(AppFixture &app) {
    auto s = app.storage->getSettings();
    s->token = QStringLiteral("tok-cli-account");
    s->userId = QStringLiteral("user-1");
    app.storage->saveSettings(s);
}

} // namespace

class TestCliSync : public QObject {
    Q_OBJECT
private slots:
    void secondDirectoryReceivesWhatTheFirstPushed() {
        FakeService service;
        AppFixture a, b;
        a.start();
        b.start();
        signIn(a);
        signIn(b);
        a.storage->addFolder(Folder::create("f1", "Lessons", QDateTime::currentDateTimeUtc(), 1));
        // Both stores close their boxes before the tool, which is a separate process, opens the
        // same directories.
        a.store->closeAll();
        b.store->closeAll();

        const CliRun first = runSync(service, a.dir.path());
        QCOMPARE(first.exitCode, 0);
        const QStringList lines = first.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The folder just pushed comes back in the same run's pull, so the pull line reads 1/1.
        QVERIFY2(lines.contains(QStringLiteral("push folders 0/1")), qPrintable(first.out));
        QVERIFY(lines.contains(QStringLiteral("pull folders 1/1")));
        QVERIFY(lines.contains(QStringLiteral("同步成功")));
        QVERIFY(lines.contains(QStringLiteral("push_folders 1")));
        QCOMPARE(service.syncRecords(QStringLiteral("tok-cli-account"), QStringLiteral("folders")).size(), 1);

        // The second directory holds the same token, so its pull returns what the first one
        // pushed.
        const CliRun second = runSync(service, b.dir.path());
        QCOMPARE(second.exitCode, 0);
        QVERIFY2(second.out.contains(QStringLiteral("pull_folders 1")), qPrintable(second.out));
        // Restarting reloads the store after the tool's writes, so the folder and the bookmark are
        // read from its files.
        b.restart();
        QCOMPARE(b.storage->getFolder("f1")->name, QStringLiteral("Lessons"));
        QVERIFY(b.storage->getSettings()->lastSyncAt->contains(QStringLiteral("folders")));
    }

    void failures_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("signed out") << false << 200 << "请登录后使用此功能";
        QTest::newRow("server failure") << true << 500 << "服务器内部错误，请联系管理员";
        QTest::newRow("rejected request") << true << 400 << "请求参数错误，请稍后重试";
    }
    void failures() {
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        QFETCH(QString, message);
        FakeService service;
        // Only the pull route is replaced. In the signed-out row every route keeps its default
        // answer, so that failure comes from the missing sign-in.
        if (status != 200) service.on("POST", "/api/sync/pull", FakeResponse::json(status, QJsonObject{{"error", "no"}}));
        AppFixture app;
        app.start();
        if (signedIn) signIn(app);
        app.store->closeAll();
        const CliRun run = runSync(service, app.dir.path());
        // Every failure row exits with 1, prints its message on stderr and never prints the
        // success line.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(!run.out.contains(QStringLiteral("同步成功")));
    }
};

QTEST_GUILESS_MAIN(TestCliSync)
#include "tst_cli_sync.moc"
