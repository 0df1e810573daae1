/*
 * Wraps the POSIX calls the box store needs: path encoding, directory creation, open, full reads
 * and writes, fsync, rename and a non-blocking exclusive file lock. Writes, syncs and renames
 * first consult the process-wide fault plan installed by setFaultPlan. injected makes the
 * failAt-th counted operation return EIO, and allowedBytes shortens writes to the remaining byte
 * budget, after which the writers report ENOSPC. Failures that cannot be returned are thrown as
 * StoreError Io through fail with the errno kept; the write helpers return the errno, and readAt
 * returns it negated.
 */
#include "file_util.h"

#include "store_error.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::store::fileutil {

namespace {
// The message reads like: Could not open box file "/d/x.qbox": No such file or directory.
[[noreturn]] void fail(const QString &what, const QString &path, int err) {
    throw StoreError(StoreError::Kind::Io,
                     QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err))), err);
}

// One global plan, unguarded by any lock; null means no faults are injected.
FaultPlan *g_plan = nullptr;

// EIO when the plan makes this operation fail, else 0.
int injected(FaultPlan::Op op) {
    // Only kinds in the mask are counted. With failAt 3 and kinds Write, the third write returns
    // EIO and later ones pass, because counted moves past failAt. failAt 0 never matches, since
    // counted is at least 1 here.
    if (!g_plan || !(g_plan->kinds & op)) return 0;
    if (++g_plan->counted != g_plan->failAt) return 0;
    g_plan->fired = true;
    return EIO;
}

// How many of `size` bytes the plan lets through (all without a plan).
qint64 allowedBytes(qint64 size) {
    // With a budget of 10, a 6-byte write passes whole and leaves 4; the next 6-byte write gets 4
    // and sets fired; every later write gets 0.
    if (!g_plan || g_plan->byteBudget < 0) return size;
    const qint64 n = std::min(size, g_plan->byteBudget);
    g_plan->byteBudget -= n;
    if (n < size) g_plan->fired = true;
    return n;
}
} // namespace

void setFaultPlan(FaultPlan *plan) { g_plan = plan; }

QByteArray native(const QString &path) { return QFile::encodeName(path); }

bool exists(const QString &path) {
    struct stat st;
    // Any kind of object counts. stat follows symbolic links, so a dangling link counts as
    // missing.
    return ::stat(native(path).constData(), &st) == 0;
}

void makeDirectories(const QString &dir) {
    const QByteArray p = native(dir);
    // Calls mkdir on each prefix that ends before a '/', then on the full path: "/a/b" tries "/a"
    // and then "/a/b", and "a/b" tries "a" and then "a/b".
    for (qsizetype i = 1; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/') continue;
        const QByteArray part = p.left(i);
        // EEXIST is accepted at every step; the stat below still rejects a full path that exists
        // but is not a directory.
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            fail(QStringLiteral("Could not create directory"), QString::fromLocal8Bit(part), errno);
    }
    struct stat st;
    if (::stat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        fail(QStringLiteral("Not a directory"), dir, ENOTDIR);
}

void createEmpty(const QString &path) {
    // No O_TRUNC, so an existing file keeps its contents.
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) fail(QStringLiteral("Could not create box file"), path, errno);
    ::close(fd);
}

int openOrThrow(const QString &path, int flags) {
    const int fd = ::open(native(path).constData(), flags | O_CLOEXEC, 0600);
    if (fd < 0) fail(QStringLiteral("Could not open box file"), path, errno);
    return fd;
}

QByteArray readAll(int fd, const QString &path) {
    struct stat st;
    if (::fstat(fd, &st) != 0) fail(QStringLiteral("Could not read box file"), path, errno);
    // The buffer is sized from fstat. If the file shrank meanwhile, the truncate below drops the
    // unread tail; bytes added after the fstat are not read.
    QByteArray data(qsizetype(st.st_size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < data.size()) {
        // pread takes an explicit offset, so the descriptor's file position is left untouched.
        const ssize_t n = ::pread(fd, data.data() + done, size_t(data.size() - done), done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(QStringLiteral("Could not read box file"), path, errno);
        }
        if (n == 0) break;
        done += n;
    }
    data.truncate(done);
    return data;
}

qint64 readAt(int fd, char *data, qint64 size, qint64 offset) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size_t(size - done), offset + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A negative result tells a failure apart from a short count at end of file.
            return -errno;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int writeAllAt(int fd, const char *data, qint64 size, qint64 offset) {
    // An injected failure returns before any byte is written.
    if (const int err = injected(FaultPlan::Write)) return err;
    const qint64 wanted = size;
    size = allowedBytes(size);
    // When the budget cuts the write, the allowed prefix is still written and ENOSPC is returned:
    // 100 bytes with a budget of 40 writes 40.
    const bool cut = size < wanted;
    while (size > 0) {
        // pwrite may write less than asked; the loop advances the data pointer, the size and the
        // offset by what went out.
        const ssize_t n = ::pwrite(fd, data, size_t(size), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return cut ? ENOSPC : 0;
}

int writeAll(int fd, const char *data, qint64 size) {
    if (const int err = injected(FaultPlan::Write)) return err;
    const qint64 wanted = size;
    size = allowedBytes(size);
    const bool cut = size < wanted;
    while (size > 0) {
        // Writes at the descriptor's current position, which each successful write moves forward.
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= n;
    }
    return cut ? ENOSPC : 0;
}

int syncFile(int fd) {
    if (const int err = injected(FaultPlan::Sync)) return err;
    return ::fsync(fd) == 0 ? 0 : errno;
}

int renameFile(const QString &from, const QString &to) {
    if (const int err = injected(FaultPlan::Rename)) return err;
    return ::rename(native(from).constData(), native(to).constData()) == 0 ? 0 : errno;
}

void syncDirectory(const QString &dir) {
    const int fd = ::open(native(dir).constData(), O_RDONLY | O_CLOEXEC);
    // Best effort: an open or fsync failure is ignored.
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

int lockExclusive(const QString &lockPath, const QString &boxName) {
    const QByteArray p = native(lockPath);
    // At most five tries. If the lock file keeps being replaced under us, the call ends with
    // Locked below.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // O_TRUNC empties the lock file; the lock itself is held by flock, not by the file's
        // contents.
        const int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) fail(QStringLiteral("Could not create lock file"), lockPath, errno);
        // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK || err == EAGAIN)
                throw StoreError(StoreError::Kind::Locked,
                                 QStringLiteral("Box \"%1\" is already open in another process.").arg(boxName));
            fail(QStringLiteral("Could not lock"), lockPath, err);
        }
        // The holder may have removed the file between our open and our lock; a lock on
        // an unlinked file protects nothing, so try again with the current file.
        struct stat held, current;
        if (::fstat(fd, &held) == 0 && ::stat(p.constData(), &current) == 0 && held.st_ino == current.st_ino
            && held.st_dev == current.st_dev)
            return fd;
        ::close(fd);
    }
    throw StoreError(StoreError::Kind::Locked,
                     QStringLiteral("Box \"%1\" is already open in another process.").arg(boxName));
}

} // namespace quorvel::store::fileutil
