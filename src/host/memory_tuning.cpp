#include "memory_tuning.h"

namespace quorvel {

QByteArray tunedMallocSettings(const char *present) {
    const QByteArray current(present ? present : "");
    // A setting of the user's (or the settings themselves) is left as it is.
    if (current.contains("glibc.malloc.hugetlb") || current.contains("glibc.malloc.arena_max")) return {};
    return current.isEmpty() ? QByteArray(kMallocTunables) : current + ':' + kMallocTunables;
}

} // namespace quorvel
