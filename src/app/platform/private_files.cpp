#include "platform/private_files.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>

#include <sys/stat.h>

namespace quorvel::privatefiles {

bool makeDirectory(const QString &path) {
    const QByteArray p = QFile::encodeName(path);
    for (qsizetype i = 1; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/') continue;
        if (::mkdir(p.left(i).constData(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return ::stat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Set on the temporary file, so the file is private from the moment it has a name.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return false;
    return file.write(bytes) == bytes.size() && file.commit();
}

} // namespace quorvel::privatefiles
