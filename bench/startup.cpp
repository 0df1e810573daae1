// Start-up to first frame: the application on an empty and on a heavy library, against
// the smallest Qt Quick window started the same way. Goals: empty <= 2x, heavy <= 3x.
#include "library_generator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// Time from the start of the process to its line `marker` ("first frame" by default) (the application and the
// floor both print it once their first frame is on screen); the exit is not timed.
double medianMs(const QString &program, const QStringList &args, const QString &dataDir, int runs,
                const QByteArray &marker = "first frame\n") {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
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
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath();
    const QString floorExe = dir + "/startup_floor";
    const QString appExe = dir + "/../src/host/quorvel";
    QTemporaryDir empty, heavyTemp;
    // QUORVEL_BENCH_LIBRARY names a directory to keep the heavy library in (written
    // when empty), for profiling its start-up outside the benchmark.
    const QString kept = qEnvironmentVariable("QUORVEL_BENCH_LIBRARY");
    struct { QString path() const { return dir; } QString dir; } heavy{kept.isEmpty() ? heavyTemp.path() : kept};
    if (kept.isEmpty() || QDir(kept).isEmpty()) { Library library(heavy.path()); }  // written and closed again
    const QStringList args{"--quit-after-first-frame"};
    const int runs = 7;
    medianMs(appExe, args, empty.path(), 1);  // first start creates the empty boxes
    const double floor = medianMs(floorExe, {}, {}, runs);
    const double emptyMs = medianMs(appExe, args, empty.path(), runs);
    const double heavyMs = medianMs(appExe, args, heavy.path(), runs);
    std::printf("start-up to first frame (median of %d)\n", runs);
    std::printf("  floor (minimal Qt Quick window) %8.1f ms\n", floor);
    std::printf("  empty library  %8.1f ms  ratio %5.2f  (goal <= 2)\n", emptyMs, emptyMs / floor);
    std::printf("  heavy library  %8.1f ms  ratio %5.2f  (goal <= 3)\n", heavyMs, heavyMs / floor);
    // The window shows before the data is read; this is when the screens have it.
    const double emptyReady = medianMs(appExe, {"--quit-when-ready"}, empty.path(), runs, "ready\n");
    const double heavyReady = medianMs(appExe, {"--quit-when-ready"}, heavy.path(), runs, "ready\n");
    std::printf("screens ready (data loaded): empty %8.1f ms, heavy %8.1f ms\n", emptyReady, heavyReady);
    return 0;
}
