#pragma once

#include <QtGlobal>

#include <algorithm>

// In the test suite every bench runs once as a quick smoke (QUORVEL_BENCH_SMOKE set): the
// same code on a small share of the data, so that a bench that no longer builds its
// library, fails a run or crashes is caught. Its figures then mean nothing; the real ones
// come from a full run (scripts/bench) on the Release build.
inline bool benchSmoke() {
    static const bool smoke = qEnvironmentVariableIsSet("QUORVEL_BENCH_SMOKE");
    return smoke;
}

// `n` for a real run, about a hundredth of it (at least `least`) for the smoke.
inline int benchCount(int n, int least = 1) { return benchSmoke() ? std::max(least, n / 100) : n; }
