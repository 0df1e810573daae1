/*
 * Computes the HMAC-SHA256 of the application id keyed by the machine id, returned as 64 hex
 * characters.
 */
#include "machine_fingerprint.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace quorvel {

QString hashedMachineId(const QByteArray &machineId, const QByteArray &appId) {
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(appId, machineId, QCryptographicHash::Sha256).toHex());
}

} // namespace quorvel
