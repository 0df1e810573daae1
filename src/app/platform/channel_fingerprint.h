#pragma once

#include "utils/device_fingerprint.h"

namespace quorvel {

class ChannelRegistry;

// The fingerprint as the host reads it, asked over "<app id>/fingerprint". The host
// answers "" when the platform gives none; no answer at all also counts as "". An
// error of the call itself (no host handler) reaches the caller.
class ChannelFingerprint : public DeviceFingerprint {
public:
    explicit ChannelFingerprint(ChannelRegistry *registry = nullptr) : m_registry(registry) {}
    QCoro::Task<QString> get() override;

private:
    ChannelRegistry *m_registry;
};

} // namespace quorvel
