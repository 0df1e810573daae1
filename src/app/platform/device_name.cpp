/*
 * Builds the device name from the computer name: trimmed, with the platform suffix added, or the
 * platform fallback (logged) when nothing is left.
 */
#include "platform/device_name.h"

#include <QDebug>

namespace quorvel {

QString DeviceName::get() { return compose(platformComputerName()); }

QString DeviceName::compose(const QString &computerName) {
    const QString name = computerName.trimmed();
    if (name.isEmpty()) {
        qDebug().noquote() << "getDeviceName 失败: the computer name could not be read";
        return platformFallback();
    }
    return name + platformSuffix();
}

} // namespace quorvel
