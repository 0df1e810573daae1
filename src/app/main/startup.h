#pragma once

#include <QString>

#include <functional>

namespace quorvel {

namespace store { class BoxStore; }
class StorageService;

// The start-up sequence up to the point where the root is shown. Each step waits for
// the previous one; nothing is shown before all have finished.
class Startup {
public:
    struct Hooks {
        std::function<void()> initMediaBackend;   // libmpv as the player's back end
        std::function<void()> initApiClient;
    };

    enum class Outcome { Ready, AlreadyRunning };

    // Opens the store in `dataDirectory`, binds the storage service, runs the migrations
    // and ensures the default group. AlreadyRunning when another instance holds the data.
    static Outcome run(store::BoxStore &store, StorageService &storage, const QString &dataDirectory,
                       const Hooks &hooks = {});
};

} // namespace quorvel
