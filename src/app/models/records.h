#pragma once

#include "models/app_settings.h"
#include "models/audio_file.h"
#include "models/folder.h"
#include "models/group.h"
#include "models/playback_state.h"
#include "models/review_history.h"
#include "models/review_rating.h"
#include "models/sentence.h"
#include "models/sentence_word.h"
#include "models/storage_type.h"
#include "models/word.h"

namespace quorvel {
namespace store { class BoxStore; }

// Registers every record codec, in the order the application has always used:
// Folder, AudioFile, Sentence, Word, SentenceWord, AppSettings, ReviewHistory,
// StorageType, Group, PlaybackState.
void registerRecordCodecs(store::BoxStore &store);

} // namespace quorvel
