#pragma once

#include "services/playback/player_backend.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <utility>
#include <vector>

struct mpv_handle;

namespace quorvel {

struct MpvApi;

class MpvError : public std::runtime_error {
public:
    MpvError(int code, const QString &what);
    int code;
};

// One libmpv player, audio only. mpv runs its own threads; its wake-up callback only
// posts a drain to this object's thread, so every event and property change is
// delivered as a Qt signal on the Qt thread and nothing polls.
class MpvPlayer : public PlayerBackend {
    Q_OBJECT
public:
    // `options` are set before the player starts, after the defaults, so they win.
    // Throws MpvError when the back end cannot be created, libmpv cannot be loaded included.
    explicit MpvPlayer(const Options &options = {}, QObject *parent = nullptr);
    // Over these client functions instead of the loaded library (tests stand in a core).
    MpvPlayer(const MpvApi *api, const Options &options, QObject *parent = nullptr);
    // The longest the constructor waits for the core to settle into its idle loop.
    static constexpr std::chrono::milliseconds kIdleWait{250};
    ~MpvPlayer() override;

    // The audio output every player of the process uses: "" is mpv's own choice (the
    // desktop's sound server); tests pick "null".
    static void setAudioOutput(const QByteArray &output);
    static QByteArray audioOutput();

    QVariant command(const QVariantMap &named) override;
    void command(const QStringList &args) override;
    void set(const char *name, const QVariant &value) override;
    QVariant get(const char *name) const override;
    void observe(const char *name, Format format) override;

private:
    void drain();
    static void wakeup(void *self);

    const MpvApi *m_api = nullptr;   // libmpv, loaded by the first player
    mpv_handle *m_handle = nullptr;
    std::atomic<bool> m_drainPosted{false};
};

} // namespace quorvel
