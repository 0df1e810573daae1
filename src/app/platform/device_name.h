#pragma once

#include <QString>

namespace quorvel {

// The name this computer is listed under in the account's devices: the computer's name
// and the platform, e.g. "studio (Linux)".
class DeviceName {
public:
    static QString get();
    // The name for a computer name as read (empty when it could not be read).
    static QString compose(const QString &computerName);

private:
    static QString platformComputerName();
    static QString platformSuffix();    // " (Linux)", " (macOS)"
    static QString platformFallback();  // "PC (Linux)", "Mac (macOS)"
};

} // namespace quorvel
