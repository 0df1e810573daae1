// A push is one transaction: quorvel-server killed (SIGKILL) while devices push leaves
// every push stored whole or not at all, and the restarted service serves what was taken.
#include "api_client.h"
#include "server_fixture.h"

#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <csignal>

// Starts the binary named by QUORVEL_SERVER as a child process, reading its merged console output
// for the listening port and the login code, both kept in m_console. After signing in, two threads
// push 500-folder batches until the process is SIGKILLed, which happens once at least four pushes
// have been answered. A second process is started on the same data directory and database, and all
// folders are pulled page by page. Records are grouped by batch prefix: each batch found must hold
// exactly 500 records, and there must be at least as many batches as answered pushes.
class TestServerCrash : public QObject {
    Q_OBJECT

    struct Running {
        std::unique_ptr<QProcess> process;
        int port = 0;
    };

    Running start(const QString &data, const QString &url) {
        Running r;
        r.process = std::make_unique<QProcess>();
        // Port 0 lets the system choose one, and the actual port is read back from the output.
        QStringList args{"--data", data, "--listen", "127.0.0.1:0", "--code-interval", "0"};
        if (!url.isEmpty()) args << "--database" << url;
        r.process->setProcessChannelMode(QProcess::MergedChannels);
        r.process->start(QString::fromLocal8Bit(qgetenv("QUORVEL_SERVER")), args);
        QByteArray out;
        // Waits up to 20 s for the "listening on" line or for the process to exit; with no match
        // the port stays 0, which callers assert against.
        QTest::qWaitFor([&] {
            r.process->waitForReadyRead(100);
            out += r.process->readAll();
            return out.contains("listening on") || r.process->state() == QProcess::NotRunning;
        }, 20000);
        const auto m = QRegularExpression("127\\.0\\.0\\.1:(\\d+)").match(QString::fromUtf8(out));
        r.port = m.hasMatch() ? m.captured(1).toInt() : 0;
        // Replaces the console buffer with this run's output, so codeFrom searches only the
        // current process.
        m_console = out;
        return r;
    }

    QString codeFrom(Running &r, const QString &email) {
        QString code;
        QTest::qWaitFor([&] {
            r.process->waitForReadyRead(100);
            m_console += r.process->readAll();
            // Searches all accumulated output for a six-digit code following the escaped email;
            // after 10 s without a match an empty code is returned.
            const auto m = QRegularExpression("登录验证码 " + QRegularExpression::escape(email) + ": (\\d{6})").match(QString::fromUtf8(m_console));
            if (m.hasMatch()) code = m.captured(1);
            return !code.isEmpty();
        }, 10000);
        return code;
    }

    QByteArray m_console;

private slots:
    void killedDuringPushesKeepsWholePushes() {
        if (qEnvironmentVariableIsEmpty("QUORVEL_SERVER")) QSKIP("QUORVEL_SERVER names no program");
        QTemporaryDir data;
        QString url, why;
        if (testOnPostgres()) {
            url = freshPostgresDatabase(&why);
            if (url.isEmpty()) {
                if (ServerFixture::backendMissing()) QSKIP(qPrintable(why));
                QFAIL(qPrintable(why));
            }
        }
        Running server = start(data.path(), url);
        QVERIFY2(server.port > 0, m_console.constData());
        ApiCaller api(server.port);
        QCOMPARE(api.post("/api/auth/send-code", {{"email", "a@example.com"}}).status, 200);
        const ApiReply login = api.post("/api/auth/login", {{"email", "a@example.com"}, {"code", codeFrom(server, "a@example.com")}, {"deviceName", "a"}});
        QCOMPARE(login.status, 200);
        const QString token = login.json().value("token").toString();

        // Two devices push batches of 500 folders until the service dies under them.
        const int batchSize = 500;
        // Atomic because both pusher threads increment it while the main thread reads it.
        std::atomic<int> answered{0};
        std::vector<std::thread> pushers;
        for (int t = 0; t < 2; ++t)
            pushers.emplace_back([&, t] {
                ApiCaller pusher(server.port);
                pusher.token = token;
                for (int batch = 0;; ++batch) {
                    QJsonArray records;
                    for (int i = 0; i < batchSize; ++i)
                        records.append(QJsonObject{{"id", QStringLiteral("t%1b%2_%3").arg(t).arg(batch).arg(i)}, {"name", QString(200, 'n')},
                                                   {"updatedAt", "2026-01-01T00:00:00.000Z"}, {"isDeleted", false}});
                    // Any non-200 reply, including a failure after the kill, ends this thread's
                    // loop.
                    if (pusher.post("/api/sync/push", {{"table", "folders"}, {"records", records}}).status != 200) return;
                    ++answered;
                }
            });
        // Waits for at least four answered pushes before killing the server.
        QVERIFY(QTest::qWaitFor([&] { return answered >= 4; }, 60000));
        ::kill(pid_t(server.process->processId()), SIGKILL);
        server.process->waitForFinished(10000);
        // Joined only after the kill, when each pusher's next request fails and its loop returns.
        for (std::thread &t : pushers) t.join();

        Running again = start(data.path(), url);
        QVERIFY2(again.port > 0, m_console.constData());
        ApiCaller reader(again.port);
        reader.token = token;
        QHash<QString, int> perBatch;
        for (int offset = 0;; offset += 500) {
            // A null lastSyncAt asks for all records; pages of 500 are read until hasMore is
            // false.
            const QJsonObject page = reader.post("/api/sync/pull", {{"table", "folders"}, {"lastSyncAt", QJsonValue()}, {"offset", offset}, {"limit", 500}}).json();
            for (const QJsonValue &v : page.value("records").toArray()) ++perBatch[v.toObject().value("id").toString().section('_', 0, 0)];
            if (!page.value("hasMore").toBool()) break;
        }
        // Every answered push must be stored; extra batches are allowed, since a push can commit
        // without its reply arriving.
        QVERIFY(perBatch.size() >= answered.load());
        // A batch with any count other than 500 means a push was stored in part.
        for (auto it = perBatch.cbegin(); it != perBatch.cend(); ++it) QVERIFY2(it.value() == batchSize, qPrintable(it.key()));
        again.process->terminate();
        again.process->waitForFinished(10000);
    }
};

QTEST_GUILESS_MAIN(TestServerCrash)
#include "tst_server_crash.moc"
