#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvel {

// A stable identity of this machine for the fingerprint channel; none when the platform
// gives none. Linux: the machine id, hashed with the application id so the raw id never
// leaves the machine. macOS: the platform expert's IOPlatformUUID.
std::optional<QString> readMachineFingerprint();

// HMAC-SHA256 keyed by the machine id over the application id, in hex: the same scheme
// systemd uses for application-specific machine ids.
QString hashedMachineId(const QByteArray &machineId, const QByteArray &appId);

} // namespace quorvel
