/*
 * Qt's writable per-application data location on Linux.
 */
#include "platform/data_directory.h"

#include <QStandardPaths>

namespace quorvel {

QString DataDirectory::platformPath() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

} // namespace quorvel
