#include "platform/device_name.h"

#include <QSysInfo>

namespace quorvel {

// The host name Qt reads from the system; on macOS it follows the computer name that
// Sharing settings show.
QString DeviceName::platformComputerName() {
    QString name = QSysInfo::machineHostName();
    if (name.endsWith(QLatin1String(".local"))) name.chop(6);
    return name;
}
QString DeviceName::platformSuffix() { return QStringLiteral(" (macOS)"); }
QString DeviceName::platformFallback() { return QStringLiteral("Mac (macOS)"); }

} // namespace quorvel
