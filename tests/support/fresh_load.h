#pragma once

#include "store/box_store.h"

#include <QString>

#include <optional>

#include <csignal>
#include <sys/resource.h>

// What the open boxes of `live` hold, compared with a fresh load of their files (read
// only, beside the open boxes): empty when they agree, else the first difference. Values
// compare by their encoded bytes, so every field of every record counts.
QString differenceFromFreshLoad(const quorvel::store::BoxStore &live);

// Runs `write` with the size of any file limited to `limit` bytes (a full disk: writing
// past it fails with EFBIG) and lifts the limit afterwards, whatever happens. Returns the
// store error `write` threw, if any.
template <class Write> std::optional<quorvel::store::StoreError> underFileSizeLimit(qint64 limit, Write &&write) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct Restore {
        rlimit r;
        ~Restore() { setrlimit(RLIMIT_FSIZE, &r); }
    } restore{saved};
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(limit);
    setrlimit(RLIMIT_FSIZE, &tight);
    try {
        write();
    } catch (const quorvel::store::StoreError &e) {
        return e;
    }
    return std::nullopt;
}
