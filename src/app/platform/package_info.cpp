#include "platform/package_info.h"

#include <QCoreApplication>

namespace quorvel {

QString PackageInfo::version() {
    // The host sets the application version; tools and tests fall back to the build's.
    const QString set = QCoreApplication::applicationVersion();
    return set.isEmpty() ? QStringLiteral(QUORVEL_VERSION) : set;
}

} // namespace quorvel
