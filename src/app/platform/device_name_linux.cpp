/*
 * On Linux the computer name is the host name Qt reports, with a fixed suffix and fallback.
 */
#include "platform/device_name.h"

#include <QSysInfo>

namespace quorvel {

QString DeviceName::platformComputerName() { return QSysInfo::machineHostName(); }
QString DeviceName::platformSuffix() { return QStringLiteral(" (Linux)"); }
QString DeviceName::platformFallback() { return QStringLiteral("PC (Linux)"); }

} // namespace quorvel
