#pragma once

#include <QByteArray>

namespace quorvel {

// The allocator settings the application runs with on glibc: every thread allocates from
// the one main heap, and that heap is backed by huge pages. Opening a large library
// builds hundreds of megabytes of small records; with 4 KB pages each of them is a page
// fault of its own, and the faults cost more than the decoding (about 40 % of the load
// of a heavy library on a virtual machine). A thread's own heap grows in steps too small
// for huge pages, hence the single heap.
inline constexpr char kMallocTunables[] = "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1";

// The GLIBC_TUNABLES value to start again with, given the present one (null when unset);
// empty when nothing is to change: the settings are there already, or the user chose
// other values for them.
QByteArray tunedMallocSettings(const char *present);

// Linux: starts this executable again with those settings unless it runs with them
// already (glibc reads them only when a process starts); returns when that is not
// needed or not possible. The restarted process puts the environment back as it was,
// so that nothing it launches inherits them. Elsewhere: does nothing.
void runWithTunedMalloc(char **argv);

} // namespace quorvel
