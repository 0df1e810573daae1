#pragma once

#include <QString>

#include <mpv/client.h>

namespace quorvel {

// The libmpv client functions the player uses, resolved from the shared library the
// first time playback needs them. libmpv pulls in FFmpeg and well over a hundred other
// libraries; linking it made every start pay for loading them before the first frame.
struct MpvApi {
    decltype(&::mpv_client_api_version) client_api_version;
    decltype(&::mpv_error_string) error_string;
    decltype(&::mpv_create) create;
    decltype(&::mpv_initialize) initialize;
    decltype(&::mpv_terminate_destroy) terminate_destroy;
    decltype(&::mpv_set_option_string) set_option_string;
    decltype(&::mpv_command) command;
    decltype(&::mpv_command_node) command_node;
    decltype(&::mpv_set_property) set_property;
    decltype(&::mpv_get_property) get_property;
    decltype(&::mpv_observe_property) observe_property;
    decltype(&::mpv_free_node_contents) free_node_contents;
    decltype(&::mpv_wait_event) wait_event;
    decltype(&::mpv_set_wakeup_callback) set_wakeup_callback;
};

namespace MpvLibrary {

// The platform's half (mpv_library_linux.cpp, mpv_library_mac.cpp): the library's file name.
namespace detail {
const char *libraryFileName();
} // namespace detail


// The library's file name as it is looked up (libmpv.so.2 on Linux).
QString fileName();

// Loads the library on first call (thread-safe, once per process) and returns its
// functions; nullptr when it or one of its functions cannot be found, after logging
// why once. Later calls return the same answer without trying again.
const MpvApi *api();

// Why api() returned nullptr; empty when it did not (or was never called).
QString errorString();

} // namespace MpvLibrary

} // namespace quorvel
