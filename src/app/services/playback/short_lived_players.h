#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quorvel {

// Players of their own for short jobs beside the one shared player: each is created for
// one file and released as soon as the job is done.
class ShortLivedPlayers {
public:
    // Plays the file to its end (a word's pronunciation). False when it could not be
    // played.
    static QCoro::Task<bool> playOnce(QString path);
    // The length the back end reports for the file, in ms; none when it cannot open it.
    // Nothing is heard.
    static QCoro::Task<std::optional<qint64>> probeDuration(QString path);
};

} // namespace quorvel
