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
void syncDirectory(const QString &dir);
// Creates (or truncates) the lock file and takes an exclusive lock without waiting.
// Throws StoreError::Kind::Locked when another process holds it.
int lockExclusive(const QString &lockPath, const QString &boxName);

} // namespace quorvel::store::fileutil
