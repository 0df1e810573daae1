#pragma once

#include "services/storage/storage_service.h"

#include <QVariantMap>

#include <map>

namespace quorvel {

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

// The statistics of the library: counts, streak, heatmap, forecast and memory states,
// read from the storage service's boxes without changing anything. Days are local
// calendar days (a day with a daylight-saving change is still one day).
class StatisticsQueries {
public:
    explicit StatisticsQueries(const StorageService &storage) : m_storage(storage) {}

    QVariantMap getFolderStats(const QString &folderId) const;
    AudioFileStats getAudioFileStats(const QString &audioFileId) const;
    // The statistics of several files in one pass over sentences and history.
    std::vector<AudioFileStats> getAudioFileStatsFor(const std::vector<std::shared_ptr<AudioFile>> &files) const;
    QVariantMap getGroupStats(const QString &groupId) const;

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

private:
    // One pass over the history: reviews per local day, counted back from today
    // (index 0 = today), for the streak and the today count.
    std::vector<int> reviewsPerDayBack(const GroupFilter &groupId) const;
    static int streakFrom(const std::vector<int> &perDayBack);

    const StorageService &m_storage;
};

} // namespace quorvel
