#pragma once

#include "models/records.h"
#include "models/playback_loop_mode.h"
#include "store/box.h"

#include <QSet>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace quorvel {

namespace store { class BoxStore; }

using GroupFilter = std::optional<QString>;   // none = all groups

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
    // Changes the settings record and saves it; when the write fails the record keeps
    // its earlier values (what the file holds) and the error goes on.
    void editSettings(const std::function<void(AppSettings &)> &change);
    PlaybackLoopMode getLoopModeForFolder(const QString &folderId);
    void saveLoopModeForFolder(const QString &folderId, PlaybackLoopMode mode);

    // Folders
    void addFolder(std::shared_ptr<Folder> folder);
    std::shared_ptr<Folder> getFolder(const QString &id) const;
    std::vector<std::shared_ptr<Folder>> getAllFolders() const;
    void deleteFolder(const QString &id);

    // Audio files
    void addAudioFile(std::shared_ptr<AudioFile> file);
    std::shared_ptr<AudioFile> getAudioFile(const QString &id) const;
    std::vector<std::shared_ptr<AudioFile>> getAllAudioFiles() const;
    std::vector<std::shared_ptr<AudioFile>> getAudioFilesByFolder(const QString &folderId) const;
    qint64 getMaxSortOrder(const QString &folderId) const;
    // `files` in their new order: each gets its position as sortOrder and updatedAt now,
    // all in one write. Every file must still be the box's own record.
    void updateAudioFilesOrder(const std::vector<std::shared_ptr<AudioFile>> &files);
    void deleteAudioFile(const QString &id);

    // Sentences
    void addSentences(const std::vector<std::shared_ptr<Sentence>> &sentences);   // one write
    // Marks `removed` deleted and adds `added`, all in one write (a crash keeps either
    // the old sentences or the new ones, never a mix).
    void replaceSentences(const std::vector<std::shared_ptr<Sentence>> &removed,
                          const std::vector<std::shared_ptr<Sentence>> &added);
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

    // Review history
    void addReviewHistory(std::shared_ptr<ReviewHistory> entry);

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
    // Read-only handles for the statistics.
    const store::Box<Word> &words() const { return m_words; }
    const store::Box<Sentence> &sentences() const { return m_sentences; }
    const store::Box<ReviewHistory> &reviewHistory() const { return m_history; }

    static QDateTime farFuture();   // local 9999-12-31, the due date of items out of review

    // Removes the local copy of an internal audio file unless another live record (not
    // one of `leaving`, which go too) points to the same file. Failures are logged with
    // `origin` and never thrown.
    void removeLocalCopy(const AudioFile &file, const char *origin, const QSet<QString> &leaving = {}) const;

private:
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
