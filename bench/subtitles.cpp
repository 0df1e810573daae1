// Subtitle parsing throughput against a floor measured in the same run: reading the same
// file, validating it as UTF-8 and finding its line breaks with memchr. Each format's file
// is a generated ~20 MB bilingual text (SubRip, ASS, LRC). The goal is parsing at most 5x
// the floor; the ratios are printed after the runs.

#include "services/subtitles/subtitle_parser.h"
#include "smoke.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cctype>
#include <malloc.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

using namespace quorvel;

namespace {

const qsizetype kTargetBytes = qsizetype(benchCount(20 * 1024 * 1024));

const char *const kWords[] = {"the", "listening", "practice", "sentence", "every", "morning", "she", "would",
                              "walk", "along", "river", "and", "think", "about", "nothing", "in", "particular",
                              "because", "quiet", "helps", "remember", "words", "you", "heard", "yesterday"};
const char *const kChinese[] = {"每天早上", "她都会", "沿着河边", "散步", "什么也不想", "因为安静", "有助于",
                                "记住", "昨天", "听到的", "单词", "练习"};

struct Generator {
    std::mt19937 rng{20240601};
    std::string english(int minWords, int maxWords) {
        std::string s;
        const int n = std::uniform_int_distribution<int>(minWords, maxWords)(rng);
        for (int i = 0; i < n; ++i) {
            if (i) s += (i % 5 == 4) ? ", " : " ";
            s += kWords[rng() % std::size(kWords)];
        }
        s[0] = char(std::toupper(s[0]));
        return s + '.';
    }
    std::string chinese() {
        std::string s;
        const int n = 2 + int(rng() % 3);
        for (int i = 0; i < n; ++i) s += kChinese[rng() % std::size(kChinese)];
        return s + "。";
    }
};

std::string clock(qint64 ms, char fractionSeparator, int fractionDigits) {
    char buf[32];
    const qint64 h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, f = ms % 1000;
    if (fractionDigits == 3)
        std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld%c%03lld", h, m, s, fractionSeparator, f);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld%c%02lld", h, m, s, fractionSeparator, f / 10);
    return buf;
}

QByteArray makeSrt() {
    Generator g;
    std::string out;
    out.reserve(kTargetBytes + 1024);
    qint64 t = 0;
    for (int i = 1; qsizetype(out.size()) < kTargetBytes; ++i) {
        const qint64 end = t + 1500 + qint64(g.rng() % 3000);
        out += std::to_string(i) + "\r\n" + clock(t, ',', 3) + " --> " + clock(end, ',', 3) + "\r\n";
        out += (i % 7 == 0 ? "<i>" + g.english(3, 9) + "</i>" : g.english(3, 12)) + "\r\n";
        if (i % 3 != 0) out += g.chinese() + "\r\n";
        out += "\r\n";
        t = end + 200;
    }
    return QByteArray::fromStdString(out);
}

QByteArray makeAss() {
    Generator g;
    std::string out =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, Bold, Italic, Alignment, MarginL, MarginR, MarginV\n"
        "Style: Default,Arial,48,&H00FFFFFF,0,0,2,10,10,10\n\n[Events]\n"
        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    out.reserve(kTargetBytes + 1024);
    qint64 t = 0;
    for (int i = 1; qsizetype(out.size()) < kTargetBytes; ++i) {
        const qint64 end = t + 1500 + qint64(g.rng() % 3000);
        out += "Dialogue: 0," + clock(t, '.', 2) + "," + clock(end, '.', 2) + ",Default,,0,0,0,,";
        if (i % 4 == 0) out += "{\\i1}";
        out += g.english(3, 12);
        if (i % 3 != 0) out += "\\N" + g.chinese();
        out += "\n";
        if (i % 50 == 0) out += "Comment: 0," + clock(t, '.', 2) + "," + clock(end, '.', 2) + ",Default,,0,0,0,,note\n";
        t = end + 200;
    }
    return QByteArray::fromStdString(out);
}

QByteArray makeLrc() {
    Generator g;
    std::string out = "[ti:Generated]\n[ar:Quorvel]\n[offset:250]\n";
    out.reserve(kTargetBytes + 1024);
    // Two-digit minutes cap a lyric file at 100 minutes; lines are 10 ms apart.
    for (qint64 i = 0; qsizetype(out.size()) < kTargetBytes; ++i) {
        char tag[16];
        const qint64 cs = i % 600000;
        std::snprintf(tag, sizeof tag, "[%02lld:%02lld.%02lld]", cs / 6000, cs / 100 % 60, cs % 100);
        out += tag;
        out += (i % 2 ? g.english(3, 10) : g.chinese()) + "\n";
    }
    return QByteArray::fromStdString(out);
}

struct Fixture {
    QTemporaryDir dir;
    std::map<std::string, QString> paths;
    Fixture() {
        const std::pair<const char *, QByteArray (*)()> formats[] = {{"srt", makeSrt}, {"ass", makeAss}, {"lrc", makeLrc}};
        for (const auto &[ext, make] : formats) {
            const QString path = dir.filePath(QStringLiteral("bench.") + QLatin1String(ext));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(make()) < 0) std::abort();
            paths[ext] = path;
        }
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

// The least a parser of these files has to do: read the bytes, check that they are UTF-8
// and find the lines, over the bytes themselves.
void floorRead(benchmark::State &state, const std::string &ext) {
    const QString path = fixture().paths.at(ext);
    qint64 bytes = 0;
    for (auto _ : state) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) std::abort();
        const QByteArray data = f.readAll();
        if (!QByteArrayView(data).isValidUtf8()) std::abort();
        qsizetype lines = 0;
        const char *p = data.constData();
        const char *const end = p + data.size();
        while (const void *lf = std::memchr(p, '\n', size_t(end - p))) {
            ++lines;
            p = static_cast<const char *>(lf) + 1;
        }
        benchmark::DoNotOptimize(lines);
        bytes += data.size();
    }
    state.SetBytesProcessed(bytes);
}

void parse(benchmark::State &state, const std::string &ext) {
    const QString path = fixture().paths.at(ext);
    qint64 bytes = QFile(path).size();
    qsizetype cues = 0;
    for (auto _ : state) {
        const SubtitleParseResult result = SubtitleParser::parseFile(path);
        if (!result.isSuccess()) std::abort();
        cues = result.entries().size();
        benchmark::DoNotOptimize(cues);
    }
    state.SetBytesProcessed(bytes * qint64(state.iterations()));
    state.counters["cues"] = double(cues);
}

// Keeps each benchmark's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv) {
    // glibc moves its mmap threshold up after the first large buffer is freed, and from
    // then on reuses warm memory for later ones: the floor then swung between ~20 and
    // ~110 ms depending on which benchmark ran before it. Fixed thresholds give every run
    // the memory a fresh process gets, for the floor and the parser alike.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    for (const char *ext : {"srt", "ass", "lrc"}) {
        benchmark::RegisterBenchmark((std::string("floor/") + ext).c_str(), floorRead, std::string(ext))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("parse/") + ext).c_str(), parse, std::string(ext))
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    fixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nparse / floor (goal: at most 5x)\n");
    for (const char *ext : {"srt", "ass", "lrc"}) {
        const auto floorIt = reporter.seconds.find(std::string("floor/") + ext);
        const auto parseIt = reporter.seconds.find(std::string("parse/") + ext);
        if (floorIt == reporter.seconds.end() || parseIt == reporter.seconds.end()) continue;
        std::printf("  %s: %.2fx\n", ext, parseIt->second / floorIt->second);
    }
    benchmark::Shutdown();
    return 0;
}
