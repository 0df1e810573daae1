#pragma once

#include <QCoroTask>
#include <QString>

namespace quorvel {

// The machine fingerprint that sign-in sends, so the service recognises this computer
// across reinstalls. The host executable installs the source that asks it over its
// fingerprint channel; until then there is none, and sign-in sends no fingerprint.
class DeviceFingerprint {
public:
    virtual ~DeviceFingerprint() = default;
    // "" when the platform gives none. Errors of the call itself reach the caller.
    virtual QCoro::Task<QString> get() = 0;

    static DeviceFingerprint &current();
    // Not owned; nullptr restores the built-in source (no fingerprint).
    static void setCurrent(DeviceFingerprint *source);
};

} // namespace quorvel
