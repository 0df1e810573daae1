/*
 * Gives the app typed access to records kept in a BoxStore. init opens one named box per record
 * kind, and the methods read, put or edit records in those boxes. Deletion is logical: markDeleted
 * sets isDeleted and updatedAt in one edit. List queries leave deleted records out, while the
 * single-record getters return records as stored. Settings are loaded once into m_cachedSettings,
 * which init clears and saveSettings replaces. Changes to several records at once go through a
 * BoxBatch committed as one write.
 */
#include "services/storage/storage_service.h"

#include "services/review/review_algorithm.h"
#include "store/box_store.h"
#include "store/record_edit.h"
#include "utils/log.h"
#include "utils/app_date_utils.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <algorithm>

namespace quorvel {

namespace {
// An empty filter matches every group.
bool inGroup(const GroupFilter &g, const QString &groupId) { return !g || *g == groupId; }

// Logical deletion; `also` changes more fields in the same write.
template <class T, class Also = void (*)(T &)>
void markDeleted(const std::shared_ptr<T> &record, Also also = [](T &) {}) {
    // The extra change runs first, so it cannot undo isDeleted or the new updatedAt.
    store::editRecord(record, [&](T &r) {
        also(r);
        r.isDeleted = true;
        r.updatedAt = AppDateUtils::now();
    });
}

// Collects the records not marked deleted, in the order values() yields them.
template <class T> std::vector<std::shared_ptr<T>> live(const store::Box<T> &box) {
    std::vector<std::shared_ptr<T>> out;
    for (auto &r : box.values())
        if (!r->isDeleted) out.push_back(std::move(r));
    return out;
}

} // namespace


StorageService &StorageService::instance() {
    // Bound to the BoxStore singleton. The boxes are assigned only in init, so init must run
    // before any other member is used.
    static StorageService s(store::BoxStore::instance());
    return s;
}

StorageService::StorageService(store::BoxStore &store) : m_store(store) {}

void StorageService::init() {
    m_folders = m_store.box<Folder>(QStringLiteral("folders"));
    m_audioFiles = m_store.box<AudioFile>(QStringLiteral("audio_files"));
    m_sentences = m_store.box<Sentence>(QStringLiteral("sentences"));
    m_words = m_store.box<Word>(QStringLiteral("words"));
    m_sentenceWords = m_store.box<SentenceWord>(QStringLiteral("sentence_words"));
    m_settings = m_store.box<AppSettings>(QStringLiteral("settings"));
    m_history = m_store.box<ReviewHistory>(QStringLiteral("review_history"));
    m_groups = m_store.box<Group>(QStringLiteral("groups"));
    m_playbackStates = m_store.box<PlaybackState>(QStringLiteral("playback_states"));
    // Clearing the cache makes the next getSettings read from the box opened just above.
    m_cachedSettings.reset();
}

// The due time given to records taken out of review. Being this far ahead, it never counts as due
// and never falls in the seven-day forecast.
QDateTime StorageService::farFuture() { return QDateTime(QDate(9999, 12, 31), QTime(0, 0), Qt::LocalTime); }

// ---- Settings --------------------------------------------------------------------------

std::shared_ptr<AppSettings> StorageService::getSettings() {
    if (!m_cachedSettings) {
        m_cachedSettings = m_settings.get(AppSettings::kKey);
        // When nothing is stored, unsaved defaults are cached. editSettings tells them apart
        // through isInBox.
        if (!m_cachedSettings) m_cachedSettings = std::make_shared<AppSettings>();
    }
    return m_cachedSettings;
}

void StorageService::saveSettings(std::shared_ptr<AppSettings> settings) {
    m_settings.put(AppSettings::kKey, settings);
    // The cache holds the same object that was put, so later getSettings calls return it.
    m_cachedSettings = std::move(settings);
}

void StorageService::editSettings(const std::function<void(AppSettings &)> &change) {
    auto settings = getSettings();
    if (settings->isInBox()) {
        store::editRecord(settings, change);
        return;
    }
    // Defaults not stored yet: the first save puts them.
    const AppSettings before(*settings);
    try {
        change(*settings);
        m_settings.put(AppSettings::kKey, settings);
    } catch (...) {
        *settings = before;
        throw;
    }
}

PlaybackLoopMode StorageService::getLoopModeForFolder(const QString &folderId) {
    const auto s = getSettings();
    // Without a per-folder map, loop mode is off. A folder missing from the map passes an empty
    // name to loopModeFromName.
    if (!s->folderLoopModes) return PlaybackLoopMode::off;
    return loopModeFromName(s->folderLoopModes->value(folderId));
}

void StorageService::saveLoopModeForFolder(const QString &folderId, PlaybackLoopMode mode) {
    editSettings([&](AppSettings &s) {
        // The map is created on first use only.
        if (!s.folderLoopModes) s.folderLoopModes.emplace();
        s.folderLoopModes->insert(folderId, loopModeName(mode));
    });
}

// ---- Folders ---------------------------------------------------------------------------

void StorageService::addFolder(std::shared_ptr<Folder> folder) {
    // The id is read before the pointer is moved into put, which keys the record by that id.
    const QString id = folder->id;
    m_folders.put(id, std::move(folder));
}

std::shared_ptr<Folder> StorageService::getFolder(const QString &id) const { return m_folders.get(id); }

std::vector<std::shared_ptr<Folder>> StorageService::getAllFolders() const { return live(m_folders); }

void StorageService::deleteFolder(const QString &id) {
    if (auto f = m_folders.get(id)) markDeleted(f);
}


// ---- Audio files -----------------------------------------------------------------------

void StorageService::addAudioFile(std::shared_ptr<AudioFile> file) {
    const QString id = file->id;
    m_audioFiles.put(id, std::move(file));
}

std::shared_ptr<AudioFile> StorageService::getAudioFile(const QString &id) const { return m_audioFiles.get(id); }

std::vector<std::shared_ptr<AudioFile>> StorageService::getAllAudioFiles() const { return live(m_audioFiles); }

std::vector<std::shared_ptr<AudioFile>> StorageService::getAudioFilesByFolder(const QString &folderId) const {
    std::vector<std::shared_ptr<AudioFile>> out;
    for (auto &f : m_audioFiles.values())
        if (!f->isDeleted && f->folderId == folderId) out.push_back(std::move(f));
    // Ordered by sortOrder, with ties broken by createdAt. For full ties, stable_sort keeps the
    // values() order.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
        if (a->sortOrder != b->sortOrder) return a->sortOrder < b->sortOrder;
        return a->createdAt < b->createdAt;
    });
    return out;
}

qint64 StorageService::getMaxSortOrder(const QString &folderId) const {
    // Starts at -1, so for a folder with no live files, max + 1 gives 0.
    qint64 max = -1;
    m_audioFiles.forEach([&](const AudioFile &f) {
        if (!f.isDeleted && f.folderId == folderId) max = std::max(max, f.sortOrder);
    });
    return max;
}

void StorageService::updateAudioFilesOrder(const std::vector<std::shared_ptr<AudioFile>> &files) {
    // One write: a crash never leaves two files with one position.
    store::BoxBatch<AudioFile> batch(m_audioFiles);
    for (size_t i = 0; i < files.size(); ++i) {
        batch.edit(files[i], [&](AudioFile &f) {
            // Positions follow the vector order from 0 upward. A file missing from the vector
            // keeps its old sortOrder.
            f.sortOrder = qint64(i);
            f.updatedAt = AppDateUtils::now();
        });
    }
    batch.commit();
}

void StorageService::removeLocalCopy(const AudioFile &f, const char *origin, const QSet<QString> &leaving) const {
    // Only our own copies are removed from the disk; the user's files are never touched.
    if (f.storageType != StorageType::internal || f.filePath.isEmpty() || !QFile::exists(f.filePath)) return;
    // Paths are compared after cleanPath, so a/./b and a/b count as the same file.
    const QString path = QDir::cleanPath(f.filePath);
    bool shared = false;
    // A live record other than this one that points to the same path, and is not listed in
    // leaving, keeps the file on disk.
    m_audioFiles.forEach([&](const AudioFile &other) {
        if (!shared && other.id != f.id && !other.isDeleted && !leaving.contains(other.id) &&
            QDir::cleanPath(other.filePath) == path)
            shared = true;
    });
    if (shared) {
        qCInfo(lcStorage).noquote() << QString::fromUtf8(origin) + QStringLiteral("本地文件仍被其他音频使用，未删除: ") + f.filePath;
        return;
    }
    QFile file(f.filePath);
    // A failed removal is only logged with the error string; the caller goes on with the deletion.
    if (file.remove())
        qCInfo(lcStorage).noquote() << QString::fromUtf8(origin) + QStringLiteral("已删除本地文件: ") + f.filePath;
    else
        qCWarning(lcStorage).noquote() << QString::fromUtf8(origin) + QStringLiteral("删除本地文件失败: ") + f.filePath +
                                              QStringLiteral(", 错误: ") + file.errorString();
}

void StorageService::deleteAudioFile(const QString &id) {
    auto f = m_audioFiles.get(id);
    if (!f) return;
    // The disk copy is handled before the record is marked deleted. removeLocalCopy skips this
    // record by its id.
    removeLocalCopy(*f, "[StorageService] ");
    markDeleted(f);
}


// ---- Sentences -------------------------------------------------------------------------

void StorageService::addSentences(const std::vector<std::shared_ptr<Sentence>> &sentences) {
    // Adding is a replacement that removes nothing, so both paths share one batch.
    replaceSentences({}, sentences);
}

void StorageService::replaceSentences(const std::vector<std::shared_ptr<Sentence>> &removed,
                                      const std::vector<std::shared_ptr<Sentence>> &added) {
    store::BoxBatch<Sentence> batch(m_sentences);
    for (const auto &s : removed) {
        // Removed sentences are only marked deleted, in the same batch as the additions, so old
        // and new sentences are committed together.
        batch.edit(s, [](Sentence &r) {
            r.isDeleted = true;
            r.updatedAt = AppDateUtils::now();
        });
    }
    // Added sentences are keyed by their id.
    for (const auto &s : added) batch.add(s->id, s);
    batch.commit();
}

std::shared_ptr<Sentence> StorageService::getSentenceById(const QString &id) const { return m_sentences.get(id); }

std::vector<std::shared_ptr<Sentence>> StorageService::getSentencesByAudio(const QString &audioFileId) const {
    std::vector<std::shared_ptr<Sentence>> out;
    for (auto &s : m_sentences.values())
        if (!s->isDeleted && s->audioFileId == audioFileId) out.push_back(std::move(s));
    return out;
}

void StorageService::deleteSentence(const QString &id) {
    if (auto s = m_sentences.get(id)) markDeleted(s);
}

void StorageService::addSentenceToReviewPool(const QString &id, const QString &groupId) {
    auto s = m_sentences.get(id);
    if (!s) return;
    // Re-adding keeps an existing schedule. Only a sentence without a valid due time is made due
    // now, with a one-day interval and the initial ease.
    store::editRecord(s, [&](Sentence &r) {
        r.inReviewPool = true;
        r.groupId = groupId;
        if (!r.nextReview.isValid()) {
            r.nextReview = AppDateUtils::now();
            r.interval = 1;
            r.easeFactor = ReviewAlgorithm::kInitialEase;
        }
        r.updatedAt = AppDateUtils::now();
    });
}

void StorageService::removeSentenceFromReviewPool(const QString &id) {
    auto s = m_sentences.get(id);
    if (!s) return;
    // Leaving the pool also marks the sentence deleted and moves its due time to farFuture, so
    // every due query skips it.
    markDeleted(s, [](Sentence &r) {
        r.inReviewPool = false;
        r.nextReview = farFuture();
    });
}

std::vector<std::shared_ptr<Sentence>> StorageService::getDueSentences(const GroupFilter &groupId) const {
    const QDateTime now = AppDateUtils::now();
    std::vector<std::shared_ptr<Sentence>> out;
    for (auto &s : m_sentences.values()) {
        if (s->isDeleted || !inGroup(groupId, s->groupId)) continue;
        // A pool sentence with no valid due time is due at once. Otherwise a sentence is due when
        // its time is strictly before now.
        const bool due = s->nextReview.isValid() ? s->nextReview < now : s->inReviewPool;
        if (due) out.push_back(std::move(s));
    }
    return out;
}

// ---- Words and links -------------------------------------------------------------------

void StorageService::addWord(std::shared_ptr<Word> word) {
    // Words are keyed by their text, so getWord and deleteWord look them up by the word itself.
    const QString key = word->word;
    m_words.put(key, std::move(word));
}

std::shared_ptr<Word> StorageService::getWord(const QString &word) const { return m_words.get(word); }

std::vector<std::shared_ptr<Word>> StorageService::getAllWords(const GroupFilter &groupId) const {
    std::vector<std::shared_ptr<Word>> out;
    for (auto &w : m_words.values())
        if (!w->isDeleted && inGroup(groupId, w->groupId)) out.push_back(std::move(w));
    return out;
}

void StorageService::deleteWord(const QString &word) {
    if (auto w = m_words.get(word)) markDeleted(w);
}

void StorageService::removeWordFromReviewPool(const QString &word) {
    auto w = m_words.get(word);
    if (!w) return;
    // As with sentences, leaving the pool is a logical deletion with the due time pushed to
    // farFuture.
    markDeleted(w, [](Word &r) { r.nextReview = farFuture(); });
}

void StorageService::addSentenceWord(std::shared_ptr<SentenceWord> link) {
    const QString key = link->boxKey();
    m_sentenceWords.put(key, std::move(link));
}

std::vector<std::shared_ptr<SentenceWord>> StorageService::getByWord(const QString &word) const {
    std::vector<std::shared_ptr<SentenceWord>> out;
    for (auto &l : m_sentenceWords.values())
        if (l->word == word) out.push_back(std::move(l));
    return out;
}

// ---- Groups ----------------------------------------------------------------------------

void StorageService::addGroup(std::shared_ptr<Group> group) {
    const QString id = group->id;
    m_groups.put(id, std::move(group));
}

std::shared_ptr<Group> StorageService::getGroup(const QString &id) const { return m_groups.get(id); }

std::vector<std::shared_ptr<Group>> StorageService::getAllGroups() const {
    auto out = live(m_groups);
    // Oldest group first; stable_sort keeps the values() order on equal createdAt.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a->createdAt < b->createdAt; });
    return out;
}


// ---- Review history ----------------------------------------------------------------------

void StorageService::addReviewHistory(std::shared_ptr<ReviewHistory> entry) {
    const QString id = entry->id;
    m_history.put(id, std::move(entry));
}



// ---- Playback states -------------------------------------------------------------------

std::shared_ptr<PlaybackState> StorageService::getPlaybackState(const QString &folderId) const {
    return m_playbackStates.get(folderId);
}

void StorageService::savePlaybackStateDirect(std::shared_ptr<PlaybackState> state) {
    // Keyed by folder id, so each folder has at most one playback state.
    const QString key = state->folderId;
    try {
        m_playbackStates.put(key, std::move(state));
    } catch (const std::exception &e) {
        // Position saving runs every second and nobody waits for it.
        qCWarning(lcStorage).noquote() << "[StorageService] 保存播放状态失败:" << e.what();
    }
}

std::shared_ptr<PlaybackState> StorageService::getMostRecentPlaybackState() const {
    std::shared_ptr<PlaybackState> best;
    for (auto &p : m_playbackStates.values()) {
        // States without an audio file are skipped. On equal updatedAt, the first one met is kept.
        if (p->audioFileId.isEmpty()) continue;
        if (!best || p->updatedAt > best->updatedAt) best = std::move(p);
    }
    return best;
}

// Unlike the other deletions, this removes the record from the box outright.
void StorageService::deletePlaybackState(const QString &folderId) { m_playbackStates.deleteKey(folderId); }

} // namespace quorvel
