#include "platform/data_directory.h"

#include <QStandardPaths>

namespace quorvel {

// The sandbox container's Documents folder (the user's when not sandboxed).
QString DataDirectory::platformPath() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

} // namespace quorvel
