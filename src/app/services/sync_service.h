#pragma once

#include "models/sync_models.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class ApiClient;
class StorageService;

// Keeps the study records of every machine signed in to one account in step. A run
// pushes what changed locally since each table's bookmark, pulls and merges what changed
// on the service, moves the bookmarks, and finally removes what was deleted logically.
// It works on the whole boxes, logically deleted records included. The caller (the sync
// screen or the command-line tool) checks the sign-in and keeps runs from overlapping.
class SyncService {
public:
    using ProgressCallback = std::function<void(const SyncProgress &)>;

    static constexpr int kCurrentSyncVersion = 5;
    static constexpr int kBatchSize = 50;

    static SyncService &instance();
    SyncService(ApiClient &api, StorageService &storage);

    // Failures of the version step and the before-push clean-up reach the caller as
    // exceptions; everything after them ends in the result.
    QCoro::Task<SyncResult> sync(ProgressCallback onProgress);
    // Per table, in table order: how many records the next push would send.
    QList<QPair<QString, int>> getPendingSyncCounts();
    // Forgets every bookmark, so the next run pushes and pulls everything.
    void resetForFullSync();

    static QString _formatErrorMessage(const QString &description);

    // The steps of a run, reachable for tests.
    void _checkAndResetForFullSync();
    std::optional<QString> _getLastSyncAt(const QString &table);
    void _saveLastSyncAt(const QString &table, const QString &time);
    QJsonArray _getLocalData(const QString &table, const std::optional<QString> &bookmark);
    QCoro::Task<int> _pushTable(QString table);
    QCoro::Task<int> _pullTable(QString table, ProgressCallback onProgress);
    void _mergeRecords(const QString &table, const QJsonArray &records);
    void _processDeletions(const QString &table, const QStringList &keys);
    void _cascadeDeleteBeforePush();
    void _deleteLogicallyDeletedAfterPush();

private:
    void mergeFolders(const QJsonArray &records);
    void mergeAudioFiles(const QJsonArray &records);
    void mergeGroups(const QJsonArray &records);
    void mergeSentences(const QJsonArray &records);
    void mergeWords(const QJsonArray &records);
    void mergeSentenceWords(const QJsonArray &records);
    void mergeReviewHistories(const QJsonArray &records);

    // Removes the given records with everything that hangs on them: audio files of the
    // folders, sentences of the audio files, words and sentences of the groups, links and
    // histories of the sentences and words, histories recorded in the groups. Each box is
    // scanned at most once, whatever the number of keys.
    struct Doomed {
        QSet<QString> folders, audioFiles, groups, sentences, words, histories;
    };
    void removeWithDependants(Doomed doomed);

    // The links and histories of each sentence, word and group, for the cascades of
    // pulled deletions: each part is built when a cascade first needs it in a run (each
    // page of deletions would otherwise scan the box again), and again when its box's
    // size changed beyond what the run removed itself.
    // Keys of the box's records by the hash of their parent, in hash order: cheap to
    // build; a lookup checks each candidate record against the parent.
    struct Index {
        bool built = false;
        int length = -1;
        std::vector<std::pair<size_t, QString>> byHash;
    };
    struct CascadeIndex {
        Index linksBySentence;        // sentenceId -> link keys
        Index linksByWord;            // word -> link keys
        Index sentenceHistories;      // itemId -> ids of the "sentence" histories
        Index wordHistories;          // itemId -> ids of the "word" histories
        Index historiesByGroup;       // groupId -> ids
    };
    template <class Box, class Parent> static Index &ensureIndex(Index &ix, const Box &box, Parent parent);
    std::unique_ptr<CascadeIndex> m_runIndex;   // only while a run is under way
    void removeLocalAudio(const QSet<QString> &audioIds, const char *failureLine);

    ApiClient &m_api;
    StorageService &m_storage;
};

} // namespace quorvel
