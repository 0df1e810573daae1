#include "services/playback/mpv_library.h"

#include <dlfcn.h>

namespace quorvel::MpvLibrary::detail {

const char *libraryFileName() { return "libmpv.2.dylib"; }

void *openLibrary(const char *fileName, QString *error) {
    void *handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) *error = QString::fromLocal8Bit(dlerror());
    return handle;
}

void *symbol(void *handle, const char *name) { return dlsym(handle, name); }

} // namespace quorvel::MpvLibrary::detail
