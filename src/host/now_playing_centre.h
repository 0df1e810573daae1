#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace quorvel {

// The system's now-playing information (what media keys, the lock screen and the
// desktop's media controls show), as a dictionary the channel handler reads, updates
// and stores back. The keys below are this program's; each platform maps them.
namespace NowPlayingKey {
inline const QString title = QStringLiteral("title");
inline const QString artist = QStringLiteral("artist");
inline const QString album = QStringLiteral("album");
inline const QString elapsedSeconds = QStringLiteral("elapsedSeconds");   // double
} // namespace NowPlayingKey

enum class PlaybackStatus { Stopped, Paused, Playing };

class NowPlayingCentre {
public:
    virtual ~NowPlayingCentre() = default;
    virtual QVariantMap nowPlayingInfo() const = 0;
    virtual void setNowPlayingInfo(const QVariantMap &info) = 0;
    virtual void setPlaybackStatus(PlaybackStatus status) = 0;
};

// What the system's media controls may do to the player; empty entries are unsupported.
struct MediaControls {
    std::function<void()> play, pause, togglePlayPause, next, previous, raise;
    std::function<qint64()> positionMs;   // the live position, when known
};

// The platform's centre (MPRIS2 on Linux, MPNowPlayingInfoCenter on macOS).
std::unique_ptr<NowPlayingCentre> createNowPlayingCentre(MediaControls controls);

} // namespace quorvel
