#include "machine_fingerprint.h"

#include <QSysInfo>

namespace quorvel {

std::optional<QString> readMachineFingerprint() {
    // /etc/machine-id (or D-Bus's copy of it).
    const QByteArray id = QSysInfo::machineUniqueId().trimmed();
    if (id.isEmpty()) return std::nullopt;
    return hashedMachineId(id, QByteArrayLiteral(QUORVEL_APP_ID));
}

} // namespace quorvel
