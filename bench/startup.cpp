// Start-up to first frame: the application on an empty and on a heavy library, against
// the smallest Qt Quick window started the same way. Goals: empty <= 2x, heavy <= 3x.
#include "library_generator.h"
#include "smoke.h"

#include "services/storage/store_lifecycle_service.h"
#include "store/box_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <thread>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// One start: the time from the start of the process to its line `marker` ("first frame"
// by default; the application and the floor both print it once their first frame is on
// screen). The exit is not timed. -1 on failure.
double startMs(const QString &program, const QStringList &args, const QString &dataDir,
               const QByteArray &marker = "first frame\n") {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains("QT_QPA_PLATFORM")) env.insert("QT_QPA_PLATFORM", "offscreen");
    if (!dataDir.isEmpty()) env.insert("QUORVEL_DATA_DIR", dataDir);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    double ms = -1;
    QByteArray out;
    while (ms < 0 && p.waitForReadyRead(60000)) {
        out += p.readAllStandardOutput();
        if (out.contains(marker)) ms = double(t.nsecsElapsed()) / 1e6;
    }
    if (!p.waitForFinished(60000) || p.exitCode() != 0 || ms < 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        return -1;
    }
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// What the application's readiness is measured against: opening every box of the
// library and decoding every record in it (an open leaves records undecoded until first
// use; decoded they are what the screens read), nothing else, in a process of its own (a
// fresh heap, as the application has; loads repeated in one process reuse the memory the
// previous one freed), on a thread of its own as in the application. The child prints
// its milliseconds; the median of seven is taken, the files hot.
int boxLoadsChild(const QString &dataDir) {
    QElapsedTimer t;
    t.start();
    store::BoxStore boxes;
    // On a thread of its own, as the application loads them.
    std::thread loader([&] {
        StoreLifecycleService::initStore(boxes, dataDir);
        for (const QString &name : boxes.openBoxNames()) boxes.box(name)->decodeAll();
    });
    loader.join();
    std::printf("%.3f\n", double(t.nsecsElapsed()) / 1e6);
    std::fflush(stdout);
    std::_Exit(0);   // freeing the records is no part of a load
}

double boxLoadsMs(const QString &dataDir) {
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--box-loads"), dataDir});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) return -1;
        runs.push_back(p.readAllStandardOutput().trimmed().toDouble());
    }
    return median(runs);
}
} // namespace

int main(int argc, char *argv[]) {
    if (argc == 3 && std::strcmp(argv[1], "--box-loads") == 0) return boxLoadsChild(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath();
    const QString floorExe = dir + "/startup_floor";
    const QString appExe = dir + "/../src/host/quorvel";
    QTemporaryDir empty, heavyTemp;
    // QUORVEL_BENCH_LIBRARY names a directory to keep the heavy library in (written
    // when empty), for profiling its start-up outside the benchmark.
    const QString kept = qEnvironmentVariable("QUORVEL_BENCH_LIBRARY");
    const QString heavy = kept.isEmpty() ? heavyTemp.path() : kept;
    if (kept.isEmpty() || QDir(kept).isEmpty()) { Library library(heavy); }  // written and closed again
    const QStringList args{"--quit-after-first-frame"};
    const QStringList whenReady{"--quit-when-ready"};
    const int runs = benchSmoke() ? 1 : 11;
    startMs(appExe, args, empty.path());   // the first start creates the empty boxes
    startMs(appExe, args, heavy);   // and migrates the heavy library once
    // Interleaved rounds, so that a change in the machine's load touches every figure
    // alike; each round starts with the next measurement, so none always follows the
    // heavy library's exit.
    std::vector<double> floor, emptyMs, heavyMs, emptyReady, heavyReady;
    const std::function<void()> measure[] = {
        [&] { floor.push_back(startMs(floorExe, {}, {})); },
        [&] { emptyMs.push_back(startMs(appExe, args, empty.path())); },
        [&] { heavyMs.push_back(startMs(appExe, args, heavy)); },
        [&] { emptyReady.push_back(startMs(appExe, whenReady, empty.path(), "ready\n")); },
        [&] { heavyReady.push_back(startMs(appExe, whenReady, heavy, "ready\n")); },
    };
    const int kinds = int(std::size(measure));
    for (int i = 0; i < runs; ++i)
        for (int k = 0; k < kinds; ++k) measure[(i + k) % kinds]();
    const double f = median(floor), e = median(emptyMs), h = median(heavyMs);
    std::printf("start-up to first frame (median of %d interleaved rounds)\n", runs);
    std::printf("  floor (minimal Qt Quick window) %8.1f ms\n", f);
    std::printf("  empty library  %8.1f ms  ratio %5.2f  (goal <= 2)\n", e, e / f);
    std::printf("  heavy library  %8.1f ms  ratio %5.2f  (goal <= 3)\n", h, h / f);
    // The window shows before the data is read; this is when the screens have it.
    std::printf("screens ready (data loaded): empty %8.1f ms, heavy %8.1f ms\n", median(emptyReady), median(heavyReady));
    const double loads = boxLoadsMs(heavy);
    std::printf("  heavy: ready / box loads alone (%.1f ms)  ratio %5.2f  (goal <= 1.2)\n", loads, median(heavyReady) / loads);
    // A start that failed was counted as -1 ms: the figures above are then meaningless.
    for (const auto *v : {&floor, &emptyMs, &heavyMs, &emptyReady, &heavyReady})
        if (std::any_of(v->begin(), v->end(), [](double ms) { return ms < 0; })) return 1;
    return loads < 0 ? 1 : 0;
}
