#pragma once

#include <QString>

namespace quorvel {

// Loop mode of the player, stored per folder as "off", "one" or "all".
enum class PlaybackLoopMode { off, one, all };

inline QString loopModeName(PlaybackLoopMode m) {
    switch (m) {
    case PlaybackLoopMode::one: return QStringLiteral("one");
    case PlaybackLoopMode::all: return QStringLiteral("all");
    default: return QStringLiteral("off");
    }
}

// Exact texts only: anything else, "One" included, is off.
inline PlaybackLoopMode loopModeFromName(const QString &s) {
    if (s == QLatin1String("one")) return PlaybackLoopMode::one;
    if (s == QLatin1String("all")) return PlaybackLoopMode::all;
    return PlaybackLoopMode::off;
}

} // namespace quorvel
