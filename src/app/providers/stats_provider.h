#pragma once

#include "services/statistics/statistics_queries.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QVariantList>
#include <QVariantMap>

namespace quorvel {

// Composes the numbers of the statistics screen and the streak badge. Holds only the
// group filter and the heatmap range; every read recomputes from the boxes.
class StatsProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root owns the state holders")
    Q_PROPERTY(QString groupId READ groupIdText WRITE setGroupIdText NOTIFY changed)
    Q_PROPERTY(bool fullYear READ fullYear NOTIFY changed)
public:
    explicit StatsProvider(StorageService &storage, QObject *parent = nullptr);

    const GroupFilter &groupId() const { return m_groupId; }
    void setGroupId(const GroupFilter &groupId);
    // "" stands for all groups on the QML side.
    QString groupIdText() const { return m_groupId.value_or(QString()); }
    void setGroupIdText(const QString &id) { setGroupId(id.isEmpty() ? GroupFilter{} : GroupFilter{id}); }
    bool fullYear() const { return m_fullYear; }

    Q_INVOKABLE QVariantMap getTodayOverview() const;
    Q_INVOKABLE QVariantMap getMemoryDistribution() const;
    DayCounts getReviewPrediction() const { return m_queries.getReviewPrediction(m_groupId); }
    DayCounts getHeatmapData() const { return m_queries.getHeatmapData(m_fullYear ? 365 : 90, m_groupId); }
    Q_INVOKABLE void toggleHeatmapRange();
    Q_INVOKABLE QVariantMap getFolderStats(const QString &folderId) const { return m_queries.getFolderStats(folderId); }
    // One map per file of the folder, in the folder's order, each with "fileName" first.
    Q_INVOKABLE QVariantList getAudioFileStatsList(const QString &folderId) const;
    // Lets the statistics screen ask for a redraw.
    Q_INVOKABLE void refresh() { emit changed(); }

    static QVariantMap overviewMap(const StatisticsQueries::Overview &o);

signals:
    void changed();

private:
    StorageService &m_storage;
    StatisticsQueries m_queries;
    GroupFilter m_groupId;
    bool m_fullYear = false;
};

} // namespace quorvel
