#pragma once

#include <QByteArray>
#include <QString>

// Study audio and pronunciations are the user's own: folders we create are 0700 and the
// files we write 0600, whatever the umask.
namespace quorvel::privatefiles {

// Creates the directory and missing parents (new ones 0700). False when it cannot.
bool makeDirectory(const QString &path);
// Writes the bytes beside `path` and renames them over it (an interrupted write never
// leaves half a file), mode 0600. False when it cannot.
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace quorvel::privatefiles
