#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qserver {

// One sentence of recognised speech, times in milliseconds from the start of the audio.
struct RecognizedSentence {
    std::string text;
    double startMs = 0;
    double endMs = 0;
};

// Speech recognition behind one call, so a stronger engine can replace the built-in one.
// Implementations are used from worker threads, one call at a time per instance.
class Recognizer {
public:
    virtual ~Recognizer() = default;
    // The sentences of the audio file in playback order. Throws std::runtime_error (an
    // English diagnostic) when the file cannot be decoded or recognised.
    virtual std::vector<RecognizedSentence> recognize(const std::filesystem::path &audio) = 0;
};

// The built-in engine (PocketSphinx with the US English model).
std::unique_ptr<Recognizer> makeDefaultRecognizer();

// PocketSphinx with the model in `modelDir` (holding en-us/, en-us.lm.bin and
// cmudict-en-us.dict). The model is loaded on the first recognition, not here.
std::unique_ptr<Recognizer> makePocketSphinxRecognizer(const std::filesystem::path &modelDir);

} // namespace qserver
