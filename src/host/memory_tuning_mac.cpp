#include "memory_tuning.h"

namespace quorvel {

// The system allocator of macOS has no such settings.
void runWithTunedMalloc(char **) {}

} // namespace quorvel
