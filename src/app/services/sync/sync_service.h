#pragma once

#include "models/sync_models.h"
#include "services/sync/key_set.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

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
    // Each returns the keys held here that the page deletes; the caller removes them.
    QStringList mergeFolders(const QJsonArray &records);
    QStringList mergeAudioFiles(const QJsonArray &records);
    QStringList mergeGroups(const QJsonArray &records);
    QStringList mergeSentences(const QJsonArray &records);
    QStringList mergeWords(const QJsonArray &records);
    void mergeSentenceWords(const QJsonArray &records);
    QStringList mergeReviewHistories(const QJsonArray &records);

    // Merges one page and returns the keys held here that it deletes, not yet removed.
    QStringList mergePage(const QString &table, const QJsonArray &records);

    // Removes the given records with everything that hangs on them: audio files of the
    // folders, sentences of the audio files, words and sentences of the groups, links and
    // histories of the sentences and words, histories recorded in the groups. Each box is
    // scanned at most once, whatever the number of keys.
    struct Doomed {
        KeySet folders, audioFiles, groups, sentences, words, histories;
    };
    void removeWithDependants(Doomed doomed);
    void processDeletions(const QString &table, KeySet keys);   // _processDeletions with the keys as a set
    void removeLocalAudio(const QSet<QString> &audioIds, const char *origin);

    ApiClient &m_api;
    StorageService &m_storage;
    // What the run's pulled deletions removed (with their cascades), and records whose
    // deletion came for keys not held here. Tables come in order, parents first: a record
    // of a later table that hangs on one of these is not taken, or it would outlive the
    // cascade that removed its siblings.
    Doomed m_removedThisRun;
};

} // namespace quorvel
