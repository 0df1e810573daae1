#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace qserver {

// Any audio FFmpeg can read, as 16 kHz mono signed 16-bit samples (what the recogniser
// expects). Throws std::runtime_error with an English diagnostic when the file cannot be
// opened, holds no audio stream or cannot be decoded.
std::vector<int16_t> decodeToMono16k(const std::filesystem::path &audio);

// Duration in milliseconds as FFmpeg reports it after opening the file (container or
// stream duration); throws std::runtime_error when the file cannot be opened.
double probeDurationMs(const std::filesystem::path &audio);

} // namespace qserver
