#pragma once

#include "now_playing_centre.h"
#include "platform/channel_fingerprint.h"

#include <QObject>

#include <memory>

namespace quorvel {

class AudioService;

// What the host serves the library: the now-playing and fingerprint channels, and the
// system's media controls wired to the shared player. Lives as long as the window.
class HostServices {
public:
    explicit HostServices(AudioService &audio);
    ~HostServices();

    static PlaybackStatus statusOf(const AudioService &audio);

private:
    std::unique_ptr<NowPlayingCentre> m_centre;
    ChannelFingerprint m_fingerprint;
    QObject m_context;   // owns the connections to the player
};

} // namespace quorvel
