#pragma once

#include <QString>

namespace quorvel {

// The application's own version, as built.
class PackageInfo {
public:
    static QString version();
};

} // namespace quorvel
