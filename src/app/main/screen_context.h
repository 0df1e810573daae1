#pragma once

#include <QString>

namespace quorvel {

class AudioProvider;
class AudioService;
class DictionaryLookup;
class AuthService;
class ApiClient;
class Flow;
class KeepAwake;
class SyncBoard;
class SyncService;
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
    DictionaryLookup *dictionary = nullptr;   // lookups and pronunciations
    OssService *oss = nullptr;
    AuthService *auth = nullptr;
    TransferBoard *transfers = nullptr;   // single uploads and downloads running
    Flow *batch = nullptr;                // batch uploads and downloads
    Flow *syncRun = nullptr;              // a sync run with its uploads and downloads
    SyncBoard *syncBoard = nullptr;       // what the sync screen shows of it
    SyncService *sync = nullptr;
    ApiClient *api = nullptr;
    KeepAwake *keepAwake = nullptr;
    QString dataDirectory;                // "" = the platform's data directory
};

} // namespace quorvel
