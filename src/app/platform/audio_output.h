#pragma once

#include <QByteArray>

namespace quorvel {

// The audio output chosen for this run with QUORVEL_AUDIO_OUTPUT: a media back-end
// output name or a comma-separated list of them ("pulse", "alsa,null", "null" on
// machines without sound). "" when unset or not a plausible name (logged), so the back
// end makes its own choice.
QByteArray audioOutputFromEnvironment();

} // namespace quorvel
