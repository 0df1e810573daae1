#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <mutex>
#include <stdexcept>

namespace qserver {

enum class Dialect { Sqlite, Postgres };

struct DatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
    bool busy = false;   // a lock or serialisation conflict: worth running the work again
};

// The service's database: SQLite in the data directory (the default) or a PostgreSQL server
// shared by several service processes. Each thread gets its own connection; the schema is
// the same on both and is brought up to date when the service starts.
class Database {
public:
    // `url`: empty for "<dataDir>/quorvel.db", "sqlite:PATH", or "postgresql://user:pw@host:port/db"
    // (a "host" query item may name a socket directory).
    Database(QString url, QString dataDir);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Connects and migrates. Throws DatabaseError.
    void open();
    Dialect dialect() const { return m_dialect; }
    QString describe() const;   // for the start-up line, without the password

    // This thread's connection.
    QSqlDatabase connection();

    // Runs `work` in one write transaction and commits it; a lock conflict runs it again
    // (a few times), any other failure rolls back and propagates.
    void write(const std::function<void(QSqlDatabase &)> &work);

    // Prepared statement helpers; throw DatabaseError on failure.
    static QSqlQuery exec(QSqlDatabase &db, const QString &sql, std::initializer_list<QVariant> values = {});
    static QSqlQuery exec(QSqlDatabase &db, const QString &sql, const QVariantList &values);
    static int affected(QSqlDatabase &db, const QString &sql, std::initializer_list<QVariant> values);

private:
    void migrate();
    QString m_url, m_dataDir, m_driver, m_prefix;
    Dialect m_dialect = Dialect::Sqlite;
    QString m_sqlitePath;
    std::mutex m_sqliteWriter;
};

} // namespace qserver
