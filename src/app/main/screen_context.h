#pragma once

#include <QString>

namespace quorvel {

class AudioProvider;
class AudioService;
class AuthService;
class Flow;
class FolderProvider;
class NavigationController;
class OssService;
class StatsProvider;
class StorageService;
class TransferBoard;
class UiHost;
class WordProvider;

// What a screen's controller works with. The application root hands out its own once it
// is ready; tests fill one from their fixtures.
struct ScreenContext {
    StorageService *storage = nullptr;
    UiHost *ui = nullptr;
    NavigationController *navigation = nullptr;
    FolderProvider *folders = nullptr;
    AudioProvider *audio = nullptr;
    AudioService *player = nullptr;
    WordProvider *words = nullptr;
    StatsProvider *stats = nullptr;
    OssService *oss = nullptr;
    AuthService *auth = nullptr;
    TransferBoard *transfers = nullptr;   // single uploads and downloads running
    Flow *batch = nullptr;                // batch uploads and downloads
    QString dataDirectory;                // "" = the platform's data directory
};

} // namespace quorvel
