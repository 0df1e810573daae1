#pragma once

#include "store/box.h"

#include <QObject>
#include <QString>

#include <functional>
#include <typeindex>

namespace quorvel {

namespace store { class BoxStore; }

// Opens, flushes and closes every box of the application, in one fixed order.
class StoreLifecycleService {
public:
    struct BoxSpec {
        const char *name;
        std::type_index type;
    };
    static const std::vector<BoxSpec> &boxes();

    // Sets the storage directory, registers the record codecs and opens the ten boxes in
    // order. A box that cannot be read is set aside (renamed) and started empty; a box another
    // process holds is never touched (StoreError::Kind::Locked propagates).
    static void initStore(store::BoxStore &store, const QString &directory);
    // initStore in two halves. prepareStore sets the directory and registers the codecs;
    // openBoxes opens the ten boxes in order (already open ones are kept), calling
    // `beforeEach` with each box's name first (start-up uses it to stop when quitting).
    static void prepareStore(store::BoxStore &store, const QString &directory);
    static void openBoxes(store::BoxStore &store, const std::function<void(const char *box)> &beforeEach = {});
    static std::shared_ptr<store::BoxBase> _openBoxSafe(store::BoxStore &store, const QString &name, std::type_index type);
    // Never fail: errors are logged.
    static void flushAll(store::BoxStore &store);
    static void closeAll(store::BoxStore &store);
};

// Application life-cycle states as the screens know them.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// Forces everything to disk whenever the application stops being the active one and
// closes the boxes when it ends.
class StoreLifecycleObserver : public QObject {
    Q_OBJECT
public:
    explicit StoreLifecycleObserver(store::BoxStore &store, QObject *parent = nullptr);
    // Follows the Qt application's state and its aboutToQuit.
    void attachToApplication();
    void didChangeAppLifecycleState(AppLifecycleState state);

private:
    store::BoxStore &m_store;
};

} // namespace quorvel
