#pragma once

#include <QString>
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

    StoreError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message) {}

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};

} // namespace quorvel::store
