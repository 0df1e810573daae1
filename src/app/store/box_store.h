#pragma once

#include "box.h"
#include "type_registry.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <memory>
#include <typeindex>

namespace quorvel::store {

// The registry of open boxes, the storage directory and the registered types.
// One process-wide instance serves the application; tests and tools make their own.
class BoxStore {
public:
    BoxStore() = default;
    ~BoxStore();
    BoxStore(const BoxStore &) = delete;
    BoxStore &operator=(const BoxStore &) = delete;

    static BoxStore &instance();

    // Creates the directory (mode 0700, with parents) when missing; strips one trailing "/".
    void setStorageDirectory(const QString &dir);
    // Read-only stores open boxes without creating, locking, repairing or writing any
    // file (a damaged tail is ignored, not cut). For tools that must change nothing.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }
    QString storageDirectory() const { return m_dir; }

    // Whether a large box decodes on every core (the default) or on the loading thread
    // alone. May be changed from another thread while a box loads: the load follows it
    // from its next window of frames on.
    void setParallelLoading(bool parallel) { m_parallelLoading.store(parallel, std::memory_order_relaxed); }
    bool parallelLoading() const { return m_parallelLoading.load(std::memory_order_relaxed); }

    void registerType(std::shared_ptr<const TypeCodec> codec) { m_types.registerType(std::move(codec)); }
    const TypeRegistry &types() const { return m_types; }

    // Opens (or returns the already open) box. Reopening under another record type fails.
    // A box whose lock another process holds fails with StoreError::Kind::Locked.
    std::shared_ptr<BoxBase> openBox(const QString &name, std::type_index recordType = typeid(Value));
    template <class T> Box<T> openBox(const QString &name) { return Box<T>(openBox(name, typeid(T))); }

    // The open box of that name; fails when none is open.
    std::shared_ptr<BoxBase> box(const QString &name) const;
    template <class T> Box<T> box(const QString &name) const { return Box<T>(box(name)); }
    bool isBoxOpen(const QString &name) const;
    QStringList openBoxNames() const;

    // Reads one box file (a set-aside one, say) without changing anything: frames that
    // cannot be decoded are listed by the box instead of failing the read. The box is
    // read-only and not registered under any name.
    std::shared_ptr<BoxBase> readFile(const QString &filePath, std::type_index recordType = typeid(Value));

    // Moves the box's data file out of the way, to "<box>.qbox.damaged-<UTC ms>", so a
    // new empty box can start; returns the new path. Never while another process holds
    // the box's lock; the box must not be open here.
    QString setBoxAside(const QString &name);

    void closeAll();
    // An open box is closed first; otherwise its files are removed, but never while
    // another process holds its lock.
    void deleteBoxFromDisk(const QString &name);

    // Closes everything and forgets the directory and the types (tests).
    void reset();

private:
    friend class BoxBase;
    void unregister(const QString &name) { m_open.remove(name); }
    QString typeLabel(std::type_index type) const;

    QString m_dir;
    bool m_readOnly = false;
    std::atomic<bool> m_parallelLoading{true};
    TypeRegistry m_types;
    QHash<QString, std::shared_ptr<BoxBase>> m_open;
};

} // namespace quorvel::store
