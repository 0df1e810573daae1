#pragma once

#include "now_playing_centre.h"
#include "platform/host_channels.h"

#include <functional>
#include <optional>

namespace quorvel {

using PlatformIdReader = std::function<std::optional<QString>()>;

// "updateAll" on "<app id>/now_playing": a map of title, subtitle, album (texts; absent
// or not text = "") and positionMs (integer; otherwise 0) sets the four now-playing
// keys and keeps the others. Arguments that are not a map change nothing.
MethodResult handleNowPlayingCall(const MethodCall &call, NowPlayingCentre &centre);

// "getMacOSFingerprint" on "<app id>/fingerprint": the platform's machine identity, or
// "" when it cannot be read.
MethodResult handleFingerprintCall(const MethodCall &call, const PlatformIdReader &readPlatformId);

// Serves both channels. `centre` must outlive the registration.
void registerHostChannels(NowPlayingCentre &centre, PlatformIdReader readPlatformId,
                          ChannelRegistry *registry = nullptr);

} // namespace quorvel
