#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

// The files named on the command line ("quorvel FILE…", the launcher's %F), as absolute
// paths resolved against `workingDirectory`: the running instance that receives them has
// a working directory of its own. Options and the values of --screenshot and --tab are
// skipped; after "--" every argument is a file. file: URLs become local paths;
// other URLs are skipped.
QStringList filesToOpen(const QStringList &arguments, const QString &workingDirectory);

} // namespace quorvel
