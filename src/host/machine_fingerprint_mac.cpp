#include "machine_fingerprint.h"

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOKitLib.h>

namespace quorvel {

std::optional<QString> readMachineFingerprint() {
    // MACH_PORT_NULL is the default main port on every macOS version we run on.
    io_service_t expert = IOServiceGetMatchingService(MACH_PORT_NULL, IOServiceMatching("IOPlatformExpertDevice"));
    if (!expert) return std::nullopt;
    std::optional<QString> result;
    CFTypeRef uuid = IORegistryEntryCreateCFProperty(expert, CFSTR(kIOPlatformUUIDKey), kCFAllocatorDefault, 0);
    if (uuid) {
        if (CFGetTypeID(uuid) == CFStringGetTypeID()) result = QString::fromCFString(static_cast<CFStringRef>(uuid));
        CFRelease(uuid);
    }
    IOObjectRelease(expert);
    return result;
}

} // namespace quorvel
