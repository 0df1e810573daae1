/*
 * Keeps the process's table of open boxes, keyed by lower-cased name, together with the storage
 * directory and the type registry. openBox, box, isBoxOpen, deleteBoxFromDisk and setBoxAside all
 * lower-case the name first, so "Notes" and "notes" are the same box. openBox builds a BoxBase
 * bound to this store and opens it either read-only or with its files created. readFile builds a
 * box for salvage that is never entered in the table. Removing or setting aside a box that is not
 * open here first takes its exclusive lock file, so a box held by another process makes those
 * calls throw Locked.
 */
#include "box_store.h"

#include "file_util.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>

#include <cstring>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

namespace quorvel::store {

// Closes every registered box; closeAll logs close failures instead of throwing them out of the
// destructor.
BoxStore::~BoxStore() { closeAll(); }

QString BoxStore::typeLabel(std::type_index type) const {
    if (type == std::type_index(typeid(Value))) return QStringLiteral("plain values");
    // Scans every possible type id for a codec whose value class matches; if none matches, the
    // compiler's type name below is used.
    for (int id = 0; id <= TypeRegistry::kMaxTypeId; ++id)
        if (const TypeCodec *c = m_types.byId(id); c && c->valueClass() == type) return c->typeName();
    return QString::fromLatin1(type.name());
}

BoxStore &BoxStore::instance() {
    // A function-local static is created on the first call, and C++ makes that initialisation
    // thread-safe.
    static BoxStore store;
    return store;
}

void BoxStore::setStorageDirectory(const QString &dir) {
    QString d = dir;
    // The size check keeps the root intact: "/data/boxes/" becomes "/data/boxes", while "/" stays
    // "/".
    if (d.size() > 1 && d.endsWith(QLatin1Char('/'))) d.chop(1);
    // A read-only store creates nothing; the directory is only remembered.
    if (!m_readOnly) fileutil::makeDirectories(d);
    m_dir = d;
}

std::shared_ptr<BoxBase> BoxStore::openBox(const QString &name, std::type_index recordType) {
    const QString lname = name.toLower();
    if (auto it = m_open.constFind(lname); it != m_open.constEnd()) {
        // Reopening under the same record type returns the shared box already open; any other type
        // throws, naming the type already in use.
        if ((*it)->recordType() != recordType)
            throw StoreError(StoreError::Kind::TypeMismatch,
                             QStringLiteral("The box \"%1\" is already open and of type %2.")
                                 .arg(lname, typeLabel((*it)->recordType())));
        return *it;
    }
    if (m_dir.isEmpty())
        throw StoreError(StoreError::Kind::Usage, QStringLiteral("The storage directory has not been set."));
    // The box gets a pointer to this store; BoxBase is a friend, which gives it access to
    // unregister.
    std::shared_ptr<BoxBase> box(new BoxBase(this, lname, m_dir, recordType));
    if (m_readOnly) {
        box->openReadOnly();
    } else {
        // The directory is created again here, so a directory removed after setStorageDirectory
        // does not make the open fail.
        fileutil::makeDirectories(m_dir);
        box->openFiles();
    }
    // The box is registered only after its open succeeded, so a throwing open leaves no entry
    // behind.
    m_open.insert(lname, box);
    return box;
}

std::shared_ptr<BoxBase> BoxStore::box(const QString &name) const {
    const QString lname = name.toLower();
    auto it = m_open.constFind(lname);
    if (it == m_open.constEnd())
        throw StoreError(StoreError::Kind::NotOpen, QStringLiteral("Box not found. Did you forget to open the box \"%1\"?").arg(lname));
    return *it;
}

bool BoxStore::isBoxOpen(const QString &name) const { return m_open.contains(name.toLower()); }

QStringList BoxStore::openBoxNames() const { return m_open.keys(); }

void BoxStore::closeAll() {
    // Loops over a copy of the boxes, so m_open can change during a close without disturbing the
    // loop.
    const auto boxes = m_open.values();
    for (const auto &b : boxes) {
        try {
            b->close();
        } catch (const std::exception &e) {
            qCWarning(lcStore).noquote() << "[BoxStore] close failed:" << b->name() << e.what();
        }
    }
    // Cleared in every case, which also drops boxes whose close failed.
    m_open.clear();
}

void BoxStore::deleteBoxFromDisk(const QString &name) {
    const QString lname = name.toLower();
    // For directory "/d" and name "Notes", base is "/d/notes", giving "/d/notes.qbox",
    // "/d/notes.qboxc" and "/d/notes.lock".
    const QString base = m_dir + QLatin1Char('/') + lname;
    // A box open in this process is closed and its ".qbox" unlinked, without taking the lock file.
    if (auto it = m_open.constFind(lname); it != m_open.constEnd()) {
        (*it)->close();
        ::unlink(fileutil::native(base + QStringLiteral(".qbox")).constData());
        return;
    }
    if (m_dir.isEmpty())
        throw StoreError(StoreError::Kind::Usage, QStringLiteral("The storage directory has not been set."));
    // Holding the lock proves no other process has the box open.
    const int lock = fileutil::lockExclusive(base + QStringLiteral(".lock"), lname);
    ::unlink(fileutil::native(base + QStringLiteral(".qbox")).constData());
    ::unlink(fileutil::native(base + QStringLiteral(".qboxc")).constData());
    ::unlink(fileutil::native(base + QStringLiteral(".lock")).constData());
    ::close(lock);
}

std::shared_ptr<BoxBase> BoxStore::readFile(const QString &filePath, std::type_index recordType) {
    const QFileInfo info(filePath);
    QString name = info.fileName().toLower();
    // "Notes.qbox.damaged-17" gives the name "notes". A name that begins with ".qbox" (dot at 0)
    // is kept whole.
    if (const qsizetype dot = name.indexOf(QStringLiteral(".qbox")); dot > 0) name.truncate(dot);
    std::shared_ptr<BoxBase> box(new BoxBase(this, name, info.absolutePath(), recordType));
    box->openSalvage(filePath);
    return box;
}

QString BoxStore::setBoxAside(const QString &name) {
    const QString lname = name.toLower();
    if (m_dir.isEmpty())
        throw StoreError(StoreError::Kind::Usage, QStringLiteral("The storage directory has not been set."));
    if (m_open.contains(lname))
        throw StoreError(StoreError::Kind::Usage, QStringLiteral("Box \"%1\" is open.").arg(lname));
    const QString base = m_dir + QLatin1Char('/') + lname;
    const int lock = fileutil::lockExclusive(base + QStringLiteral(".lock"), lname);
    // Unlinks and closes the lock file on every exit from here on, including the throws below.
    struct Release {
        int fd; QByteArray path;
        ~Release() { ::unlink(path.constData()); ::close(fd); }
    } release{lock, fileutil::native(base + QStringLiteral(".lock"))};
    // If the name is taken, the loop adds a counter from 2 upward and reads the clock again each
    // time, e.g. ".qbox.damaged-<ms>-2".
    QString target = base + QStringLiteral(".qbox.damaged-%1").arg(QDateTime::currentMSecsSinceEpoch());
    for (int n = 2; fileutil::exists(target); ++n)   // two set asides within one millisecond
        target = base + QStringLiteral(".qbox.damaged-%1-%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(n);
    // Prefers ".qbox" and falls back to ".qboxc" only when ".qbox" does not exist.
    const QString source = fileutil::exists(base + QStringLiteral(".qbox")) ? base + QStringLiteral(".qbox")
                                                                             : base + QStringLiteral(".qboxc");
    // Only a regular file is ours to move: anything else in its place is left alone.
    struct stat st;
    if (::stat(fileutil::native(source).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        throw StoreError(StoreError::Kind::Io, QStringLiteral("Not a box file: \"%1\"").arg(source));
    if (const int err = fileutil::renameFile(source, target))
        throw StoreError(StoreError::Kind::Io,
                         QStringLiteral("Could not set box file \"%1\" aside: %2").arg(source, QString::fromLocal8Bit(std::strerror(err))),
                         err);
    ::unlink(fileutil::native(base + QStringLiteral(".qboxc")).constData());
    // Syncs the directory, so the rename and the unlink are written to disk before the new path is
    // returned.
    fileutil::syncDirectory(m_dir);
    return target;
}

void BoxStore::reset() {
    // Closes the boxes first, then forgets the types and the directory.
    closeAll();
    m_types.clear();
    m_dir.clear();
}

} // namespace quorvel::store
