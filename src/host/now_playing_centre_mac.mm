#include "now_playing_centre.h"

#import <Foundation/Foundation.h>
#import <MediaPlayer/MediaPlayer.h>

namespace quorvel {

namespace {

// The system's now-playing centre (Control Centre, lock screen, media keys). Its
// dictionary is read and written whole, so keys set elsewhere stay.
class MacNowPlayingCentre : public NowPlayingCentre {
public:
    explicit MacNowPlayingCentre(MediaControls controls) : m_controls(std::move(controls)) {
        MPRemoteCommandCenter *commands = [MPRemoteCommandCenter sharedCommandCenter];
        bind(commands.playCommand, m_controls.play);
        bind(commands.pauseCommand, m_controls.pause);
        bind(commands.togglePlayPauseCommand, m_controls.togglePlayPause);
        bind(commands.nextTrackCommand, m_controls.next);
        bind(commands.previousTrackCommand, m_controls.previous);
    }

    QVariantMap nowPlayingInfo() const override {
        QVariantMap info;
        NSDictionary *d = [MPNowPlayingInfoCenter defaultCenter].nowPlayingInfo;
        if (!d) return info;
        if (NSString *s = d[MPMediaItemPropertyTitle]) info.insert(NowPlayingKey::title, QString::fromNSString(s));
        if (NSString *s = d[MPMediaItemPropertyArtist]) info.insert(NowPlayingKey::artist, QString::fromNSString(s));
        if (NSString *s = d[MPMediaItemPropertyAlbumTitle]) info.insert(NowPlayingKey::album, QString::fromNSString(s));
        if (NSNumber *n = d[MPNowPlayingInfoPropertyElapsedPlaybackTime])
            info.insert(NowPlayingKey::elapsedSeconds, n.doubleValue);
        return info;
    }

    void setNowPlayingInfo(const QVariantMap &info) override {
        MPNowPlayingInfoCenter *centre = [MPNowPlayingInfoCenter defaultCenter];
        NSDictionary *current = centre.nowPlayingInfo;
        NSMutableDictionary *d = [NSMutableDictionary dictionaryWithDictionary:current ? current : @{}];
        d[MPMediaItemPropertyTitle] = info.value(NowPlayingKey::title).toString().toNSString();
        d[MPMediaItemPropertyArtist] = info.value(NowPlayingKey::artist).toString().toNSString();
        d[MPMediaItemPropertyAlbumTitle] = info.value(NowPlayingKey::album).toString().toNSString();
        d[MPNowPlayingInfoPropertyElapsedPlaybackTime] = @(info.value(NowPlayingKey::elapsedSeconds).toDouble());
        centre.nowPlayingInfo = d;
    }

    void setPlaybackStatus(PlaybackStatus status) override {
        MPNowPlayingInfoCenter *centre = [MPNowPlayingInfoCenter defaultCenter];
        if (@available(macOS 10.12.2, *)) {
            centre.playbackState = status == PlaybackStatus::Playing  ? MPNowPlayingPlaybackStatePlaying
                                   : status == PlaybackStatus::Paused ? MPNowPlayingPlaybackStatePaused
                                                                      : MPNowPlayingPlaybackStateStopped;
        }
    }

private:
    static void bind(MPRemoteCommand *command, const std::function<void()> &action) {
        command.enabled = bool(action);
        if (!action) return;
        std::function<void()> copy = action;
        [command addTargetWithHandler:^MPRemoteCommandHandlerStatus(MPRemoteCommandEvent *event) {
            (void)event;
            copy();
            return MPRemoteCommandHandlerStatusSuccess;
        }];
    }

    MediaControls m_controls;
};

} // namespace

std::unique_ptr<NowPlayingCentre> createNowPlayingCentre(MediaControls controls) {
    return std::make_unique<MacNowPlayingCentre>(std::move(controls));
}

} // namespace quorvel
