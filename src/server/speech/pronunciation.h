#pragma once

#include <string>

namespace qserver {

// True for a word the synthesiser may be asked to speak: 1-64 characters of ASCII letters,
// apostrophes, hyphens and single spaces, with at least one letter and no space at either
// end.
bool isSpeakableWord(const std::string &word);

// MP3 bytes of the word spoken in US English. Throws std::invalid_argument for a word that
// is not speakable and std::runtime_error when synthesis fails.
std::string synthesizePronunciation(const std::string &word);

} // namespace qserver
