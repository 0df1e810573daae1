#pragma once

#include "models/audio_file.h"

#include <QCoroTask>

#include <optional>

namespace quorvel {

class StorageService;
class UiHost;

// Replaces an audio file's sentences with the cues of a subtitle file the user picks.
// Returns the number of sentences created, or nothing when the import ended without a
// change (cancelled picker, parse error, declined replacement). `path` given (a file
// dropped onto the row): no picker.
QCoro::Task<std::optional<int>> importSubtitles(UiHost &ui, StorageService &storage, std::shared_ptr<AudioFile> audioFile,
                                                QString path = QString());

} // namespace quorvel
