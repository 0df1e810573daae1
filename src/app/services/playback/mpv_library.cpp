/*
 * Resolves the libmpv client functions at run time instead of linking them. The first api() call
 * opens the platform's library, looks up every function by name into a local table and, only if
 * all are found, copies it into g_api and publishes its address in g_loaded. Any failure is logged
 * and kept for errorString(), and since the once flag never runs load() again, api() keeps
 * returning nullptr.
 */
#include "services/playback/mpv_library.h"
#include "utils/log.h"

#include <QDebug>

#include <dlfcn.h>

#include <mutex>

namespace quorvel::MpvLibrary {

namespace {

MpvApi g_api{};
const MpvApi *g_loaded = nullptr;
QString g_error;
std::once_flag g_once;

// Set during static initialisation from the platform file; used both to open the library and in
// every error text.
const char *const kFileName = detail::libraryFileName();

// RTLD_NOW binds every reference at open time, so a missing dependency fails here rather than at a
// later call; RTLD_LOCAL keeps libmpv's symbols out of other libraries' lookups.
void *openLibrary(QString *error) {
    // Never closed: mpv's threads and callbacks may outlive any one player.
    void *handle = dlopen(kFileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) *error = QString::fromLocal8Bit(dlerror());
    return handle;
}
void *symbol(void *handle, const char *name) { return dlsym(handle, name); }

// Casts the address to the slot's exact pointer type; a missing name leaves the slot null and
// names that symbol. The && chain in load() stops at the first failure, so the error names only
// that one.
template <typename F>
bool resolve(void *handle, F &slot, const char *name, QString *error) {
    slot = reinterpret_cast<F>(symbol(handle, name));
    if (!slot) *error = QStringLiteral("%1 has no %2").arg(QString::fromLatin1(kFileName), QString::fromLatin1(name));
    return slot != nullptr;
}

void load() {
    QString error;
    void *handle = openLibrary(&error);
    if (!handle) {
        g_error = QStringLiteral("cannot load %1: %2").arg(QString::fromLatin1(kFileName), error);
        qCritical().noquote() << "[MpvLibrary]" << g_error;
        return;
    }
    MpvApi api{};
    const bool ok = resolve(handle, api.client_api_version, "mpv_client_api_version", &error) &&
                    resolve(handle, api.error_string, "mpv_error_string", &error) &&
                    resolve(handle, api.create, "mpv_create", &error) &&
                    resolve(handle, api.initialize, "mpv_initialize", &error) &&
                    resolve(handle, api.terminate_destroy, "mpv_terminate_destroy", &error) &&
                    resolve(handle, api.set_option_string, "mpv_set_option_string", &error) &&
                    resolve(handle, api.command, "mpv_command", &error) &&
                    resolve(handle, api.command_node, "mpv_command_node", &error) &&
                    resolve(handle, api.set_property, "mpv_set_property", &error) &&
                    resolve(handle, api.get_property, "mpv_get_property", &error) &&
                    resolve(handle, api.observe_property, "mpv_observe_property", &error) &&
                    resolve(handle, api.free_node_contents, "mpv_free_node_contents", &error) &&
                    resolve(handle, api.wait_event, "mpv_wait_event", &error) &&
                    resolve(handle, api.set_wakeup_callback, "mpv_set_wakeup_callback", &error);
    if (!ok) {
        g_error = error;
        qCritical().noquote() << "[MpvLibrary]" << g_error;
        return;
    }
    // The file name pins the major version; a different minor one still works.
    if (const unsigned long version = api.client_api_version(); (version >> 16) != (MPV_CLIENT_API_VERSION >> 16))
        qCWarning(lcPlayer).noquote() << QStringLiteral("[MpvLibrary] libmpv client API %1.%2, built against %3.%4")
                                    .arg(version >> 16).arg(version & 0xffff)
                                    .arg(MPV_CLIENT_API_VERSION >> 16).arg(MPV_CLIENT_API_VERSION & 0xffff);
    // Published only now: a failed load leaves g_loaded null, and api() returns that for good.
    g_api = api;
    g_loaded = &g_api;
}

} // namespace

QString fileName() { return QString::fromLatin1(kFileName); }

const MpvApi *api() {
    std::call_once(g_once, load);
    return g_loaded;
}

QString errorString() { return g_error; }

} // namespace quorvel::MpvLibrary
