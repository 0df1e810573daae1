/*
 * Turns statistics queries for the selected group into QVariant maps and lists for screens. The
 * group filter and the heatmap range flag are the only state it keeps; changing either emits
 * changed(), after which screens ask again.
 */
#include "providers/stats_provider.h"

namespace quorvel {

StatsProvider::StatsProvider(StorageService &storage, QObject *parent) : QObject(parent), m_storage(storage), m_queries(storage) {}

void StatsProvider::setGroupId(const GroupFilter &groupId) {
    // Setting the same group again emits nothing, so screens do not recompute for no reason.
    if (groupId == m_groupId) return;
    m_groupId = groupId;
    emit changed();
}

void StatsProvider::toggleHeatmapRange() {
    m_fullYear = !m_fullYear;
    emit changed();
}

QVariantMap StatsProvider::overviewMap(const StatisticsQueries::Overview &o) {
    const int totalWords = o.words.total();
    // The sentence total counts only learning, young and mature sentences, and the sentence rate
    // uses the same total.
    const int poolSentences = o.sentences.learning + o.sentences.young + o.sentences.mature;
    return {{QStringLiteral("todayReviewCount"), o.todayReviewCount},
            {QStringLiteral("dueCount"), o.dueCount},
            {QStringLiteral("totalWords"), totalWords},
            {QStringLiteral("totalSentences"), poolSentences},
            {QStringLiteral("wordMatureRate"), totalWords ? double(o.words.mature) / totalWords : 0.0},
            {QStringLiteral("sentenceMatureRate"), poolSentences ? double(o.sentences.mature) / poolSentences : 0.0},
            {QStringLiteral("streak"), o.streak}};
}

QVariantMap StatsProvider::getTodayOverview() const { return overviewMap(m_queries.getOverview(m_groupId)); }

QVariantMap StatsProvider::getMemoryDistribution() const {
    return {{QStringLiteral("word"), m_queries.getMemoryStateDistribution(QStringLiteral("word"), m_groupId).toMap()},
            {QStringLiteral("sentence"), m_queries.getMemoryStateDistribution(QStringLiteral("sentence"), m_groupId).toMap()}};
}

QVariantList StatsProvider::getAudioFileStatsList(const QString &folderId) const {
    const auto files = m_storage.getAudioFilesByFolder(folderId);
    // Pairs stats[i] with files[i], so it needs one entry per file, in the same order as the
    // files.
    const auto stats = m_queries.getAudioFileStatsFor(files);
    QVariantList out;
    for (size_t i = 0; i < files.size(); ++i) {
        QVariantMap m = stats[i].toMap();
        m.insert(QStringLiteral("fileName"), files[i]->fileName);
        out.append(m);
    }
    return out;
}

} // namespace quorvel
