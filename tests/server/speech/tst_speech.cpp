// Recognition and pronunciation: the real espeak-ng, lame, FFmpeg and PocketSphinx where the
// behaviour depends on them, fake programs on PATH where a test must see what would run.
#include "speech/audio_decoder.h"
#include "speech/pronunciation.h"
#include "speech/recognizer.h"
#include "speech/sentence_builder.h"
#include "speech/subprocess.h"
#include "aac_writer.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace qserver;
using qserver::test::ScopedPath;
using qserver::test::TempDir;

namespace {

bool looksLikeMp3(const std::string &bytes)
{
    if (bytes.size() < 4)
        return false;
    if (bytes.compare(0, 3, "ID3") == 0)
        return true;
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    return b0 == 0xFF && (b1 & 0xE0) == 0xE0; // MPEG audio frame sync
}

std::vector<std::string> lowerWords(const std::string &text)
{
    std::vector<std::string> words;
    std::string cur;
    for (const char c : text + " ") {
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') {
            cur += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!cur.empty()) {
            words.push_back(cur);
            cur.clear();
        }
    }
    return words;
}

// Words of `reference` found in order in `got` (longest common subsequence), as a share.
double wordOverlap(const std::vector<std::string> &reference, const std::vector<std::string> &got)
{
    std::vector<std::vector<std::size_t>> l(reference.size() + 1, std::vector<std::size_t>(got.size() + 1, 0));
    for (std::size_t i = 1; i <= reference.size(); ++i)
        for (std::size_t j = 1; j <= got.size(); ++j)
            l[i][j] = reference[i - 1] == got[j - 1] ? l[i - 1][j - 1] + 1 : std::max(l[i - 1][j], l[i][j - 1]);
    return reference.empty() ? 0 : static_cast<double>(l[reference.size()][got.size()]) / reference.size();
}

void writeScript(const std::filesystem::path &path, const std::string &body)
{
    qserver::test::writeFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// A folder with fake espeak-ng and lame: espeak-ng writes each argument on a line of
// $QSERVER_FAKE_LOG; lame swallows its input and prints an MPEG frame header.
struct FakeSynth {
    TempDir dir;
    std::filesystem::path log = dir / "args.log";
    explicit FakeSynth(int espeakExit = 0, bool lameOutputs = true)
    {
        writeScript(dir / "espeak-ng", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$QSERVER_FAKE_LOG\"\n"
                                       "printf 'RIFF'\nexit " + std::to_string(espeakExit) + "\n");
        writeScript(dir / "lame", std::string("cat > /dev/null\n") + (lameOutputs ? "printf '\\377\\373\\220\\144'\n" : ""));
        ::setenv("QSERVER_FAKE_LOG", log.c_str(), 1);
    }
    bool ran() const { return std::filesystem::exists(log); }
    std::vector<std::string> args() const
    {
        std::vector<std::string> out;
        std::istringstream in(qserver::test::readFile(log));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
};

} // namespace

// ---------------------------------------------------------------- sentences from words

TEST(SentenceBuilder, DropsMarkersSilencesAndNoisesAndAlternatePronunciationSuffixes)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"<s>", std::nullopt},          {"</s>", std::nullopt},       {"<sil>", std::nullopt},
        {"[NOISE]", std::nullopt},      {"[SPEECH]", std::nullopt},   {"++GARBAGE++", std::nullopt},
        {"", std::nullopt},             {"read(2)", "read"},          {"the(3)", "the"},
        {"weather", "weather"},         {"don't", "don't"},           {"(2)", "(2)"},
        {"d.", "d"},                    {"a.(2)", "a"},               {".", std::nullopt},
    };
    for (const auto &[token, expected] : cases)
        EXPECT_EQ(cleanDecoderWord(token), expected) << token;
}

TEST(SentenceBuilder, CutsAtPausesAndAtTheWordLimit)
{
    // Two sentences separated by 500 ms, then a pause of 449 ms that does not cut.
    std::vector<TimedWord> words = {
        {"the", 0, 100}, {"weather", 110, 500}, {"is", 520, 600}, {"nice", 610, 900},
        {"i", 1400, 1450}, {"like", 1899, 2000}, {"books", 2000, 2400},
    };
    auto s = buildSentences(words);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].text, "The weather is nice.");
    EXPECT_EQ(s[0].startMs, 0);
    EXPECT_EQ(s[0].endMs, 900);
    EXPECT_EQ(s[1].text, "I like books.");
    EXPECT_EQ(s[1].startMs, 1400);
    EXPECT_EQ(s[1].endMs, 2400);

    // Sixty words without a pause: 25 + 25 + 10.
    std::vector<TimedWord> run;
    for (int i = 0; i < 60; ++i)
        run.push_back({"word", i * 300.0, i * 300.0 + 250});
    s = buildSentences(run);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(lowerWords(s[0].text).size(), 25u);
    EXPECT_EQ(lowerWords(s[2].text).size(), 10u);
    EXPECT_EQ(s[1].startMs, 25 * 300.0);
    EXPECT_EQ(s[2].endMs, 59 * 300.0 + 250);

    EXPECT_TRUE(buildSentences({}).empty());
}

TEST(SentenceBuilder, WritesThePronounIUpperCase)
{
    const auto s = buildSentences({{"yes", 0, 100}, {"i'm", 100, 200}, {"sure", 200, 300}, {"i", 300, 400}, {"am", 400, 500}});
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].text, "Yes I'm sure I am.");
}

// ---------------------------------------------------------------- pronunciation

TEST(Pronunciation, SpeakableWords)
{
    for (const std::string &w : std::vector<std::string>{"apple", "Apple", "don't", "well-known", "ice cream", "a", std::string(64, 'x')})
        EXPECT_TRUE(isSpeakableWord(w)) << w;
    for (const std::string &w : std::vector<std::string>{"", " apple", "apple ", "ice  cream", "caf\xc3\xa9", "a/b", "../x", "a;b", "$(id)",
                                "`id`", "a\nb", "a\tb", "x|y", "-", "'-'", std::string(65, 'x'), std::string("a\0b", 3)})
        EXPECT_FALSE(isSpeakableWord(w)) << w;
}

TEST(Pronunciation, IsAPlayableMp3)
{
    const std::string mp3 = synthesizePronunciation("hello");
    ASSERT_TRUE(looksLikeMp3(mp3)) << "first bytes are not an MP3 frame or tag";
    TempDir dir;
    const auto file = dir / "hello.mp3";
    qserver::test::writeFile(file, mp3);
    const double ms = probeDurationMs(file);
    EXPECT_GT(ms, 200);
    EXPECT_LT(ms, 3000);
    // Decodable from end to end, not just a valid header.
    const auto pcm = decodeToMono16k(file);
    EXPECT_GT(pcm.size(), 16000u / 5);
}

TEST(Pronunciation, RefusesHostileWordsWithoutRunningAnything)
{
    FakeSynth fake;
    ScopedPath path(fake.dir.path().string());
    for (const std::string &w : std::vector<std::string>{"a; touch /tmp/x", "$(id)", "../../etc/passwd", "hello\n-w /tmp/x", "", "--"}) {
        EXPECT_THROW(synthesizePronunciation(w), std::invalid_argument) << w;
    }
    EXPECT_FALSE(fake.ran());
    // The same fakes do run for a speakable word, so the check above is meaningful.
    EXPECT_EQ(synthesizePronunciation("apple").substr(0, 2), "\xff\xfb");
    EXPECT_TRUE(fake.ran());
}

TEST(Pronunciation, WordLikeAnOptionIsSpokenNotObeyed)
{
    FakeSynth fake;
    ScopedPath path(fake.dir.path().string());
    synthesizePronunciation("-w");
    const auto args = fake.args();
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[args.size() - 2], "--");
    EXPECT_EQ(args.back(), "-w");
}

TEST(Pronunciation, FailuresOfTheToolsAreErrors)
{
    {
        FakeSynth fake(/*espeakExit=*/1);
        ScopedPath path(fake.dir.path().string());
        EXPECT_THROW(synthesizePronunciation("apple"), std::runtime_error);
    }
    {
        FakeSynth fake(0, /*lameOutputs=*/false);
        ScopedPath path(fake.dir.path().string());
        EXPECT_THROW(synthesizePronunciation("apple"), std::runtime_error);
    }
    {
        TempDir empty;
        ScopedPath path(empty.path().string());
        EXPECT_THROW(synthesizePronunciation("apple"), std::runtime_error);
    }
}

TEST(Subprocess, LargeInputAndOutputDoNotStall)
{
    // More than a pipe buffer each way: input and output must be pumped together.
    std::string input;
    for (int i = 0; i < 200000; ++i)
        input += "line " + std::to_string(i) + "\n";
    const auto out = runPipeline({{"cat"}, {"tr", "a-z", "A-Z"}}, input, std::chrono::seconds(30));
    ASSERT_EQ(out.size(), input.size());
    EXPECT_EQ(out.substr(0, 7), "LINE 0\n");
    EXPECT_THROW(runPipeline({{"sleep", "5"}}, {}, std::chrono::milliseconds(200)), std::runtime_error);
}

// ---------------------------------------------------------------- recognition

class Recognition : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_recognizer = makeDefaultRecognizer(); }
    static void TearDownTestSuite() { s_recognizer.reset(); }
    static std::unique_ptr<Recognizer> s_recognizer;
    double m_lastEndMs = 0;
    double m_durationMs = 0;

    // Recognises the sentences spoken by espeak-ng with a pause between them (as a speaker
    // would make); checks the times and returns the word overlap.
    double recogniseSpoken(const std::vector<std::string> &spoken, const std::string &format, std::size_t minSentences)
    {
        TempDir dir;
        const auto wav = dir / "speech.wav";
        std::string ssml = "<speak>", text;
        for (const auto &s : spoken) {
            ssml += s + "<break time=\"800ms\"/>";
            text += s + " ";
        }
        ssml += "</speak>";
        // The test owns these strings (no quotes in them), so the shell is harmless here.
        EXPECT_EQ(std::system(("espeak-ng -v en-us -s 160 -m -w '" + wav.string() + "' '" + ssml + "'").c_str()), 0);
        std::filesystem::path audio = wav;
        if (format == "mp3") {
            audio = dir / "speech.mp3";
            EXPECT_EQ(std::system(("lame --quiet -b 64 --resample 44.1 '" + wav.string() + "' '" + audio.string() + "'").c_str()), 0);
        } else if (format == "m4a" || format == "aac") {
            audio = dir / ("speech." + format);
            qserver::test::writeAac(decodeToMono16k(wav), audio, format == "m4a" ? "ipod" : "adts");
        }
        const double durationMs = static_cast<double>(decodeToMono16k(audio).size()) / 16.0;

        const auto t0 = std::chrono::steady_clock::now();
        const auto sentences = s_recognizer->recognize(audio);
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

        EXPECT_GE(sentences.size(), minSentences);
        double previousEnd = 0;
        std::vector<std::string> got;
        for (const auto &s : sentences) {
            EXPECT_FALSE(s.text.empty());
            EXPECT_TRUE(std::isupper(static_cast<unsigned char>(s.text.front()))) << s.text;
            EXPECT_EQ(s.text.back(), '.') << s.text;
            EXPECT_EQ(s.text.find_first_of("<>[]()+"), std::string::npos) << s.text;
            EXPECT_GE(s.startMs, previousEnd) << s.text;
            EXPECT_GT(s.endMs, s.startMs) << s.text;
            EXPECT_LE(s.endMs, durationMs + 20) << s.text;
            previousEnd = s.endMs;
            for (auto &w : lowerWords(s.text))
                got.push_back(w);
        }
        const double overlap = wordOverlap(lowerWords(text), got);
        m_lastEndMs = previousEnd;
        m_durationMs = durationMs;
        std::ostringstream report;
        report << format << ": " << sentences.size() << " sentences, word overlap " << static_cast<int>(overlap * 100 + 0.5)
               << " %, " << took << " s for " << durationMs / 1000 << " s of audio:";
        for (const auto &s : sentences)
            report << " [" << s.startMs << "-" << s.endMs << "] " << s.text;
        std::cout << report.str() << std::endl;
        RecordProperty("overlap_" + format, std::to_string(overlap));
        return overlap;
    }
};
std::unique_ptr<Recognizer> Recognition::s_recognizer;

// Synthetic speech is hard for the model (a third to a half of the words of other voices
// and speeds come out wrong), so the bar is that most words are right, in order.
const std::vector<std::string> kSpoken = {"the weather is nice today.", "i like to read books in the evening."};

// The formats users import: WAV as espeak-ng writes it (22 kHz), MP3 at 44.1 kHz, and
// stereo AAC in MP4 and as a raw ADTS stream (whose channel layout the decoder only learns
// from the first frame).
class RecognitionFormats : public Recognition, public ::testing::WithParamInterface<std::string> {};

TEST_P(RecognitionFormats, SpokenSentences)
{
    EXPECT_GE(recogniseSpoken(kSpoken, GetParam(), 2), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Audio, RecognitionFormats, ::testing::Values("wav", "mp3", "m4a", "aac"));

TEST_F(Recognition, LongRecordingKeepsItsTimeline)
{
    // Over 20 s: decoded in several stretches whose word times must add up to one timeline
    // (checked in recogniseSpoken: ordered, inside the audio).
    const std::vector<std::string> spoken = {
        "the weather is nice today.",          "i like to read books in the evening.",
        "my brother lives in a small town.",   "we often walk to the park together.",
        "the children play games after school.", "she drinks a cup of tea every morning.",
        "the weather is nice today.",          "i like to read books in the evening.",
        "my brother lives in a small town.",   "we often walk to the park together.",
    };
    // Some of these synthetic sentences come out poorly (a third of the words in our
    // runs); this test is about the timeline, the overlap bar only catches garbage.
    EXPECT_GE(recogniseSpoken(spoken, "wav", 4), 0.25);
    ASSERT_GT(m_durationMs, 20000);
    // The last words are found where they are spoken, at the end.
    EXPECT_GT(m_lastEndMs, m_durationMs - 2500);
}

TEST_F(Recognition, SilenceHasNoSentences)
{
    // Two seconds of digital zeros: nothing to say, and not an error.
    TempDir dir;
    const auto wav = dir / "silence.wav";
    const uint32_t samples = 32000, bytes = samples * 2;
    std::string h = "RIFF";
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) h += static_cast<char>((v >> (8 * i)) & 0xFF); };
    auto u16 = [&](uint16_t v) { h += static_cast<char>(v & 0xFF); h += static_cast<char>(v >> 8); };
    u32(36 + bytes);
    h += "WAVEfmt ";
    u32(16); u16(1); u16(1); u32(16000); u32(32000); u16(2); u16(16);
    h += "data";
    u32(bytes);
    qserver::test::writeFile(wav, h + std::string(bytes, '\0'));
    EXPECT_TRUE(s_recognizer->recognize(wav).empty());
}

TEST_F(Recognition, OneInstanceServesConcurrentCallers)
{
    TempDir dir;
    const auto wav = dir / "a.wav";
    ASSERT_EQ(std::system(("espeak-ng -v en-us -s 160 -w '" + wav.string() + "' 'i like to read books in the evening.'").c_str()), 0);
    const auto expected = s_recognizer->recognize(wav);
    ASSERT_FALSE(expected.empty());
    std::vector<std::vector<RecognizedSentence>> results(3);
    std::vector<std::thread> threads;
    for (auto &r : results)
        threads.emplace_back([&r, &wav] { r = s_recognizer->recognize(wav); });
    for (auto &t : threads)
        t.join();
    for (const auto &r : results) {
        ASSERT_EQ(r.size(), expected.size());
        for (std::size_t i = 0; i < r.size(); ++i) {
            EXPECT_EQ(r[i].text, expected[i].text);
            EXPECT_EQ(r[i].startMs, expected[i].startMs);
        }
    }
}

TEST_F(Recognition, UndecodableFilesAreErrors)
{
    TempDir dir;
    qserver::test::writeFile(dir / "noise.mp3", std::string(4096, 'x'));
    qserver::test::writeFile(dir / "empty.wav", "");
    EXPECT_THROW(s_recognizer->recognize(dir / "noise.mp3"), std::runtime_error);
    EXPECT_THROW(s_recognizer->recognize(dir / "empty.wav"), std::runtime_error);
    EXPECT_THROW(s_recognizer->recognize(dir / "missing.m4a"), std::runtime_error);
}

TEST(RecognitionModel, MissingModelIsAnErrorNotACrash)
{
    TempDir dir;
    const auto wav = dir / "a.wav";
    ASSERT_EQ(std::system(("espeak-ng -w '" + wav.string() + "' hello").c_str()), 0);
    auto r = makePocketSphinxRecognizer(dir / "no-model");
    EXPECT_THROW(r->recognize(wav), std::runtime_error);
}
