#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace qserver::test {

// Writes 16 kHz mono samples as stereo AAC with FFmpeg's own encoder, in an MP4 (.m4a,
// muxer "ipod") or a raw ADTS stream (.aac, muxer "adts"). Nothing on the test machine
// writes these formats otherwise. Throws std::runtime_error on failure.
void writeAac(const std::vector<int16_t> &mono16k, const std::filesystem::path &path, const char *muxer);

} // namespace qserver::test
