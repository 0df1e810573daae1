/*
 * Names the Linux library to open; the number pins the major version.
 */
#include "services/playback/mpv_library.h"

namespace quorvel::MpvLibrary::detail {

const char *libraryFileName() { return "libmpv.so.2"; }

} // namespace quorvel::MpvLibrary::detail
