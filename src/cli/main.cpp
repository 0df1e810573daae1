/*
 * Entry point of the command-line tool. It creates the QCoreApplication that the commands'
 * arguments and event loops rely on. The first argument picks the sub-command, the remaining
 * arguments go to the matching run function, and that function's return value becomes the exit
 * code. With no arguments, or an unknown command word, it prints the usage text and exits with 2.
 */
#include "commands.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {
// The usage text goes to stderr, and exit code 2 matches the code the sub-commands use for misuse.
int usage() {
    QTextStream err(stderr);
    err << "Usage:\n"
           "  quorvel-cli box dump DIR NAME      print every entry of a box as JSON lines\n"
           "  quorvel-cli box verify DIR NAME    open a box and report its state\n"
           "  quorvel-cli box compact DIR NAME   rewrite a box file without obsolete frames\n"
           "  quorvel-cli box dump|verify FILE   read one box file (a set-aside one) as it is\n"
           "  quorvel-cli stats DIR [--group ID] [--year]\n"
           "                                     print the statistics of a data directory as JSON\n"
           "  quorvel-cli subtitles FILE         parse a subtitle file and print its cues as JSON\n"
           "  quorvel-cli sync DIR               sync a data directory with its stored sign-in\n"
           "  quorvel-cli login DIR EMAIL        have the service send a sign-in code to EMAIL\n"
           "  quorvel-cli login DIR EMAIL CODE   sign the data directory in with that code\n"
           "  quorvel-cli import DIR FOLDER AUDIO [SUBTITLES] [--continue]\n"
           "                                     add an audio file (and its subtitles' sentences) to a folder;\n"
           "                                     --continue makes it the file to continue playing\n";
    return 2;
}
} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel-cli"));
    // mid(1) drops the program path, so args holds only the command word and what follows it.
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) return usage();
    // Command words are compared exactly, so "Box" or "BOX" gets the usage text.
    const QString command = args.takeFirst();
    if (command == QLatin1String("box")) return runBoxCommand(args);
    if (command == QLatin1String("stats")) return runStatsCommand(args);
    if (command == QLatin1String("subtitles")) return runSubtitlesCommand(args);
    if (command == QLatin1String("sync")) return runSyncCommand(args);
    if (command == QLatin1String("import")) return runImportCommand(args);
    if (command == QLatin1String("login")) return runLoginCommand(args);
    return usage();
}
