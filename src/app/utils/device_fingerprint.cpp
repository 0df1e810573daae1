/*
 * Holds the process-wide fingerprint source: setCurrent stores an unowned pointer, and current()
 * returns it or a built-in source whose get() yields an empty string.
 */
#include "utils/device_fingerprint.h"

namespace quorvel {

namespace {

class NoFingerprint : public DeviceFingerprint {
public:
    QCoro::Task<QString> get() override { co_return QString(); }
};

DeviceFingerprint *g_current = nullptr;

} // namespace

DeviceFingerprint &DeviceFingerprint::current() {
    static NoFingerprint none;
    return g_current ? *g_current : none;
}

void DeviceFingerprint::setCurrent(DeviceFingerprint *source) { g_current = source; }

} // namespace quorvel
