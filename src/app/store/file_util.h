#pragma once

#include <QByteArray>
#include <QString>

// Small POSIX helpers of the box store (Linux and macOS alike).
namespace quorvel::store::fileutil {

QByteArray native(const QString &path);
bool exists(const QString &path);
// Creates the directory and missing parents; new directories get mode 0700.
void makeDirectories(const QString &dir);
void createEmpty(const QString &path);              // mode 0600
int openOrThrow(const QString &path, int flags);    // adds O_CLOEXEC; creates with 0600
QByteArray readAll(int fd, const QString &path);
// Return 0 or the errno of the failure.
int writeAllAt(int fd, const char *data, qint64 size, qint64 offset);
int writeAll(int fd, const char *data, qint64 size);
// Reads `size` bytes at `offset`; fewer only at the end of the file. -errno on failure.
qint64 readAt(int fd, char *data, qint64 size, qint64 offset);
int syncFile(int fd);
int renameFile(const QString &from, const QString &to);
void syncDirectory(const QString &dir);

// Fault injection for tests. Every write, fsync and rename of the store goes through the
// helpers above; with a plan installed, the `failAt`-th of the counted kinds fails with
// EIO, and writes stop with ENOSPC once `byteBudget` bytes have gone out (a full disk:
// the bytes before the limit do reach the file). Not thread-safe; tests only.
struct FaultPlan {
    enum Op : unsigned { Write = 1, Sync = 2, Rename = 4 };
    unsigned kinds = Write | Sync | Rename;
    int failAt = 0;          // 1-based; 0 = no failing operation
    qint64 byteBudget = -1;  // negative = unlimited
    int counted = 0;         // operations of the counted kinds seen so far
    bool fired = false;      // a fault was injected
};
void setFaultPlan(FaultPlan *plan);
// Creates (or truncates) the lock file and takes an exclusive lock without waiting.
// Throws StoreError::Kind::Locked when another process holds it.
int lockExclusive(const QString &lockPath, const QString &boxName);

} // namespace quorvel::store::fileutil
