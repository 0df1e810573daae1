/*
 * Names the macOS library to open; the number pins the major version.
 */
#include "services/playback/mpv_library.h"

namespace quorvel::MpvLibrary::detail {

const char *libraryFileName() { return "libmpv.2.dylib"; }

} // namespace quorvel::MpvLibrary::detail
