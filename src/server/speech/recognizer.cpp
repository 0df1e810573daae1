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

constexpr double kDeadLevel = 4;          // mean |sample| of a 10 ms frame: digital silence
constexpr std::size_t kDeadRun = 30;      // frames (300 ms) of it that separate two stretches
constexpr std::size_t kPad = 10;          // frames of it kept around speech as context

struct Stretch {
    std::size_t from, to; // samples
};

// Where to decode. Runs of digital silence (produced audio has them between tracks or
// sentences) are left out: fed to the decoder, two seconds of zeros came back as "dog".
// PocketSphinx keeps the whole search history of an utterance in memory and degrades on
// very long ones, so longer stretches are cut at most every 20 s, each cut in the
// quietest 300 ms between 10 s and 20 s in (a pause between words, rarely inside one).
std::vector<Stretch> utteranceStretches(const std::vector<int16_t> &pcm)
{
    const std::size_t frames = pcm.size() / kFrame + (pcm.size() % kFrame ? 1 : 0);
    std::vector<double> level(frames, 0.0);
    std::vector<double> prefix(frames + 1, 0.0);
    for (std::size_t f = 0; f < frames; ++f) {
        double sum = 0;
        const std::size_t end = std::min(pcm.size(), (f + 1) * kFrame);
        for (std::size_t i = f * kFrame; i < end; ++i)
            sum += std::abs(static_cast<int>(pcm[i]));
        level[f] = sum / static_cast<double>(end - f * kFrame);
        prefix[f + 1] = prefix[f] + sum;
    }

    // Live regions in frames, split where a dead run is long enough.
    std::vector<std::pair<std::size_t, std::size_t>> regions;
    std::size_t f = 0;
    while (f < frames) {
        while (f < frames && level[f] < kDeadLevel)
            ++f;
        if (f >= frames)
            break;
        const std::size_t start = f;
        std::size_t end = f, dead = 0;
        while (f < frames && dead < kDeadRun) {
            if (level[f] < kDeadLevel) {
                ++dead;
            } else {
                dead = 0;
                end = f + 1;
            }
            ++f;
        }
        regions.emplace_back(start > kPad ? start - kPad : 0, std::min(frames, end + kPad));
    }

    const std::size_t maxFrames = kMaxUtterance / kFrame, minFrames = kMinUtterance / kFrame;
    std::vector<Stretch> out;
    for (auto [from, to] : regions) {
        while (to - from > maxFrames) {
            std::size_t best = from + minFrames;
            double bestSum = -1;
            for (std::size_t c = from + minFrames; c + kCutWindow <= from + maxFrames; ++c) {
                const double sum = prefix[c + kCutWindow] - prefix[c];
                if (bestSum < 0 || sum < bestSum) {
                    bestSum = sum;
                    best = c;
                }
            }
            const std::size_t cut = best + kCutWindow / 2;
            out.push_back({from * kFrame, cut * kFrame});
            from = cut;
        }
        out.push_back({from * kFrame, std::min(pcm.size(), to * kFrame)});
    }
    return out;
}

class SphinxRecognizer final : public Recognizer {
public:
    explicit SphinxRecognizer(std::filesystem::path modelDir) : m_modelDir(std::move(modelDir)) {}
    ~SphinxRecognizer() override
    {
        if (m_config)
            cmd_ln_free_r(m_config);
    }

    std::vector<RecognizedSentence> recognize(const std::filesystem::path &audio) override
    {
        const std::vector<int16_t> pcm = decodeToMono16k(audio);
        // A fresh decoder per call (about half a second to set up): a reused one carries
        // its running feature normalisation and dither state from the previous file, so
        // the same file came out differently depending on what was recognised before.
        const auto ps = newDecoder();
        const double msPerFrame = 1000.0 / m_frameRate;

        std::vector<TimedWord> words;
        for (const auto [from, to] : utteranceStretches(pcm)) {
            const double offsetMs = static_cast<double>(from) * 1000.0 / kRate;
            if (ps_start_utt(ps.get()) < 0)
                throw std::runtime_error("speech recognition: cannot start an utterance");
            if (ps_process_raw(ps.get(), pcm.data() + from, to - from, FALSE, TRUE) < 0) {
                ps_end_utt(ps.get());
                throw std::runtime_error("speech recognition: decoding failed");
            }
            if (ps_end_utt(ps.get()) < 0)
                throw std::runtime_error("speech recognition: cannot end an utterance");
            for (ps_seg_t *seg = ps_seg_iter(ps.get()); seg; seg = ps_seg_next(seg)) {
                const char *token = ps_seg_word(seg);
                const auto word = cleanDecoderWord(token ? token : "");
                if (!word)
                    continue;
                int sf = 0, ef = 0;
                ps_seg_frames(seg, &sf, &ef);
                // ef is the last frame of the word, inclusive.
                words.push_back({*word, offsetMs + sf * msPerFrame, offsetMs + (ef + 1) * msPerFrame});
            }
        }
        std::stable_sort(words.begin(), words.end(),
                         [](const TimedWord &a, const TimedWord &b) { return a.startMs < b.startMs; });
        return buildSentences(words);
    }

private:
    struct DecoderFree {
        SphinxRecognizer *owner;
        void operator()(ps_decoder_t *ps) const
        {
            std::lock_guard lock(owner->m_mutex); // releases its hold on the shared config
            ps_free(ps);
        }
    };
    using Decoder = std::unique_ptr<ps_decoder_t, DecoderFree>;

    // The configuration is parsed once and shared; creating and freeing decoders touch
    // its reference count and the library's global log settings, so they take the mutex.
    // Decoding itself runs unlocked: calls on one instance may overlap.
    Decoder newDecoder()
    {
        std::lock_guard lock(m_mutex);
        if (!m_config) {
            const auto hmm = (m_modelDir / "en-us").string();
            const auto lm = (m_modelDir / "en-us.lm.bin").string();
            const auto dict = (m_modelDir / "cmudict-en-us.dict").string();
            if (!std::filesystem::is_directory(hmm) || !std::filesystem::exists(lm) || !std::filesystem::exists(dict))
                throw std::runtime_error("speech recognition: the model is missing under " + m_modelDir.string());
            // Dither: produced audio often holds runs of exact digital silence, whose zero
            // energy throws the feature normalisation off. The built-in noise removal is
            // off: on clean speech it cost a third of the words in our measurements.
            m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                   dict.c_str(), "-samprate", "16000", "-dither", "yes", "-seed", "1",
                                   "-remove_noise", "no", "-logfn", "/dev/null", nullptr);
            if (!m_config)
                throw std::runtime_error("speech recognition: bad decoder configuration");
            m_frameRate = cmd_ln_int32_r(m_config, "-frate");
            if (m_frameRate <= 0)
                m_frameRate = 100;
        }
        ps_decoder_t *ps = ps_init(m_config);
        if (!ps)
            throw std::runtime_error("speech recognition: cannot load the model from " + m_modelDir.string());
        return Decoder(ps, DecoderFree{this});
    }

    std::filesystem::path m_modelDir;
    std::mutex m_mutex;
    cmd_ln_t *m_config = nullptr;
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
