#include "memory_tuning.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace quorvel {

namespace {
// Set for the restarted process only: it holds the value GLIBC_TUNABLES had before
// ("-" for none), which that process puts back.
constexpr char kRestartedMarker[] = "QUORVEL_MALLOC_TUNED";
} // namespace

void runWithTunedMalloc(char **argv) {
    if (const char *before = std::getenv(kRestartedMarker)) {
        if (std::strcmp(before, "-") == 0) ::unsetenv("GLIBC_TUNABLES");
        else ::setenv("GLIBC_TUNABLES", before, 1);
        ::unsetenv(kRestartedMarker);
        return;
    }
    const char *present = std::getenv("GLIBC_TUNABLES");
    const QByteArray tuned = tunedMallocSettings(present);
    if (tuned.isEmpty()) return;
    ::setenv(kRestartedMarker, present ? present : "-", 1);
    ::setenv("GLIBC_TUNABLES", tuned.constData(), 1);
    ::execv("/proc/self/exe", argv);
    // Could not start again: run on with the allocator as it is.
    ::unsetenv(kRestartedMarker);
    if (present) ::setenv("GLIBC_TUNABLES", present, 1);
    else ::unsetenv("GLIBC_TUNABLES");
}

} // namespace quorvel
