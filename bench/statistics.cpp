// Statistics of a heavy user's library against the floor of one linear pass over the
// boxes each query reads. Prints "<query> / floor" ratios at the end (goal: <= 3).
#include "library_generator.h"
#include "smoke.h"
#include "models/records.h"
#include "providers/stats_provider.h"
#include "services/statistics/statistics_queries.h"
#include "services/storage/storage_service.h"
#include "store/box_store.h"
#include "utils/app_date_utils.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <string>

using namespace quorvel;

namespace {

// Points at the Library built in main; every floor pass and query reads through it, so it must be
// set before RunSpecifiedBenchmarks.
Library *lib = nullptr;

// The floor: one pass over each box the query reads, touching one field per record.
template <class T, class F> qint64 pass(const store::Box<T> &box, F field) {
    // The sum is returned so that DoNotOptimize in QUERY keeps the pass from being dropped.
    qint64 sum = 0;
    box.forEach([&](const T &r) { sum += field(r); });
    return sum;
}
// Each pass reads one numeric field per record: interval for words and sentences, intervalAfter
// for histories, duration for audio files.
qint64 passWords() { return pass(lib->storage().words(), [](const Word &w) { return w.interval; }); }
qint64 passSentences() { return pass(lib->storage().sentences(), [](const Sentence &s) { return s.interval; }); }
qint64 passHistory() { return pass(lib->storage().reviewHistory(), [](const ReviewHistory &h) { return h.intervalAfter; }); }
qint64 passFiles() { return pass(lib->storage().audioFiles(), [](const AudioFile &a) { return a.duration; }); }

// Adjusted real time per benchmark, keyed by its name up to the first '/', filled by
// CapturingReporter and read by the ratio table in main.
std::map<std::string, double> g_times;

class CapturingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration) {
                const std::string name = r.benchmark_name();
                // A name such as "getStreak/suffix" is stored as "getStreak", so the keys match
                // the plain names in main's table; a later run of the same name overwrites the
                // earlier one.
                g_times[name.substr(0, name.find('/'))] = r.GetAdjustedRealTime();
            }
        // Forwarding keeps the usual console output besides the captured times.
        ConsoleReporter::ReportRuns(runs);
    }
};

// Each QUERY defines and registers a benchmark that evaluates expr once per iteration; the smoke
// run's 0.001 s minimum time only checks that it runs.
#define QUERY(name, expr)                                            \
    void name(benchmark::State &state) {                             \
        for (auto _ : state) benchmark::DoNotOptimize(expr);         \
    }                                                                \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->MinTime(benchSmoke() ? 0.001 : 0.3)

// Set in main, like lib, before any benchmark runs.
StatsProvider *stats = nullptr;

QUERY(floor_words_sentences_history, passWords() + passSentences() + passHistory());
QUERY(floor_words_sentences, passWords() + passSentences());
QUERY(floor_history, passHistory());
QUERY(floor_files_sentences_history, passFiles() + passSentences() + passHistory());
QUERY(getTodayOverview, stats->getTodayOverview());
QUERY(getMemoryDistribution, stats->getMemoryDistribution());
QUERY(getReviewPrediction, stats->getReviewPrediction());
// A StatisticsQueries is built inside each iteration, so its construction is timed along with the
// query.
QUERY(getHeatmapData365, StatisticsQueries(lib->storage()).getHeatmapData(365));
QUERY(getStreak, StatisticsQueries(lib->storage()).getStreak());
QUERY(getFolderStats, stats->getFolderStats(lib->bigFolder));
QUERY(getAudioFileStatsList100, stats->getAudioFileStatsList(lib->bigFolder));

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Library library(dir.path());
    lib = &library;
    StatsProvider provider(library.storage());
    stats = &provider;
    // Printed before the runs, so the library's size is shown next to the figures.
    std::printf("library: %d sentences, %d words, %d histories, streak %d\n", library.storage().sentences().length(),
                library.storage().words().length(), library.storage().reviewHistory().length(), StatisticsQueries(library.storage()).getStreak());

    benchmark::Initialize(&argc, argv);
    CapturingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Each query is paired with the floor over the boxes it reads: getHeatmapData365 and getStreak
    // read only the history, so their floor is floor_history.
    const struct { const char *query, *floor; } rows[] = {
        {"getTodayOverview", "floor_words_sentences_history"},
        {"getMemoryDistribution", "floor_words_sentences"},
        {"getReviewPrediction", "floor_words_sentences"},
        {"getHeatmapData365", "floor_history"},
        {"getStreak", "floor_history"},
        {"getFolderStats", "floor_files_sentences_history"},
        {"getAudioFileStatsList100", "floor_files_sentences_history"},
    };
    std::printf("\n%-28s %10s %10s %8s\n", "query", "query ms", "floor ms", "ratio");
    for (const auto &r : rows) {
        // operator[] yields 0.0 for a benchmark that did not run, for example one left out by a
        // filter.
        const double q = g_times[r.query], f = g_times[r.floor];
        std::printf("%-28s %10.2f %10.2f %8.2f  (goal <= 3)\n", r.query, q, f, q / f);
    }
    benchmark::Shutdown();
    return 0;
}
