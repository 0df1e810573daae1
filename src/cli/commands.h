#pragma once

#include <QStringList>

// Each sub-command takes its own arguments (after the command words) and returns the
// process exit code. Errors go to stderr, results to stdout.
int runBoxCommand(const QStringList &args);
int runStatsCommand(const QStringList &args);
int runSubtitlesCommand(const QStringList &args);
int runSyncCommand(const QStringList &args);
int runImportCommand(const QStringList &args);
int runLoginCommand(const QStringList &args);
