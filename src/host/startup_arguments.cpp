/*
 * Turns command-line arguments into absolute, cleaned file paths, skipping the program name,
 * options and option values until "--", and any URL that is not a local file.
 */
#include "startup_arguments.h"

#include <QDir>
#include <QUrl>

namespace quorvel {

QStringList filesToOpen(const QStringList &arguments, const QString &workingDirectory) {
    static const QStringList withValue{QStringLiteral("--screenshot"), QStringLiteral("--tab")};
    QStringList files;
    bool optionsEnded = false;
    const QDir base(workingDirectory);
    // Starts at 1 to skip the program name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString arg = arguments[i];
        if (!optionsEnded) {
            if (arg == QLatin1String("--")) {
                optionsEnded = true;
                continue;
            }
            if (withValue.contains(arg)) {
                // Skips the option's value too; a trailing --tab with no value simply ends the
                // loop.
                ++i;
                continue;
            }
            // A lone "-" also counts as an option before "--".
            if (arg.startsWith(QLatin1Char('-'))) continue;
        }
        if (arg.isEmpty()) continue;
        if (arg.startsWith(QLatin1String("file:"))) {
            const QUrl url(arg);
            if (!url.isLocalFile()) continue;
            arg = url.toLocalFile();
        } else if (arg.contains(QLatin1String("://"))) {
            continue;   // nothing to import from elsewhere
        }
        // Example: working directory /home/a and "../b/./c.mp3" give /home/b/c.mp3; an absolute
        // path is kept and only cleaned.
        files << QDir::cleanPath(base.absoluteFilePath(arg));
    }
    return files;
}

} // namespace quorvel
