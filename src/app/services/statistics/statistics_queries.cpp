/*
 * Answers the statistics screens by scanning the storage service's boxes with forEach and counting
 * matches. Records marked deleted are skipped, and so are records of other groups when a group
 * filter is set. Review times are turned into local Julian day numbers through a LocalCalendar, so
 * per-day counts, the streak, the heatmap and the seven-day forecast all compare integers.
 * reviewsPerDayBack feeds both the streak and the today count. getOverview makes a single pass
 * each over words, sentences and history.
 */
#include "services/statistics/statistics_queries.h"

#include "services/review/review_algorithm.h"
#include "utils/app_date_utils.h"
#include "utils/local_calendar.h"

#include <unordered_map>
#include <unordered_set>

namespace quorvel {

namespace {
// An empty filter matches every group.
bool inGroup(const GroupFilter &g, const QString &groupId) { return !g || *g == groupId; }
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

QVariantMap StatisticsQueries::getFolderStats(const QString &folderId) const {
    // Only these files' ids are kept, so each sentence is matched with one hash lookup.
    const auto files = m_storage.getAudioFilesByFolder(folderId);
    std::unordered_set<QString> fileIds;
    for (const auto &f : files) fileIds.insert(f->id);
    int total = 0, reviewed = 0;
    std::unordered_set<QString> sentenceIds;
    m_storage.sentences().forEach([&](const Sentence &s) {
        if (s.isDeleted || !fileIds.count(s.audioFileId)) return;
        ++total;
        // Reviewed here means placed in the review pool, whether or not any history entry exists.
        if (s.inReviewPool) ++reviewed;
        sentenceIds.insert(s.id);
    });
    int reviews = 0;
    // The history pass is skipped when the folder has no live sentences.
    if (!sentenceIds.empty()) {
        m_storage.reviewHistory().forEach([&](const ReviewHistory &h) {
            if (!h.isDeleted && h.itemType == QLatin1String("sentence") && sentenceIds.count(h.itemId)) ++reviews;
        });
    }
    return {{QStringLiteral("audioCount"), int(files.size())},
            {QStringLiteral("totalSentences"), total},
            {QStringLiteral("reviewedSentences"), reviewed},
            {QStringLiteral("reviewCount"), reviews}};
}

AudioFileStats StatisticsQueries::getAudioFileStats(const QString &audioFileId) const {
    auto file = std::make_shared<AudioFile>();
    file->id = audioFileId;
    // A record holding only the id is enough, because getAudioFileStatsFor reads nothing but ids
    // from its input. The result has exactly one entry.
    return getAudioFileStatsFor({file}).front();
}

std::vector<AudioFileStats> StatisticsQueries::getAudioFileStatsFor(const std::vector<std::shared_ptr<AudioFile>> &files) const {
    std::vector<AudioFileStats> stats(files.size());
    std::unordered_map<QString, size_t> fileIndex;
    // With a duplicate id, emplace keeps the first index, so later duplicates get all-zero stats.
    for (size_t i = 0; i < files.size(); ++i) fileIndex.emplace(files[i]->id, i);
    std::vector<int> matureInPool(files.size(), 0);
    std::unordered_map<QString, size_t> poolSentenceFile;  // pool sentence id -> file index
    m_storage.sentences().forEach([&](const Sentence &s) {
        if (s.isDeleted) return;
        auto it = fileIndex.find(s.audioFileId);
        if (it == fileIndex.end()) return;
        AudioFileStats &st = stats[it->second];
        ++st.sentenceCount;
        if (s.inReviewPool) {
            ++st.reviewedCount;
            // Mature means an interval over 21 days, the same cut-off countWord and countSentence
            // use.
            if (s.interval > 21) ++matureInPool[it->second];
            poolSentenceFile.emplace(s.id, it->second);
        }
    });
    if (!poolSentenceFile.empty()) {
        m_storage.reviewHistory().forEach([&](const ReviewHistory &h) {
            if (h.isDeleted || h.itemType != QLatin1String("sentence")) return;
            auto it = poolSentenceFile.find(h.itemId);
            // Only entries of sentences in the review pool are counted.
            if (it != poolSentenceFile.end()) ++stats[it->second].reviewCount;
        });
    }
    for (size_t i = 0; i < stats.size(); ++i)
        stats[i].masteryRate = stats[i].reviewedCount == 0 ? 0.0 : double(matureInPool[i]) / stats[i].reviewedCount;
    return stats;
}

QVariantMap StatisticsQueries::getGroupStats(const QString &groupId) const {
    int words = 0, sentences = 0;
    m_storage.words().forEach([&](const Word &w) { words += !w.isDeleted && w.groupId == groupId; });
    m_storage.sentences().forEach([&](const Sentence &s) { sentences += !s.isDeleted && s.groupId == groupId; });
    return {{QStringLiteral("words"), words}, {QStringLiteral("sentences"), sentences}};
}

int StatisticsQueries::getReviewCountByDate(const QDate &date, const GroupFilter &groupId) const {
    const qint64 day = date.toJulianDay();
    LocalCalendar cal;
    int count = 0;
    m_storage.reviewHistory().forEach([&](const ReviewHistory &h) {
        // Each entry's time is turned into its local day number and compared with the day asked
        // for.
        if (!h.isDeleted && inGroup(groupId, h.groupId) && cal.dayOf(h.reviewedAt) == day) ++count;
    });
    return count;
}

int StatisticsQueries::getTodayReviewCount(const GroupFilter &groupId) const {
    return getReviewCountByDate(AppDateUtils::localNow().date(), groupId);
}

std::vector<int> StatisticsQueries::reviewsPerDayBack(const GroupFilter &groupId) const {
    const qint64 today = todayDay();
    LocalCalendar cal;
    std::vector<int> back;
    m_storage.reviewHistory().forEach([&](const ReviewHistory &h) {
        if (h.isDeleted || !inGroup(groupId, h.groupId)) return;
        const qint64 ago = today - cal.dayOf(h.reviewedAt);
        // Entries dated after today are ignored.
        if (ago < 0) return;
        // The vector grows to reach the oldest day seen. An empty history therefore gives an empty
        // vector.
        if (size_t(ago) >= back.size()) back.resize(size_t(ago) + 1, 0);
        ++back[size_t(ago)];
    });
    return back;
}

// A streak is not broken before the day is over: without reviews today it counts from
// yesterday.
int StatisticsQueries::streakFrom(const std::vector<int> &back) {
    // Example: {0, 2, 1, 0, 5} starts at index 1 and gives 2. {3, 1} gives 2. An empty vector
    // gives 0.
    size_t i = !back.empty() && back[0] > 0 ? 0 : 1;
    int streak = 0;
    while (i < back.size() && back[i] > 0) {
        ++streak;
        ++i;
    }
    return streak;
}

int StatisticsQueries::getStreak(const GroupFilter &groupId) const { return streakFrom(reviewsPerDayBack(groupId)); }

int StatisticsQueries::getDueCount(const GroupFilter &groupId) const {
    // Adds the words getDueWords finds due to the sentences getDueSentences returns, both for the
    // same group filter.
    return int(ReviewAlgorithm::getDueWords(m_storage.getAllWords(groupId)).size() + m_storage.getDueSentences(groupId).size());
}

DayCounts StatisticsQueries::getHeatmapData(int days, const GroupFilter &groupId) const {
    DayCounts out;
    if (days <= 0) return out;
    const QDate today = AppDateUtils::localNow().date();
    // The oldest day in the window. With days = 7 and today J it is J − 6, so the window ends on
    // today.
    const qint64 first = today.toJulianDay() - (days - 1);
    std::vector<int> counts(size_t(days), 0);
    LocalCalendar cal;
    m_storage.reviewHistory().forEach([&](const ReviewHistory &h) {
        if (h.isDeleted || !inGroup(groupId, h.groupId)) return;
        const qint64 i = cal.dayOf(h.reviewedAt) - first;
        // Reviews outside the window, including future-dated ones, are dropped.
        if (i >= 0 && i < days) ++counts[size_t(i)];
    });
    // Days are inserted in ascending order, so the end hint fits every insertion. The map holds
    // every day of the window, including days with zero reviews.
    for (int i = 0; i < days; ++i) out.emplace_hint(out.end(), QDate::fromJulianDay(first + i), counts[size_t(i)]);
    return out;
}

DayCounts StatisticsQueries::getReviewPrediction(const GroupFilter &groupId) const {
    const qint64 today = todayDay();
    int counts[7] = {};
    LocalCalendar cal;
    auto add = [&](const QDateTime &due) {
        const qint64 i = cal.dayOf(due) - today;
        // Index 0 is today. Overdue items (i < 0) and items due seven or more days ahead are left
        // out.
        if (i >= 0 && i < 7) ++counts[i];
    };
    m_storage.words().forEach([&](const Word &w) {
        // A word needs only a valid due time. A sentence below must also be in the review pool.
        if (!w.isDeleted && inGroup(groupId, w.groupId) && w.nextReview.isValid()) add(w.nextReview);
    });
    m_storage.sentences().forEach([&](const Sentence &s) {
        if (!s.isDeleted && s.inReviewPool && s.nextReview.isValid() && inGroup(groupId, s.groupId)) add(s.nextReview);
    });
    DayCounts out;
    for (int i = 0; i < 7; ++i) out.emplace_hint(out.end(), QDate::fromJulianDay(today + i), counts[i]);
    return out;
}

namespace {
void countWord(MemoryDistribution &d, qint64 interval) {
    // Buckets by interval in days: 0 is new, 1 learning, 2 to 21 young, over 21 mature. A negative
    // interval falls in no bucket.
    if (interval == 0) ++d.newCount;
    else if (interval == 1) ++d.learning;
    else if (interval >= 2 && interval <= 21) ++d.young;
    else if (interval > 21) ++d.mature;
}
void countSentence(MemoryDistribution &d, const Sentence &s) {
    // A sentence outside the pool is new whatever its interval. A pool sentence with interval 0 or
    // below falls in no bucket.
    if (!s.inReviewPool) ++d.newCount;
    else if (s.interval == 1) ++d.learning;
    else if (s.interval >= 2 && s.interval <= 21) ++d.young;
    else if (s.interval > 21) ++d.mature;
}
} // namespace

MemoryDistribution StatisticsQueries::getMemoryStateDistribution(const QString &itemType, const GroupFilter &groupId) const {
    MemoryDistribution d;
    // Any itemType other than word is counted as sentences.
    if (itemType == QLatin1String("word")) {
        m_storage.words().forEach([&](const Word &w) {
            if (!w.isDeleted && inGroup(groupId, w.groupId)) countWord(d, w.interval);
        });
    } else {
        m_storage.sentences().forEach([&](const Sentence &s) {
            if (!s.isDeleted && inGroup(groupId, s.groupId)) countSentence(d, s);
        });
    }
    return d;
}

StatisticsQueries::Overview StatisticsQueries::getOverview(const GroupFilter &groupId) const {
    Overview o;
    const QDateTime now = AppDateUtils::now();
    m_storage.words().forEach([&](const Word &w) {
        if (w.isDeleted || !inGroup(groupId, w.groupId)) return;
        countWord(o.words, w.interval);
        if (w.nextReview.isValid() && w.nextReview < now) ++o.dueCount;
    });
    m_storage.sentences().forEach([&](const Sentence &s) {
        if (s.isDeleted || !inGroup(groupId, s.groupId)) return;
        countSentence(o.sentences, s);
        // A sentence without a valid due time is due exactly when it is in the pool, the same test
        // getDueSentences applies.
        if (s.nextReview.isValid() ? s.nextReview < now : s.inReviewPool) ++o.dueCount;
    });
    const std::vector<int> back = reviewsPerDayBack(groupId);
    // Index 0 of the per-day vector is today.
    o.todayReviewCount = back.empty() ? 0 : back[0];
    o.streak = streakFrom(back);
    return o;
}

} // namespace quorvel
