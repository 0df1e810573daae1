#pragma once

#include <QString>

namespace quorvel {

// Where the application keeps its boxes and audio copies. QUORVEL_DATA_DIR overrides it
// (tests, portable installs).
class DataDirectory {
public:
    static QString path();

private:
    static QString platformPath();
};

} // namespace quorvel
