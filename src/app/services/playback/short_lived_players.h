#pragma once

#include "services/playback/player_backend.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace quorvel {

// Players of their own for short jobs beside the one shared player: a pronunciation gets
// a player that is released as soon as it has played; duration probes share one silent
// player. Every wait is bounded.
class ShortLivedPlayers {
public:
    static constexpr std::chrono::milliseconds kPlayTimeout{30000};
    static constexpr std::chrono::milliseconds kProbeTimeout{5000};
    // Plays the file to its end (a word's pronunciation). False when it could not be
    // played.
    static QCoro::Task<bool> playOnce(QString path);
    // The length the back end reports for the file, in ms; none when it cannot open it.
    // Nothing is heard.
    static QCoro::Task<std::optional<qint64>> probeDuration(QString path);

    // The back end the players are made with; an empty factory restores libmpv. The
    // probe player is made again with the new one. Tests only.
    static void setPlayerFactory(PlayerFactory factory);
};

} // namespace quorvel
