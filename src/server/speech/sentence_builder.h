#pragma once

#include "recognizer.h"

#include <optional>
#include <string>
#include <vector>

namespace qserver {

// One word as the decoder reports it, times in milliseconds from the start of the audio.
struct TimedWord {
    std::string word;
    double startMs = 0;
    double endMs = 0;
};

struct SentenceRules {
    double pauseMs = 450;      // silence between two words that ends a sentence
    std::size_t maxWords = 25; // a sentence never grows beyond this many words
};

// The decoder's token as a word to show, or nothing for sentence markers, silences, noises
// and fillers ("<s>", "</s>", "<sil>", "[NOISE]", "++GARBAGE++"); alternate pronunciations
// lose their "(2)" suffix and spelled letters ("d.") their full stop.
std::optional<std::string> cleanDecoderWord(const std::string &token);

// Cuts the words (in time order, already cleaned) into sentences: a new sentence starts
// after a pause of at least `pauseMs` or once the current one holds `maxWords` words. Each
// text starts with a capital letter and ends with "."; the pronoun "i" is written "I".
std::vector<RecognizedSentence> buildSentences(const std::vector<TimedWord> &words,
                                               const SentenceRules &rules = {});

} // namespace qserver
