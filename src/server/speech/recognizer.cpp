#include "recognizer.h"

#include "audio_decoder.h"
#include "sentence_builder.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <mutex>
#include <stdexcept>

namespace qserver {
namespace {

constexpr int kRate = 16000;
constexpr std::size_t kFrame = kRate / 100;          // 10 ms of samples
constexpr std::size_t kMaxUtterance = 20 * kRate;     // longest stretch decoded at once
constexpr std::size_t kMinUtterance = 10 * kRate;     // a cut is searched after this much
constexpr std::size_t kCutWindow = 30;                // frames (300 ms) of the quietest stretch

// Where to cut the audio into utterances. PocketSphinx keeps the whole search history of
// an utterance in memory and degrades on very long ones, so a long recording is decoded
// in stretches of at most 20 s, each cut in the quietest 300 ms between 10 s and 20 s in
// (a pause between words, rarely inside one).
std::vector<std::size_t> utteranceCuts(const std::vector<int16_t> &pcm)
{
    const std::size_t frames = pcm.size() / kFrame;
    std::vector<double> energy(frames + 1, 0.0);
    for (std::size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (std::size_t i = f * kFrame; i < (f + 1) * kFrame; ++i)
            sum += std::abs(static_cast<int>(pcm[i]));
        energy[f + 1] = energy[f] + sum; // prefix sums
    }
    std::vector<std::size_t> cuts;
    std::size_t pos = 0;
    while (pcm.size() - pos > kMaxUtterance) {
        const std::size_t lo = (pos + kMinUtterance) / kFrame;
        const std::size_t hi = (pos + kMaxUtterance) / kFrame - kCutWindow;
        std::size_t best = lo;
        double bestSum = -1;
        for (std::size_t f = lo; f <= hi && f + kCutWindow <= frames; ++f) {
            const double s = energy[f + kCutWindow] - energy[f];
            if (bestSum < 0 || s < bestSum) {
                bestSum = s;
                best = f;
            }
        }
        pos = (best + kCutWindow / 2) * kFrame;
        cuts.push_back(pos);
    }
    cuts.push_back(pcm.size());
    return cuts;
}

class SphinxRecognizer final : public Recognizer {
public:
    explicit SphinxRecognizer(std::filesystem::path modelDir) : m_modelDir(std::move(modelDir)) {}
    ~SphinxRecognizer() override
    {
        if (m_decoder)
            ps_free(m_decoder);
        if (m_config)
            cmd_ln_free_r(m_config);
    }

    std::vector<RecognizedSentence> recognize(const std::filesystem::path &audio) override
    {
        // Decoding the file needs no model: do it before taking the decoder.
        const std::vector<int16_t> pcm = decodeToMono16k(audio);

        std::lock_guard lock(m_mutex);
        ps_decoder_t *ps = decoder();
        const double msPerFrame = 1000.0 / m_frameRate;

        std::vector<TimedWord> words;
        std::size_t from = 0;
        for (const std::size_t to : utteranceCuts(pcm)) {
            const double offsetMs = static_cast<double>(from) * 1000.0 / kRate;
            if (ps_start_utt(ps) < 0)
                fail("cannot start an utterance");
            if (ps_process_raw(ps, pcm.data() + from, to - from, FALSE, TRUE) < 0) {
                ps_end_utt(ps);
                fail("decoding failed");
            }
            if (ps_end_utt(ps) < 0)
                fail("cannot end an utterance");
            for (ps_seg_t *seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
                const char *token = ps_seg_word(seg);
                const auto word = cleanDecoderWord(token ? token : "");
                if (!word)
                    continue;
                int sf = 0, ef = 0;
                ps_seg_frames(seg, &sf, &ef);
                // ef is the last frame of the word, inclusive.
                words.push_back({*word, offsetMs + sf * msPerFrame, offsetMs + (ef + 1) * msPerFrame});
            }
            from = to;
        }
        std::stable_sort(words.begin(), words.end(),
                         [](const TimedWord &a, const TimedWord &b) { return a.startMs < b.startMs; });
        return buildSentences(words);
    }

private:
    [[noreturn]] void fail(const std::string &what)
    {
        // A decoder that failed half-way is not trusted again.
        if (m_decoder) {
            ps_free(m_decoder);
            m_decoder = nullptr;
        }
        throw std::runtime_error("speech recognition: " + what);
    }

    // The model takes a second or two to load: it is loaded on first use and kept.
    ps_decoder_t *decoder()
    {
        if (m_decoder)
            return m_decoder;
        if (!m_config) {
            const auto hmm = (m_modelDir / "en-us").string();
            const auto lm = (m_modelDir / "en-us.lm.bin").string();
            const auto dict = (m_modelDir / "cmudict-en-us.dict").string();
            if (!std::filesystem::is_directory(hmm) || !std::filesystem::exists(lm) || !std::filesystem::exists(dict))
                throw std::runtime_error("speech recognition: the model is missing under " + m_modelDir.string());
            m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                   dict.c_str(), "-samprate", "16000", "-dither", "yes", "-remove_noise", "no", "-logfn",
                                   "/dev/null", nullptr);
            // Dither: produced audio often holds runs of exact digital silence, whose zero
            // energy throws the feature normalisation off. The built-in noise removal is off:
            // on clean speech it cost a third of the words in our measurements.
            if (!m_config)
                throw std::runtime_error("speech recognition: bad decoder configuration");
            m_frameRate = cmd_ln_int32_r(m_config, "-frate");
            if (m_frameRate <= 0)
                m_frameRate = 100;
        }
        m_decoder = ps_init(m_config);
        if (!m_decoder)
            throw std::runtime_error("speech recognition: cannot load the model from " + m_modelDir.string());
        return m_decoder;
    }

    std::filesystem::path m_modelDir;
    std::mutex m_mutex;
    cmd_ln_t *m_config = nullptr;
    ps_decoder_t *m_decoder = nullptr;
    int m_frameRate = 100;
};

} // namespace

std::unique_ptr<Recognizer> makePocketSphinxRecognizer(const std::filesystem::path &modelDir)
{
    return std::make_unique<SphinxRecognizer>(modelDir);
}

std::unique_ptr<Recognizer> makeDefaultRecognizer()
{
    return makePocketSphinxRecognizer(QSERVER_SPHINX_MODEL_DIR);
}

} // namespace qserver
