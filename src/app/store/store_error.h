#pragma once

#include <QString>

#include <cerrno>
#include <stdexcept>

namespace quorvel::store {

// Failures of the box store. The message texts are English and stable: callers and
// logs rely on them, and friendlyError maps them for the user.
class StoreError : public std::runtime_error {
public:
    enum class Kind {
        Io,            // a file could not be created, opened, read, written or renamed
        Corrupt,       // a frame with a valid checksum could not be decoded
        Locked,        // another process holds the box's lock file
        Closed,        // operation on a closed box
        NotOpen,       // getBox of a box that is not open
        InvalidKey,    // key does not fit the key encoding
        TypeMismatch,  // box reopened as another record type, or an unwritable value
        Registry,      // bad type registration
        NotInBox,      // StoredObject::save without a box
        Usage,         // other misuse (no storage directory, object in two boxes, ...)
    };

    StoreError(Kind kind, const QString &message, int systemError = 0)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message), m_systemError(systemError) {}

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    // The errno behind an Io failure (0 when none is known).
    int systemError() const { return m_systemError; }
    // Failures that come from the machine (no descriptors, no space, no permission, a
    // failing device) rather than from the file's content: retrying later can succeed,
    // so they must never be taken for a damaged box.
    bool isEnvironmental() const;

private:
    Kind m_kind;
    QString m_message;
    int m_systemError = 0;
};

inline bool StoreError::isEnvironmental() const {
    if (m_kind != Kind::Io) return false;
    switch (m_systemError) {
    case EMFILE: case ENFILE: case ENOSPC: case EDQUOT: case EACCES: case EPERM:
    case EROFS: case EIO: case ENOMEM: case EBUSY: case ETXTBSY:
        return true;
    default:
        return false;
    }
}

} // namespace quorvel::store
