#pragma once

namespace quorvel {

class AudioProvider;
class AudioService;
class DictionaryLookup;
class FolderProvider;
class NavigationController;
class StatsProvider;
class StorageService;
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
};

} // namespace quorvel
