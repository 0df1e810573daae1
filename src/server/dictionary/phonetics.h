#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace qserver::dict {

// IPA transcriptions ("ˈæpəl") of the words from espeak-ng (US English), run over stdin in
// batches of a few thousand words on `workers` processes at a time. Words the
// synthesiser is not given (anything but ASCII letters, apostrophes, hyphens and single
// spaces) and words it fails on are missing from the result. Throws std::runtime_error
// when espeak-ng cannot be run at all.
std::unordered_map<std::string, std::string> ipaTranscriptions(const std::vector<std::string> &words,
                                                               unsigned workers = 2);

} // namespace qserver::dict
