/*
 * Runs the service inside the test process. PgInstance creates, starts and stops a throw-away
 * PostgreSQL cluster through initdb and pg_ctl, running them as postgres when the process is root.
 * freshPostgresDatabase keeps one such cluster per program and hands out a new database in it on
 * each call. ServerFixture opens the database and builds a ServerConfig whose sendCode and
 * synthesize hooks record into its own fields. It then binds to a port the system picks and serves
 * on a thread of its own, and tests read codes back through codeFor under the mutex the server
 * threads write under.
 */
#pragma once

// quorvel-server in the test's own process, on a free loopback port, over SQLite in a
// temporary directory or over a real PostgreSQL server started for the test
// (QUORVEL_TEST_DATABASE=postgresql). Sign-in codes are caught instead of printed.
#include "database.h"
#include "server.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QSqlError>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

// A PostgreSQL server of its own in a temporary directory, listening on a socket there.
class PgInstance {
public:
    // Stopping here shuts the cluster down even when it is held by a static pointer that is only
    // destroyed at program exit.
    ~PgInstance() { stop(); }

    // Returns the bin directory of the first listed major version, tried 17, then 16, then 15,
    // whose pg_ctl exists. It is empty when none is installed, which backendMissing reads as a
    // reason to skip.
    static QString binDir() {
        for (const QString &v : {QStringLiteral("17"), QStringLiteral("16"), QStringLiteral("15")}) {
            const QString dir = QStringLiteral("/usr/lib/postgresql/") + v + QStringLiteral("/bin");
            if (QFile::exists(dir + QStringLiteral("/pg_ctl"))) return dir;
        }
        return {};
    }

    // False with `why` set when PostgreSQL is not installed or does not start.
    bool start(QString *why) {
        const QString bin = binDir();
        if (bin.isEmpty()) {
            *why = QStringLiteral("PostgreSQL is not installed");
            return false;
        }
        // An unusable temporary directory returns false without setting why.
        if (!m_dir.isValid()) return false;
        m_data = m_dir.path() + QStringLiteral("/data");
        // initdb refuses to run as root: the cluster belongs to the postgres user then.
        if (geteuid() == 0) {
            // run() puts this prefix before every command, so initdb and pg_ctl run as postgres;
            // the chown hands that user the temporary directory.
            m_runAs = {QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")};
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("postgres"), m_dir.path()});
        }
        // Trust authentication for user quorvel lets the fixture connect without a password;
        // --no-sync skips flushing the new cluster to disk.
        if (!run(bin + QStringLiteral("/initdb"), {QStringLiteral("-D"), m_data, QStringLiteral("-A"), QStringLiteral("trust"),
                                                  QStringLiteral("-U"), QStringLiteral("quorvel"), QStringLiteral("--no-sync"),
                                                  QStringLiteral("-E"), QStringLiteral("UTF8")}, why))
            return false;
        // With empty listen_addresses the server listens only on a Unix socket in the temporary
        // directory, so 5432 names that socket rather than a network port that could clash. fsync
        // is off and connections are raised to 300.
        const QString options = QStringLiteral("-p 5432 -k %1 -c listen_addresses='' -c fsync=off -c max_connections=300").arg(m_dir.path());
        // -w makes pg_ctl wait until the server accepts connections; the server log goes into the
        // temporary directory.
        if (!run(bin + QStringLiteral("/pg_ctl"), {QStringLiteral("-D"), m_data, QStringLiteral("-o"), options, QStringLiteral("-w"),
                                                   QStringLiteral("-l"), m_dir.path() + QStringLiteral("/log"), QStringLiteral("start")}, why))
            return false;
        m_started = true;
        return true;
    }

    QString url() const { return QStringLiteral("postgresql://quorvel@localhost:5432/postgres?host=") + m_dir.path(); }

    void stop() {
        if (!m_started) return;
        QString ignored;
        // Immediate shutdown with errors ignored, since the cluster goes away with the temporary
        // directory anyway.
        run(binDir() + QStringLiteral("/pg_ctl"), {QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("immediate"),
                                                   QStringLiteral("stop")}, &ignored);
        m_started = false;
    }

private:
    bool run(const QString &program, const QStringList &args, QString *why) {
        QProcess p;
        // Starts from m_runAs, so under root the list reads runuser -u postgres -- program args,
        // and takeFirst() makes runuser the program.
        QStringList all = m_runAs;
        all << program << args;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(all.takeFirst(), all);
        // Fails on a 60-second timeout or a non-zero exit; why then gets the program followed by
        // the last 400 characters of its merged output.
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            *why = program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll()).right(400);
            return false;
        }
        return true;
    }

    QTemporaryDir m_dir;
    QString m_data;
    QStringList m_runAs;
    bool m_started = false;
};

inline bool testOnPostgres() { return qgetenv("QUORVEL_TEST_DATABASE") == "postgresql"; }

// One PostgreSQL server per test program, a fresh database in it per fixture.
inline QString freshPostgresDatabase(QString *why) {
    // The cluster, any start failure and the name counter are static. The cluster therefore starts
    // at most once per program, and a failed start is never retried: later calls return the same
    // failure text.
    static std::unique_ptr<PgInstance> instance;
    static QString failure;
    static int next = 0;
    if (!instance && failure.isEmpty()) {
        instance = std::make_unique<PgInstance>();
        if (!instance->start(&failure)) instance.reset();
    }
    if (!instance) {
        *why = failure;
        return {};
    }
    // Names count up as quorvel_test_1, quorvel_test_2 and so on, so each fixture gets an empty
    // database of its own.
    const QString name = QStringLiteral("quorvel_test_%1").arg(++next);
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pg-admin"));
        const QUrl url(instance->url());
        // The host is the socket directory taken from the URL's query; the port and user name come
        // from the URL itself.
        admin.setHostName(QUrlQuery(url).queryItemValue(QStringLiteral("host")));
        admin.setPort(url.port());
        admin.setUserName(url.userName());
        admin.setDatabaseName(QStringLiteral("postgres"));
        // An error is only written into why and checked after the block, so why must arrive empty.
        if (!admin.open() || !QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE ") + name)) *why = admin.lastError().text();
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pg-admin"));
    if (!why->isEmpty()) return {};
    // Swaps in the new database name: …/postgres?host=/tmp/x becomes …/quorvel_test_1?host=/tmp/x.
    return instance->url().replace(QStringLiteral("/postgres?"), QLatin1Char('/') + name + QLatin1Char('?'));
}

struct ServerFixture {
    QTemporaryDir dir;
    // Members are destroyed in reverse order of declaration, so server goes before db and db
    // before dir; the destructor also resets server and db in that order itself.
    std::unique_ptr<qserver::Database> db;
    std::unique_ptr<qserver::Server> server;
    std::thread serving;
    std::mutex codesMutex;
    QMap<QString, QString> codes;   // e-mail -> last code sent
    // Counts calls to the synthesize hook; it is atomic because server threads make those calls.
    std::atomic<int> synthesized{0};
    QString databaseUrl;   // empty: SQLite in `dir`

    // True when a failure to start means the back end is missing here, not broken.
    static bool backendMissing() { return testOnPostgres() && PgInstance::binDir().isEmpty(); }

    // Starts on the back end the environment names. False with `why` when it cannot.
    bool start(QString *why, const std::function<void(qserver::ServerConfig &)> &adjust = {}) {
        QString url;
        if (testOnPostgres()) {
            // Only PostgreSQL gets a URL; on SQLite url stays empty and Database works inside dir.
            url = freshPostgresDatabase(why);
            if (url.isEmpty()) return false;
        }
        databaseUrl = url;
        db = std::make_unique<qserver::Database>(url, dir.path());
        try {
            db->open();
        } catch (const std::exception &e) {
            *why = QString::fromLocal8Bit(e.what());
            return false;
        }
        qserver::ServerConfig config;
        config.dataDir = dir.path();
        // Port 0 lets the system pick a free port, and port() reads back the one bound.
        config.port = 0;
        config.threads = 8;
        // Runs on server threads, hence the lock; a later code for the same address replaces the
        // earlier one.
        config.sendCode = [this](const QString &email, const QString &code) {
            std::lock_guard lock(codesMutex);
            codes[email] = code;
        };
        // Returns ID3 followed by the word, so tests can recognise synthesized audio and count how
        // often it was really produced.
        config.synthesize = [this](const std::string &word) {
            ++synthesized;
            return std::string("ID3") + word;
        };
        // Applied after the defaults, so a test can override any of them.
        if (adjust) adjust(config);
        server = std::make_unique<qserver::Server>(config, *db);
        // Binds on this thread so a failure is reported before any thread starts; serve() then
        // blocks on its own thread until stop().
        if (!server->bind()) {
            *why = server->error();
            return false;
        }
        serving = std::thread([this] { server->serve(); });
        return true;
    }

    ~ServerFixture() {
        // stop() first so serve() returns and the join cannot hang; the server is released before
        // the database it was built on.
        if (server) server->stop();
        if (serving.joinable()) serving.join();
        server.reset();
        db.reset();
    }

    int port() const { return server->port(); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server->port()); }
    QString codeFor(const QString &email) {
        std::lock_guard lock(codesMutex);
        return codes.value(email);
    }
};
