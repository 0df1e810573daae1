/*
 * Implements the storage service over nine record boxes that init binds by name, so init must run
 * before any query or write. Reads walk each box's in-memory values and skip records flagged
 * isDeleted. Deletions are soft: markDeleted sets the flag, stamps updatedAt and saves the record,
 * which stays in its box. The statistics methods (folder, audio, group, heatmap, prediction,
 * overview) scan the sentence, word and review-history boxes with forEach. All day-based counts
 * use Julian day numbers of local dates, so subtracting two days gives a plain day difference.
 */
#include "services/storage_service.h"

#include "services/review_algorithm.h"
#include "store/box_store.h"
#include "utils/app_date_utils.h"
#include "utils/local_calendar.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace quorvel {

namespace {
// An empty filter matches every group; a set filter needs an exact id match, so a record with an
// empty groupId matches only a filter holding the empty string.
bool inGroup(const GroupFilter &g, const QString &groupId) { return !g || *g == groupId; }

// Takes the record's own isDeleted and updatedAt fields by reference because the record types
// share no common base for them. save() writes the changed record back through its box.
void markDeleted(store::StoredObject &record, bool &isDeleted, QDateTime &updatedAt) {
    isDeleted = true;
    updatedAt = AppDateUtils::now();
    record.save();
}

// Moves each pointer out of the list that values() returns instead of copying it, and keeps the
// box's order.
template <class T> std::vector<std::shared_ptr<T>> live(const store::Box<T> &box) {
    std::vector<std::shared_ptr<T>> out;
    for (auto &r : box.values())
        if (!r->isDeleted) out.push_back(std::move(r));
    return out;
}

// The Julian day of the local date, the same scale as LocalCalendar::dayOf, so `today - dayOf(x)`
// is the number of days ago.
qint64 todayDay() { return AppDateUtils::localNow().date().toJulianDay(); }
} // namespace

QVariantMap AudioFileStats::toMap() const {
    return {{QStringLiteral("sentenceCount"), sentenceCount},
            {QStringLiteral("reviewedCount"), reviewedCount},
            {QStringLiteral("reviewCount"), reviewCount},
            {QStringLiteral("masteryRate"), masteryRate}};
}

QVariantMap MemoryDistribution::toMap() const {
    return {{QStringLiteral("new"), newCount}, {QStringLiteral("learning"), learning},
            {QStringLiteral("young"), young}, {QStringLiteral("mature"), mature}};
}

StorageService &StorageService::instance() {
    // Function-local static: built on first call over the shared BoxStore, and unbound until
    // init() runs.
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
    // Dropping the cached settings makes the next getSettings read the newly bound box instead of
    // a record from a previous binding.
    m_cachedSettings.reset();
}

QDateTime StorageService::farFuture() { return QDateTime(QDate(9999, 12, 31), QTime(0, 0), Qt::LocalTime); }

// ---- Settings --------------------------------------------------------------------------

std::shared_ptr<AppSettings> StorageService::getSettings() {
    // Lazily loads and caches the one settings record. When the box has none, a default object is
    // cached but not written, so nothing reaches disk until saveSettings.
    if (!m_cachedSettings) {
        m_cachedSettings = m_settings.get(AppSettings::kKey);
        if (!m_cachedSettings) m_cachedSettings = std::make_shared<AppSettings>();
    }
    // Callers get the cached object itself, so a change they make shows in every later getSettings
    // before it is saved.
    return m_cachedSettings;
}

void StorageService::saveSettings(std::shared_ptr<AppSettings> settings) {
    // Writes first and only then replaces the cache, so if put throws the cache keeps pointing at
    // the old object.
    m_settings.put(AppSettings::kKey, settings);
    m_cachedSettings = std::move(settings);
}

PlaybackLoopMode StorageService::getLoopModeForFolder(const QString &folderId) {
    const auto s = getSettings();
    // Folders without a stored entry read as off when the map itself is absent; with a map
    // present, the lookup result goes to loopModeFromName as returned.
    if (!s->folderLoopModes) return PlaybackLoopMode::off;
    return loopModeFromName(s->folderLoopModes->value(folderId));
}

void StorageService::saveLoopModeForFolder(const QString &folderId, PlaybackLoopMode mode) {
    // Changes the cached record in place and then saves that same object, creating the map on
    // first use.
    auto s = getSettings();
    if (!s->folderLoopModes) s->folderLoopModes.emplace();
    s->folderLoopModes->insert(folderId, loopModeName(mode));
    saveSettings(s);
}

// ---- Folders ---------------------------------------------------------------------------

void StorageService::addFolder(std::shared_ptr<Folder> folder) {
    // The id is copied before the move because the order in which put's arguments are evaluated is
    // unspecified, and the moved-from pointer could be read otherwise.
    const QString id = folder->id;
    m_folders.put(id, std::move(folder));
}

// Unfiltered lookup: a folder marked deleted is still returned.
std::shared_ptr<Folder> StorageService::getFolder(const QString &id) const { return m_folders.get(id); }

std::vector<std::shared_ptr<Folder>> StorageService::getAllFolders() const { return live(m_folders); }

void StorageService::deleteFolder(const QString &id) {
    if (auto f = m_folders.get(id)) markDeleted(*f, f->isDeleted, f->updatedAt);
}

QVariantMap StorageService::getFolderStats(const QString &folderId) const {
    // Counts only live files of the folder; their sentences are then counted by audioFileId, and
    // reviews are counted only for those sentence ids.
    const auto files = getAudioFilesByFolder(folderId);
    std::unordered_set<QString> fileIds;
    for (const auto &f : files) fileIds.insert(f->id);
    int total = 0, reviewed = 0;
    std::unordered_set<QString> sentenceIds;
    m_sentences.forEach([&](const Sentence &s) {
        if (s.isDeleted || !fileIds.count(s.audioFileId)) return;
        ++total;
        if (s.inReviewPool) ++reviewed;
        sentenceIds.insert(s.id);
    });
    int reviews = 0;
    // Skips the full history scan when the folder has no live sentences.
    if (!sentenceIds.empty()) {
        m_history.forEach([&](const ReviewHistory &h) {
            if (!h.isDeleted && h.itemType == QLatin1String("sentence") && sentenceIds.count(h.itemId)) ++reviews;
        });
    }
    return {{QStringLiteral("audioCount"), int(files.size())},
            {QStringLiteral("totalSentences"), total},
            {QStringLiteral("reviewedSentences"), reviewed},
            {QStringLiteral("reviewCount"), reviews}};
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
    // Same move-out pattern as live(), with the folder filter added.
    for (auto &f : m_audioFiles.values())
        if (!f->isDeleted && f->folderId == folderId) out.push_back(std::move(f));
    // Stable sort by sortOrder, then createdAt, so files with equal order and time keep their box
    // order.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
        if (a->sortOrder != b->sortOrder) return a->sortOrder < b->sortOrder;
        return a->createdAt < b->createdAt;
    });
    return out;
}

qint64 StorageService::getMaxSortOrder(const QString &folderId) const {
    // Starts at -1 so an empty folder yields -1 and a caller adding one gets 0 for the first file.
    qint64 max = -1;
    m_audioFiles.forEach([&](const AudioFile &f) {
        if (!f.isDeleted && f.folderId == folderId) max = std::max(max, f.sortOrder);
    });
    return max;
}

void StorageService::updateAudioFilesOrder(const std::vector<std::shared_ptr<AudioFile>> &files) {
    for (const auto &f : files) {
        // Each file gets its own now() stamp. Records already in the box are saved in place; any
        // others are put under their id.
        f->updatedAt = AppDateUtils::now();
        if (f->isInBox()) f->save();
        else m_audioFiles.put(f->id, f);
    }
}

void StorageService::deleteAudioFile(const QString &id) {
    // Looks the record up even when it is already deleted, so a second call stamps updatedAt
    // again.
    auto f = m_audioFiles.get(id);
    if (!f) return;
    // Only our own copies are removed from the disk; the user's files are never touched.
    if (f->storageType == StorageType::internal && !f->filePath.isEmpty() && QFile::exists(f->filePath)) {
        // A failed removal is only logged; the record is still marked deleted below.
        QFile file(f->filePath);
        if (file.remove())
            qInfo().noquote() << "[StorageService] 已删除本地文件: " + f->filePath;
        else
            qWarning().noquote() << "[StorageService] 删除本地文件失败: " + f->filePath + ", 错误: " + file.errorString();
    }
    markDeleted(*f, f->isDeleted, f->updatedAt);
}

AudioFileStats StorageService::getAudioFileStats(const QString &audioFileId) const {
    // Wraps the id in a bare AudioFile because getAudioFileStatsFor reads nothing but the id.
    auto file = std::make_shared<AudioFile>();
    file->id = audioFileId;
    return getAudioFileStatsFor({file}).front();
}

std::vector<AudioFileStats> StorageService::getAudioFileStatsFor(const std::vector<std::shared_ptr<AudioFile>> &files) const {
    // Result slots line up with `files`. With a duplicate id, emplace keeps the first index, so
    // the later slot stays all zero.
    std::vector<AudioFileStats> stats(files.size());
    std::unordered_map<QString, size_t> fileIndex;
    for (size_t i = 0; i < files.size(); ++i) fileIndex.emplace(files[i]->id, i);
    std::vector<int> matureInPool(files.size(), 0);
    std::unordered_map<QString, size_t> poolSentenceFile;  // pool sentence id -> file index
    m_sentences.forEach([&](const Sentence &s) {
        if (s.isDeleted) return;
        auto it = fileIndex.find(s.audioFileId);
        if (it == fileIndex.end()) return;
        AudioFileStats &st = stats[it->second];
        ++st.sentenceCount;
        if (s.inReviewPool) {
            ++st.reviewedCount;
            // An interval above 21 counts as mature, the same threshold countWord and
            // countSentence use.
            if (s.interval > 21) ++matureInPool[it->second];
            poolSentenceFile.emplace(s.id, it->second);
        }
    });
    // Only reviews of sentences now in the pool add to reviewCount; reviews of sentences taken out
    // of the pool are not counted.
    if (!poolSentenceFile.empty()) {
        m_history.forEach([&](const ReviewHistory &h) {
            if (h.isDeleted || h.itemType != QLatin1String("sentence")) return;
            auto it = poolSentenceFile.find(h.itemId);
            if (it != poolSentenceFile.end()) ++stats[it->second].reviewCount;
        });
    }
    // masteryRate is the mature share of pool sentences: 3 in the pool with 1 at interval 30 gives
    // 1/3; no pool sentences gives 0.0 instead of dividing by zero.
    for (size_t i = 0; i < stats.size(); ++i)
        stats[i].masteryRate = stats[i].reviewedCount == 0 ? 0.0 : double(matureInPool[i]) / stats[i].reviewedCount;
    return stats;
}

// ---- Sentences -------------------------------------------------------------------------

void StorageService::addSentences(const std::vector<std::shared_ptr<Sentence>> &sentences) {
    // One put per sentence, keyed by its id, so an existing id is overwritten.
    for (const auto &s : sentences) m_sentences.put(s->id, s);
}

std::shared_ptr<Sentence> StorageService::getSentenceById(const QString &id) const { return m_sentences.get(id); }

std::vector<std::shared_ptr<Sentence>> StorageService::getSentencesByAudio(const QString &audioFileId) const {
    std::vector<std::shared_ptr<Sentence>> out;
    // Not sorted: sentences come in the box's value order.
    for (auto &s : m_sentences.values())
        if (!s->isDeleted && s->audioFileId == audioFileId) out.push_back(std::move(s));
    return out;
}

void StorageService::deleteSentence(const QString &id) {
    if (auto s = m_sentences.get(id)) markDeleted(*s, s->isDeleted, s->updatedAt);
}

void StorageService::addSentenceToReviewPool(const QString &id, const QString &groupId) {
    // A missing id is ignored without error.
    auto s = m_sentences.get(id);
    if (!s) return;
    s->inReviewPool = true;
    s->groupId = groupId;
    // A sentence that already has a schedule keeps its interval, ease and due date on re-entry;
    // only a first entry becomes due now with interval 1 and the initial ease.
    if (!s->nextReview.isValid()) {
        s->nextReview = AppDateUtils::now();
        s->interval = 1;
        s->easeFactor = ReviewAlgorithm::kInitialEase;
    }
    s->updatedAt = AppDateUtils::now();
    s->save();
}

void StorageService::removeSentenceFromReviewPool(const QString &id) {
    auto s = m_sentences.get(id);
    if (!s) return;
    s->inReviewPool = false;
    // The far-future date keeps the record out of any due comparison against now().
    s->nextReview = farFuture();
    markDeleted(*s, s->isDeleted, s->updatedAt);
}

std::vector<std::shared_ptr<Sentence>> StorageService::getDueSentences(const GroupFilter &groupId) const {
    const QDateTime now = AppDateUtils::now();
    std::vector<std::shared_ptr<Sentence>> out;
    for (auto &s : m_sentences.values()) {
        if (s->isDeleted || !inGroup(groupId, s->groupId)) continue;
        // A valid nextReview decides by time alone; without one, a sentence is due exactly when it
        // is in the pool.
        const bool due = s->nextReview.isValid() ? s->nextReview < now : s->inReviewPool;
        if (due) out.push_back(std::move(s));
    }
    return out;
}

// ---- Words and links -------------------------------------------------------------------

void StorageService::addWord(std::shared_ptr<Word> word) {
    // Words are keyed by their text, so adding the same word again replaces the earlier record.
    const QString key = word->word;
    m_words.put(key, std::move(word));
}

std::shared_ptr<Word> StorageService::getWord(const QString &word) const { return m_words.get(word); }

std::vector<std::shared_ptr<Word>> StorageService::getAllWords(const GroupFilter &groupId) const {
    std::vector<std::shared_ptr<Word>> out;
    // Same move-out pattern as live(), with the group filter added.
    for (auto &w : m_words.values())
        if (!w->isDeleted && inGroup(groupId, w->groupId)) out.push_back(std::move(w));
    return out;
}

void StorageService::deleteWord(const QString &word) {
    if (auto w = m_words.get(word)) markDeleted(*w, w->isDeleted, w->updatedAt);
}

void StorageService::removeWordFromReviewPool(const QString &word) {
    auto w = m_words.get(word);
    if (!w) return;
    // The far-future date makes a valid nextReview never compare below now().
    w->nextReview = farFuture();
    markDeleted(*w, w->isDeleted, w->updatedAt);
}

void StorageService::addSentenceWord(std::shared_ptr<SentenceWord> link) {
    // Links are keyed by boxKey(), so a link with the same key replaces the earlier one.
    const QString key = link->boxKey();
    m_sentenceWords.put(key, std::move(link));
}

std::vector<std::shared_ptr<SentenceWord>> StorageService::getByWord(const QString &word) const {
    std::vector<std::shared_ptr<SentenceWord>> out;
    // No isDeleted check here, unlike the other list queries.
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
    // Oldest group first; equal createdAt keeps box order.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a->createdAt < b->createdAt; });
    return out;
}

QVariantMap StorageService::getGroupStats(const QString &groupId) const {
    int words = 0, sentences = 0;
    // Adds the bool as 0 or 1, counting live records of exactly this group.
    m_words.forEach([&](const Word &w) { words += !w.isDeleted && w.groupId == groupId; });
    m_sentences.forEach([&](const Sentence &s) { sentences += !s.isDeleted && s.groupId == groupId; });
    return {{QStringLiteral("words"), words}, {QStringLiteral("sentences"), sentences}};
}

// ---- Review history and counts ---------------------------------------------------------
// Days are local calendar days (a day with a daylight-saving change is still one day).

void StorageService::addReviewHistory(std::shared_ptr<ReviewHistory> entry) {
    // The id is copied before the move, for the same reason as in addFolder.
    const QString id = entry->id;
    m_history.put(id, std::move(entry));
}

int StorageService::getReviewCountByDate(const QDate &date, const GroupFilter &groupId) const {
    const qint64 day = date.toJulianDay();
    LocalCalendar cal;
    int count = 0;
    m_history.forEach([&](const ReviewHistory &h) {
        // Compares local calendar days, so a review at 23:30 counts for that date even when the
        // UTC date differs.
        if (!h.isDeleted && inGroup(groupId, h.groupId) && cal.dayOf(h.reviewedAt) == day) ++count;
    });
    return count;
}

int StorageService::getTodayReviewCount(const GroupFilter &groupId) const {
    return getReviewCountByDate(AppDateUtils::localNow().date(), groupId);
}

std::vector<int> StorageService::reviewsPerDayBack(const GroupFilter &groupId) const {
    // Builds counts indexed by days ago: with today 2460000, a review on 2459997 gives ago 3, the
    // vector grows to 4 and back[3] goes up. Reviews dated in the future are dropped.
    const qint64 today = todayDay();
    LocalCalendar cal;
    std::vector<int> back;
    m_history.forEach([&](const ReviewHistory &h) {
        if (h.isDeleted || !inGroup(groupId, h.groupId)) return;
        const qint64 ago = today - cal.dayOf(h.reviewedAt);
        if (ago < 0) return;
        if (size_t(ago) >= back.size()) back.resize(size_t(ago) + 1, 0);
        ++back[size_t(ago)];
    });
    return back;
}

// A streak is not broken before the day is over: without reviews today it counts from
// yesterday.
int StorageService::streakFrom(const std::vector<int> &back) {
    // back {0,3,2,0,5}: today is empty, so counting starts at index 1 and gives 2. An empty vector
    // starts at 1 too and gives 0.
    size_t i = !back.empty() && back[0] > 0 ? 0 : 1;
    int streak = 0;
    while (i < back.size() && back[i] > 0) {
        ++streak;
        ++i;
    }
    return streak;
}

int StorageService::getStreak(const GroupFilter &groupId) const { return streakFrom(reviewsPerDayBack(groupId)); }

int StorageService::getDueCount(const GroupFilter &groupId) const {
    // Words come through ReviewAlgorithm::getDueWords; sentences use the rule in getDueSentences.
    return int(ReviewAlgorithm::getDueWords(getAllWords(groupId)).size() + getDueSentences(groupId).size());
}

DayCounts StorageService::getHeatmapData(int days, const GroupFilter &groupId) const {
    DayCounts out;
    // Zero or negative days gives an empty map.
    if (days <= 0) return out;
    const QDate today = AppDateUtils::localNow().date();
    // The window ends today: days 7 puts first six days back, and index 0 maps to that first day.
    const qint64 first = today.toJulianDay() - (days - 1);
    std::vector<int> counts(size_t(days), 0);
    LocalCalendar cal;
    m_history.forEach([&](const ReviewHistory &h) {
        if (h.isDeleted || !inGroup(groupId, h.groupId)) return;
        const qint64 i = cal.dayOf(h.reviewedAt) - first;
        if (i >= 0 && i < days) ++counts[size_t(i)];
    });
    // Dates are added in ascending order, so every insert goes at the end of the map.
    for (int i = 0; i < days; ++i) out.emplace_hint(out.end(), QDate::fromJulianDay(first + i), counts[size_t(i)]);
    return out;
}

DayCounts StorageService::getReviewPrediction(const GroupFilter &groupId) const {
    const qint64 today = todayDay();
    int counts[7] = {};
    LocalCalendar cal;
    auto add = [&](const QDateTime &due) {
        // Only the next seven days count, today included; overdue items give a negative index and
        // are skipped.
        const qint64 i = cal.dayOf(due) - today;
        if (i >= 0 && i < 7) ++counts[i];
    };
    m_words.forEach([&](const Word &w) {
        // Words need only a valid nextReview; sentences also need to be in the pool.
        if (!w.isDeleted && inGroup(groupId, w.groupId) && w.nextReview.isValid()) add(w.nextReview);
    });
    m_sentences.forEach([&](const Sentence &s) {
        if (!s.isDeleted && s.inReviewPool && s.nextReview.isValid() && inGroup(groupId, s.groupId)) add(s.nextReview);
    });
    DayCounts out;
    for (int i = 0; i < 7; ++i) out.emplace_hint(out.end(), QDate::fromJulianDay(today + i), counts[i]);
    return out;
}

namespace {
void countWord(MemoryDistribution &d, qint64 interval) {
    // A negative interval falls into no bucket, so the four counts can add up to fewer than the
    // words.
    if (interval == 0) ++d.newCount;
    else if (interval == 1) ++d.learning;
    else if (interval >= 2 && interval <= 21) ++d.young;
    else if (interval > 21) ++d.mature;
}
void countSentence(MemoryDistribution &d, const Sentence &s) {
    // Any sentence outside the pool counts as new whatever its interval; a pool sentence with
    // interval 0 or below falls into no bucket.
    if (!s.inReviewPool) ++d.newCount;
    else if (s.interval == 1) ++d.learning;
    else if (s.interval >= 2 && s.interval <= 21) ++d.young;
    else if (s.interval > 21) ++d.mature;
}
} // namespace

MemoryDistribution StorageService::getMemoryStateDistribution(const QString &itemType, const GroupFilter &groupId) const {
    MemoryDistribution d;
    // Any itemType other than "word" is treated as sentences.
    if (itemType == QLatin1String("word")) {
        m_words.forEach([&](const Word &w) {
            if (!w.isDeleted && inGroup(groupId, w.groupId)) countWord(d, w.interval);
        });
    } else {
        m_sentences.forEach([&](const Sentence &s) {
            if (!s.isDeleted && inGroup(groupId, s.groupId)) countSentence(d, s);
        });
    }
    return d;
}

StorageService::Overview StorageService::getOverview(const GroupFilter &groupId) const {
    Overview o;
    const QDateTime now = AppDateUtils::now();
    m_words.forEach([&](const Word &w) {
        if (w.isDeleted || !inGroup(groupId, w.groupId)) return;
        countWord(o.words, w.interval);
        // Same due rules as getDueCount, but computed in the same pass as the distribution.
        if (w.nextReview.isValid() && w.nextReview < now) ++o.dueCount;
    });
    m_sentences.forEach([&](const Sentence &s) {
        if (s.isDeleted || !inGroup(groupId, s.groupId)) return;
        countSentence(o.sentences, s);
        if (s.nextReview.isValid() ? s.nextReview < now : s.inReviewPool) ++o.dueCount;
    });
    // One history scan supplies both today's count (back[0]) and the streak.
    const std::vector<int> back = reviewsPerDayBack(groupId);
    o.todayReviewCount = back.empty() ? 0 : back[0];
    o.streak = streakFrom(back);
    return o;
}

// ---- Playback states -------------------------------------------------------------------

std::shared_ptr<PlaybackState> StorageService::getPlaybackState(const QString &folderId) const {
    return m_playbackStates.get(folderId);
}

void StorageService::savePlaybackStateDirect(std::shared_ptr<PlaybackState> state) {
    // The key is copied before the move, for the same reason as in addFolder.
    const QString key = state->folderId;
    try {
        // The error is swallowed here, so callers never see a failed position write.
        m_playbackStates.put(key, std::move(state));
    } catch (const std::exception &e) {
        // Position saving runs every second and nobody waits for it.
        qWarning().noquote() << "[StorageService] 保存播放状态失败:" << e.what();
    }
}

std::shared_ptr<PlaybackState> StorageService::getMostRecentPlaybackState() const {
    std::shared_ptr<PlaybackState> best;
    for (auto &p : m_playbackStates.values()) {
        // States without an audio file are ignored; on equal updatedAt the first one seen is kept.
        if (p->audioFileId.isEmpty()) continue;
        if (!best || p->updatedAt > best->updatedAt) best = std::move(p);
    }
    return best;
}

// A hard delete by key, unlike the soft deletes elsewhere.
void StorageService::deletePlaybackState(const QString &folderId) { m_playbackStates.deleteKey(folderId); }

} // namespace quorvel
