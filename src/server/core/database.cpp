/*
 * Opens a connection per thread to SQLite or PostgreSQL, chosen from the URL, then creates and
 * upgrades the schema and runs write transactions with retries. The constructor fixes the dialect,
 * the driver and a name prefix for this instance. connection() builds connection names from that
 * prefix plus the thread id, so the destructor can find every connection and cached statement of
 * this instance. open() makes the SQLite directory, connects and migrates. write() wraps work in
 * BEGIN/COMMIT and reruns it when DatabaseError::busy, set by fail() through isBusy(), reports a
 * lock conflict; exec() keeps prepared PostgreSQL statements per connection in g_prepared.
 */
#include "database.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <unordered_map>
#include <chrono>
#include <mutex>
#include <thread>

namespace qserver {

namespace {

// Counts the Database objects built in this process; each takes the next number for its prefix,
// e.g. "qserver-0-" then "qserver-1-". The trailing dash keeps "qserver-1-" from matching the
// names of instance 10.
std::atomic<int> g_instances{0};
// Kept PostgreSQL statements, per connection name; dropped before their connection is.
std::mutex g_preparedMutex;
// The outer key is a connection name and the inner key is the SQL text. A pointer to an inner map
// stays valid while other threads insert other names, because unordered_map keeps element
// references across rehashing.
std::unordered_map<QString, std::unordered_map<QString, QSqlQuery>> g_prepared;

// The schema, step by step; a step never changes once released. Types and statements
// mean the same on SQLite and PostgreSQL.
const char *const kMigrations[] = {
    R"SQL(
CREATE TABLE users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, created_at BIGINT NOT NULL);
CREATE TABLE login_codes (email TEXT PRIMARY KEY, code_hash TEXT NOT NULL, expires_at BIGINT NOT NULL,
                          attempts INTEGER NOT NULL);
CREATE TABLE rate_events (kind TEXT NOT NULL, subject TEXT NOT NULL, at BIGINT NOT NULL);
CREATE INDEX rate_events_lookup ON rate_events (kind, subject, at);
CREATE TABLE devices (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, name TEXT, fingerprint TEXT,
                      token_hash TEXT UNIQUE, created_at BIGINT NOT NULL, last_active_at BIGINT NOT NULL);
CREATE INDEX devices_user ON devices (user_id);
CREATE TABLE revoked_tokens (token_hash TEXT PRIMARY KEY, at BIGINT NOT NULL);
CREATE TABLE files (user_id TEXT NOT NULL, object_key TEXT NOT NULL, storage_name TEXT NOT NULL,
                    file_name TEXT, folder_id TEXT, size BIGINT NOT NULL, md5 TEXT NOT NULL,
                    created_at BIGINT NOT NULL, PRIMARY KEY (user_id, object_key));
CREATE TABLE asr_tasks (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, object_key TEXT NOT NULL,
                        status TEXT NOT NULL, result TEXT, error TEXT, created_at BIGINT NOT NULL,
                        claimed_at BIGINT);
CREATE INDEX asr_tasks_status ON asr_tasks (status, created_at);
CREATE TABLE sync_clock (user_id TEXT PRIMARY KEY, last_stamp BIGINT NOT NULL);
CREATE TABLE sync_records (user_id TEXT NOT NULL, tbl TEXT NOT NULL, rkey TEXT NOT NULL, data TEXT NOT NULL,
                           stamp BIGINT NOT NULL, deleted INTEGER NOT NULL, PRIMARY KEY (user_id, tbl, rkey));
CREATE INDEX sync_records_stamp ON sync_records (user_id, tbl, stamp);
CREATE TABLE pull_state (device_id TEXT NOT NULL, tbl TEXT NOT NULL, since TEXT, next_offset INTEGER NOT NULL,
                         last_stamp BIGINT NOT NULL, pulled_upto BIGINT NOT NULL, PRIMARY KEY (device_id, tbl));
CREATE TABLE dictionary (word TEXT PRIMARY KEY, entry TEXT NOT NULL);
)SQL",
};

// Decides whether write() may retry an error; the text test also catches a "database is locked"
// message whatever native code came with it.
bool isBusy(const QSqlError &e) {
    const QString native = e.nativeErrorCode();
    const QString text = e.text().toLower();
    // SQLite: SQLITE_BUSY (5) / SQLITE_LOCKED (6); PostgreSQL: serialization failure, deadlock.
    return native == QLatin1String("5") || native == QLatin1String("6") || native == QLatin1String("40001") ||
           native == QLatin1String("40P01") || text.contains(QLatin1String("database is locked"));
}

// Every database failure here leaves as a DatabaseError whose message is "what: driver text", with
// busy set when the error is a retryable conflict.
[[noreturn]] void fail(const QString &what, const QSqlError &e) {
    DatabaseError error((what + QLatin1String(": ") + e.text()).toStdString());
    error.busy = isBusy(e);
    throw error;
}

} // namespace

Database::Database(QString url, QString dataDir) : m_url(std::move(url)), m_dataDir(std::move(dataDir)) {
    m_prefix = QStringLiteral("qserver-%1-").arg(g_instances.fetch_add(1));
    // Only the two PostgreSQL schemes select PostgreSQL; every other URL, the empty one included,
    // falls to SQLite.
    if (m_url.startsWith(QLatin1String("postgresql://")) || m_url.startsWith(QLatin1String("postgres://"))) {
        m_dialect = Dialect::Postgres;
        m_driver = QStringLiteral("QPSQL");
    } else {
        m_dialect = Dialect::Sqlite;
        m_driver = QStringLiteral("QSQLITE");
        // "sqlite:" is seven characters, so "sqlite:/srv/q.db" gives "/srv/q.db"; any other URL
        // uses quorvel.db in the data directory.
        m_sqlitePath = m_url.startsWith(QLatin1String("sqlite:")) ? m_url.mid(7) : m_dataDir + QStringLiteral("/quorvel.db");
    }
}

Database::~Database() {
    {
        // The cached statements are erased first, as the map's note requires, because they belong
        // to connections that are removed below.
        std::lock_guard lock(g_preparedMutex);
        for (auto it = g_prepared.begin(); it != g_prepared.end();) it = it->first.startsWith(m_prefix) ? g_prepared.erase(it) : std::next(it);
    }
    // Connections of threads that are gone; the names are this instance's alone.
    for (const QString &name : QSqlDatabase::connectionNames())
        if (name.startsWith(m_prefix)) QSqlDatabase::removeDatabase(name);
}

QString Database::describe() const {
    if (m_dialect == Dialect::Sqlite) return QStringLiteral("SQLite ") + m_sqlitePath;
    QUrl u(m_url);
    // The password is cleared and also stripped when the URL is printed, so the description does
    // not carry it.
    u.setPassword(QString());
    return QStringLiteral("PostgreSQL ") + u.toString(QUrl::RemovePassword);
}

QSqlDatabase Database::connection() {
    // One connection per thread and instance, named by the prefix plus the numeric thread id, e.g.
    // "qserver-0-140213".
    const QString name = m_prefix + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        // An open cached connection is reused; a closed one is dropped and then built again below.
        if (db.isOpen()) return db;
        QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(m_driver, name);
    if (m_dialect == Dialect::Sqlite) {
        db.setDatabaseName(m_sqlitePath);
        // The driver waits up to 30 s on a locked database before reporting busy.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    } else {
        const QUrl u(m_url);
        const QUrlQuery q(u);
        // A "host" query item takes precedence over the URL host, so a socket directory can be
        // named while the URL host stays empty.
        db.setHostName(q.hasQueryItem(QStringLiteral("host")) ? q.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded) : u.host());
        // QUrl::port() is -1 when the URL has no port; the driver's default port then stays.
        if (u.port() > 0) db.setPort(u.port());
        db.setUserName(u.userName(QUrl::FullyDecoded));
        db.setPassword(u.password(QUrl::FullyDecoded));
        // The path "/quorvel" becomes the database name "quorvel".
        db.setDatabaseName(u.path(QUrl::FullyDecoded).mid(1));
    }
    if (!db.open()) fail(QStringLiteral("cannot open the database"), db.lastError());
    if (m_dialect == Dialect::Sqlite) {
        // WAL lets readers go on while one writer commits; NORMAL keeps every committed
        // transaction across a killed process (only a power cut may lose the last ones).
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    }
    return db;
}

void Database::open() {
    // SQLite creates the database file but not its directory, so the parent path is made first.
    if (m_dialect == Dialect::Sqlite) QDir().mkpath(QFileInfo(m_sqlitePath).absolutePath());
    // Opening here reports a connection failure through fail() before any migration runs.
    connection();
    migrate();
}

void Database::migrate() {
    QSqlDatabase db = connection();
    write([&](QSqlDatabase &tx) {
        // Several service processes may start together on one PostgreSQL database.
        if (m_dialect == Dialect::Postgres) exec(tx, QStringLiteral("SELECT pg_advisory_xact_lock(7301)"));
        exec(tx, QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
        QSqlQuery v = exec(tx, QStringLiteral("SELECT version FROM schema_version"));
        // A fresh database has no row, so version 0 is inserted. With one step, kMigrations[0]
        // runs and the version becomes 1.
        int version = 0;
        if (v.next()) version = v.value(0).toInt();
        else exec(tx, QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"));
        const int steps = int(std::size(kMigrations));
        // A stored version above the step count means a schema this code does not know, so
        // start-up is refused.
        if (version > steps) throw DatabaseError("the database was written by a newer quorvel-server");
        for (int i = version; i < steps; ++i) {
            // Each step is split on ';', so a migration statement must not hold a semicolon inside
            // a string or a body.
            for (const QString &statement : QString::fromUtf8(kMigrations[i]).split(QLatin1Char(';'))) {
                if (statement.trimmed().isEmpty()) continue;
                exec(tx, statement);
            }
        }
        // When the schema is already current, the loop runs nothing and the same version is
        // written back.
        exec(tx, QStringLiteral("UPDATE schema_version SET version = ?"), {steps});
    });
    Q_UNUSED(db);
}

void Database::write(const std::function<void(QSqlDatabase &)> &work) {
    QSqlDatabase db = connection();
    // SQLite has one writer at a time. Waiting here, in turn, is fairer and quicker than
    // SQLite's busy handler, whose growing sleeps left some writers waiting for seconds.
    std::unique_lock<std::mutex> turn;
    // The mutex belongs to this Database, so it orders only this instance's writers; writers in
    // other processes still meet SQLite's busy timeout.
    if (m_dialect == Dialect::Sqlite) turn = std::unique_lock(m_sqliteWriter);
    // Attempts 0 to 19 may retry, sleeping 20, 40 … 400 ms, at most 4.2 s in all; a failure on
    // attempt 20 propagates.
    for (int attempt = 0;; ++attempt) {
        QSqlQuery begin(db);
        // SQLite: take the write lock first, so two writers never deadlock upgrading a read lock.
        if (!begin.exec(m_dialect == Dialect::Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"))) {
            if (isBusy(begin.lastError()) && attempt < 20) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20 * (attempt + 1)));
                continue;
            }
            fail(QStringLiteral("cannot begin a transaction"), begin.lastError());
        }
        try {
            // A busy error reruns work from the start, so work must reset anything it set on an
            // earlier try.
            work(db);
            QSqlQuery commit(db);
            if (!commit.exec(QStringLiteral("COMMIT"))) fail(QStringLiteral("cannot commit"), commit.lastError());
            return;
        } catch (const DatabaseError &e) {
            // The rollback ends the failed transaction, so a retry can BEGIN again on the same
            // connection.
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            if (e.busy && attempt < 20) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20 * (attempt + 1)));
                continue;
            }
            throw;
        } catch (...) {
            // Errors other than DatabaseError are rolled back and never retried.
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    }
}

QSqlQuery Database::exec(QSqlDatabase &db, const QString &sql, std::initializer_list<QVariant> values) {
    return exec(db, sql, QVariantList(values));
}

QSqlQuery Database::exec(QSqlDatabase &db, const QString &sql, const QVariantList &values) {
    // PostgreSQL: a statement is prepared once per connection and kept, which saves the
    // PREPARE and DEALLOCATE round trips of every call. (SQLite prepares in-process.)
    if (!values.isEmpty() && db.driverName() == QLatin1String("QPSQL")) {
        std::unordered_map<QString, QSqlQuery> *cache;
        {
            std::lock_guard lock(g_preparedMutex);
            cache = &g_prepared[db.connectionName()];   // this thread's connection: only this thread uses it
        }
        std::unordered_map<QString, QSqlQuery> &prepared = *cache;
        const QString &key = sql;
        auto it = prepared.find(key);
        if (it == prepared.end()) {
            // The size check runs before the insert, so the map holds at most 257 statements; at
            // 257 it is emptied and the new statement makes 1.
            if (prepared.size() > 256) prepared.clear();   // dynamic statements must not pile up
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.prepare(sql)) fail(QStringLiteral("cannot prepare \"") + sql.simplified().left(80) + QLatin1Char('"'), q.lastError());
            it = prepared.insert_or_assign(key, q).first;
        }
        QSqlQuery &q = it->second;
        // Values are bound by position and replace those of the previous call on the kept
        // statement.
        for (int i = 0; i < values.size(); ++i) q.bindValue(i, values[i]);
        if (!q.exec()) {
            const QSqlError error = q.lastError();
            // A failed statement is dropped, so the next call with the same SQL prepares it
            // afresh.
            prepared.erase(it);
            fail(QStringLiteral("query failed \"") + sql.simplified().left(80) + QLatin1Char('"'), error);
        }
        return q;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // PostgreSQL prepares no schema statements; a statement without values needs no preparing.
    if (values.isEmpty()) {
        if (!q.exec(sql)) fail(QStringLiteral("query failed \"") + sql.simplified().left(80) + QLatin1Char('"'), q.lastError());
        return q;
    }
    if (!q.prepare(sql)) fail(QStringLiteral("cannot prepare \"") + sql.simplified().left(80) + QLatin1Char('"'), q.lastError());
    for (const QVariant &v : values) q.addBindValue(v);
    if (!q.exec()) fail(QStringLiteral("query failed \"") + sql.simplified().left(80) + QLatin1Char('"'), q.lastError());
    return q;
}

int Database::affected(QSqlDatabase &db, const QString &sql, std::initializer_list<QVariant> values) {
    // The count comes from the executed statement, e.g. 1 for an UPDATE that matched one row.
    return exec(db, sql, values).numRowsAffected();
}

} // namespace qserver
