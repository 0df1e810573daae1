/*
 * Builds the host side for a running player: media controls that forward to the AudioService, the
 * platform's now-playing centre built from them, the two channel handlers and the current device
 * fingerprint. Player state changes reach the centre's playback status through a connection owned
 * by m_context. The destructor clears the fingerprint and both channel handlers, so nothing refers
 * to the centre once it is destroyed.
 */
#include "host_services.h"

#include "host_channel_handlers.h"
#include "machine_fingerprint.h"
#include "services/playback/audio_service.h"

#include <QGuiApplication>
#include <QWindow>

namespace quorvel {

namespace {

MediaControls controlsFor(AudioService &audio) {
    MediaControls c;
    c.play = [&audio] { audio.resume(); };
    c.pause = [&audio] { audio.pause(); };
    // The choice reads isPlaying at the moment of the call, so it follows the player itself rather
    // than the centre's last stored status.
    c.togglePlayPause = [&audio] { audio.isPlaying() ? audio.pause() : audio.resume(); };
    c.next = [&audio] { audio.seekToNext(); };
    c.previous = [&audio] { audio.seekToPrevious(); };
    c.positionMs = [&audio] { return audio.position(); };
    c.raise = [] {
        for (QWindow *w : QGuiApplication::topLevelWindows()) {
            w->show();
            w->raise();
            w->requestActivate();
        }
    };
    return c;
}

} // namespace

HostServices::HostServices(AudioService &audio) : m_centre(createNowPlayingCentre(controlsFor(audio))) {
    registerHostChannels(*m_centre, &readMachineFingerprint);
    DeviceFingerprint::setCurrent(&m_fingerprint);
    // m_context is declared after m_centre, so it is destroyed first and the connection ends
    // before the centre this raw pointer names.
    NowPlayingCentre *centre = m_centre.get();
    QObject::connect(&audio, &AudioService::playerStateChanged, &m_context,
                     [centre, &audio] { centre->setPlaybackStatus(statusOf(audio)); });
}

HostServices::~HostServices() {
    DeviceFingerprint::setCurrent(nullptr);
    // The handlers refer to the centre, which goes with this object.
    ChannelRegistry::instance().setHandler(MethodChannel::hostChannelName(QStringLiteral("now_playing")), {});
    ChannelRegistry::instance().setHandler(MethodChannel::hostChannelName(QStringLiteral("fingerprint")), {});
}

PlaybackStatus HostServices::statusOf(const AudioService &audio) {
    const PlayerState s = audio.playerState();
    // Idle counts as Stopped whatever the playing flag says; any other processing state maps to
    // Playing or Paused by that flag.
    if (s.processingState == ProcessingState::idle) return PlaybackStatus::Stopped;
    return s.playing ? PlaybackStatus::Playing : PlaybackStatus::Paused;
}

} // namespace quorvel
