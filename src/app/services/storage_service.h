#pragma once

#include "models/records.h"
#include "services/playback_loop_mode.h"
#include "store/box.h"

#include <QVariantMap>

#include <map>
#include <optional>
#include <vector>

namespace quorvel {

namespace store { class BoxStore; }

using GroupFilter = std::optional<QString>;   // none = all groups
using DayCounts = std::map<QDate, int>;       // local calendar day -> count, oldest first

// Statistics of one audio file, in the key order the screens show them.
struct AudioFileStats {
    int sentenceCount = 0;
    int reviewedCount = 0;
    int reviewCount = 0;
    double masteryRate = 0.0;
    QVariantMap toMap() const;
};

struct MemoryDistribution {
    int newCount = 0, learning = 0, young = 0, mature = 0;
    QVariantMap toMap() const;
    int total() const { return newCount + learning + young + mature; }
};

// The one place through which screens and state holders read and change records.
// Queries filter the in-memory boxes; records marked deleted are skipped unless stated.
// Writes go straight to the box (its memory first, then one append) and throw the
// store's error when the append fails.
class StorageService {
public:
    static StorageService &instance();
    explicit StorageService(store::BoxStore &store);

    void init();   // binds the nine open record boxes
    bool isInitialized() const { return bool(m_folders); }

    // Settings
    std::shared_ptr<AppSettings> getSettings();
    void saveSettings(std::shared_ptr<AppSettings> settings);
    PlaybackLoopMode getLoopModeForFolder(const QString &folderId);
    void saveLoopModeForFolder(const QString &folderId, PlaybackLoopMode mode);

    // Folders
    void addFolder(std::shared_ptr<Folder> folder);
    std::shared_ptr<Folder> getFolder(const QString &id) const;
    std::vector<std::shared_ptr<Folder>> getAllFolders() const;
    void deleteFolder(const QString &id);
    QVariantMap getFolderStats(const QString &folderId) const;

    // Audio files
    void addAudioFile(std::shared_ptr<AudioFile> file);
    std::shared_ptr<AudioFile> getAudioFile(const QString &id) const;
    std::vector<std::shared_ptr<AudioFile>> getAllAudioFiles() const;
    std::vector<std::shared_ptr<AudioFile>> getAudioFilesByFolder(const QString &folderId) const;
    qint64 getMaxSortOrder(const QString &folderId) const;
    void updateAudioFilesOrder(const std::vector<std::shared_ptr<AudioFile>> &files);
    void deleteAudioFile(const QString &id);
    AudioFileStats getAudioFileStats(const QString &audioFileId) const;
    // The statistics of several files in one pass over sentences and history.
    std::vector<AudioFileStats> getAudioFileStatsFor(const std::vector<std::shared_ptr<AudioFile>> &files) const;

    // Sentences
    void addSentences(const std::vector<std::shared_ptr<Sentence>> &sentences);
    std::shared_ptr<Sentence> getSentenceById(const QString &id) const;
    std::vector<std::shared_ptr<Sentence>> getSentencesByAudio(const QString &audioFileId) const;
    void deleteSentence(const QString &id);
    void addSentenceToReviewPool(const QString &id, const QString &groupId);
    void removeSentenceFromReviewPool(const QString &id);
    std::vector<std::shared_ptr<Sentence>> getDueSentences(const GroupFilter &groupId = std::nullopt) const;

    // Words and links
    void addWord(std::shared_ptr<Word> word);
    std::shared_ptr<Word> getWord(const QString &word) const;
    std::vector<std::shared_ptr<Word>> getAllWords(const GroupFilter &groupId = std::nullopt) const;
    void deleteWord(const QString &word);
    void removeWordFromReviewPool(const QString &word);
    void addSentenceWord(std::shared_ptr<SentenceWord> link);
    std::vector<std::shared_ptr<SentenceWord>> getByWord(const QString &word) const;

    // Groups
    void addGroup(std::shared_ptr<Group> group);
    std::shared_ptr<Group> getGroup(const QString &id) const;
    std::vector<std::shared_ptr<Group>> getAllGroups() const;
    QVariantMap getGroupStats(const QString &groupId) const;

    // Review history and counts (days are local calendar days)
    void addReviewHistory(std::shared_ptr<ReviewHistory> entry);
    int getReviewCountByDate(const QDate &date, const GroupFilter &groupId = std::nullopt) const;
    int getTodayReviewCount(const GroupFilter &groupId = std::nullopt) const;
    int getStreak(const GroupFilter &groupId = std::nullopt) const;
    int getDueCount(const GroupFilter &groupId = std::nullopt) const;
    DayCounts getHeatmapData(int days, const GroupFilter &groupId = std::nullopt) const;
    DayCounts getReviewPrediction(const GroupFilter &groupId = std::nullopt) const;
    MemoryDistribution getMemoryStateDistribution(const QString &itemType, const GroupFilter &groupId = std::nullopt) const;

    // Everything of the statistics overview in one pass per box.
    struct Overview {
        int todayReviewCount = 0, dueCount = 0, streak = 0;
        MemoryDistribution words, sentences;
    };
    Overview getOverview(const GroupFilter &groupId = std::nullopt) const;

    // Playback states
    std::shared_ptr<PlaybackState> getPlaybackState(const QString &folderId) const;
    void savePlaybackStateDirect(std::shared_ptr<PlaybackState> state);
    std::shared_ptr<PlaybackState> getMostRecentPlaybackState() const;
    void deletePlaybackState(const QString &folderId);

    // Box handles for the sync engine and the migrations, which work on whole boxes.
    store::Box<Folder> &folders() { return m_folders; }
    store::Box<AudioFile> &audioFiles() { return m_audioFiles; }
    store::Box<Sentence> &sentences() { return m_sentences; }
    store::Box<Word> &words() { return m_words; }
    store::Box<SentenceWord> &sentenceWords() { return m_sentenceWords; }
    store::Box<AppSettings> &settings() { return m_settings; }
    store::Box<ReviewHistory> &reviewHistory() { return m_history; }
    store::Box<Group> &groups() { return m_groups; }
    store::Box<PlaybackState> &playbackStates() { return m_playbackStates; }

    static QDateTime farFuture();   // local 9999-12-31, the due date of items out of review

private:
    // One pass over the history: reviews per local day, counted back from today
    // (index 0 = today), for the streak and the today count.
    std::vector<int> reviewsPerDayBack(const GroupFilter &groupId) const;
    static int streakFrom(const std::vector<int> &perDayBack);

    store::BoxStore &m_store;
    store::Box<Folder> m_folders;
    store::Box<AudioFile> m_audioFiles;
    store::Box<Sentence> m_sentences;
    store::Box<Word> m_words;
    store::Box<SentenceWord> m_sentenceWords;
    store::Box<AppSettings> m_settings;
    store::Box<ReviewHistory> m_history;
    store::Box<Group> m_groups;
    store::Box<PlaybackState> m_playbackStates;
    std::shared_ptr<AppSettings> m_cachedSettings;
};

} // namespace quorvel
