#pragma once

#include "pages/list_model.h"
#include "pages/screen_controller.h"

#include <QDate>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <map>

namespace quorvel {

// The statistics tab: the overview, the review heatmap, the memory-state bars, the
// seven-day forecast and the per-folder audio statistics, filtered by a review group.
// Every number comes from StatsProvider; this controller only lays them out as rows
// (cells, bars, days) and writes the one-line summaries that let each chart be read
// without seeing it.
class StatisticsPageController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString selectedGroupId READ selectedGroupId NOTIFY changed)
    Q_PROPERTY(quorvel::ListModel *groups READ groups CONSTANT)
    Q_PROPERTY(int streak READ streak NOTIFY changed)
    Q_PROPERTY(QString reviewProgress READ reviewProgress NOTIFY changed)
    Q_PROPERTY(int totalWords READ totalWords NOTIFY changed)
    Q_PROPERTY(int totalSentences READ totalSentences NOTIFY changed)
    Q_PROPERTY(QString wordMastery READ wordMastery NOTIFY changed)
    Q_PROPERTY(QString sentenceMastery READ sentenceMastery NOTIFY changed)
    Q_PROPERTY(int heatmapMonths READ heatmapMonths NOTIFY changed)
    Q_PROPERTY(QString rangeText READ rangeText NOTIFY changed)
    Q_PROPERTY(int heatmapColumns READ heatmapColumns NOTIFY changed)
    Q_PROPERTY(quorvel::ListModel *heatmapCells READ heatmapCells CONSTANT)
    Q_PROPERTY(QString heatmapSummary READ heatmapSummary NOTIFY changed)
    Q_PROPERTY(quorvel::ListModel *wordBars READ wordBars CONSTANT)
    Q_PROPERTY(quorvel::ListModel *sentenceBars READ sentenceBars CONSTANT)
    Q_PROPERTY(QString wordSummary READ wordSummary NOTIFY changed)
    Q_PROPERTY(QString sentenceSummary READ sentenceSummary NOTIFY changed)
    Q_PROPERTY(quorvel::ListModel *forecast READ forecast CONSTANT)
    Q_PROPERTY(QString forecastSummary READ forecastSummary NOTIFY changed)
    Q_PROPERTY(quorvel::ListModel *folders READ folders CONSTANT)
public:
    enum CellRole { CellDate = Qt::UserRole, CellCount, CellLevel, CellColor, CellTip, CellColumn, CellRow };
    enum BarRole { BarKey = Qt::UserRole, BarLabel, BarCount, BarPercent, BarColor };
    enum DayRole { DayLabel = Qt::UserRole, DayCount, DayFraction, DayIsToday };
    enum FolderRole { FolderId = Qt::UserRole, FolderName, FolderSubtitle };
    Q_ENUM(CellRole)
    Q_ENUM(BarRole)
    Q_ENUM(DayRole)
    Q_ENUM(FolderRole)

    explicit StatisticsPageController(QObject *parent = nullptr);

    QString title() const { return m_title; }
    QString selectedGroupId() const { return m_selected; }
    ListModel *groups() { return m_groups; }
    int streak() const { return m_streak; }
    QString reviewProgress() const { return m_reviewProgress; }
    int totalWords() const { return m_totalWords; }
    int totalSentences() const { return m_totalSentences; }
    QString wordMastery() const { return m_wordMastery; }
    QString sentenceMastery() const { return m_sentenceMastery; }
    int heatmapMonths() const { return m_months; }
    QString rangeText() const { return m_months == 12 ? QStringLiteral("全年") : QStringLiteral("3个月"); }
    int heatmapColumns() const { return m_columns; }
    ListModel *heatmapCells() { return &m_cells; }
    QString heatmapSummary() const { return m_heatmapSummary; }
    ListModel *wordBars() { return &m_wordBars; }
    ListModel *sentenceBars() { return &m_sentenceBars; }
    QString wordSummary() const { return m_wordSummary; }
    QString sentenceSummary() const { return m_sentenceSummary; }
    ListModel *forecast() { return &m_forecast; }
    QString forecastSummary() const { return m_forecastSummary; }
    ListModel *folders() { return &m_folders; }

    // Reads every number afresh (the page calls it whenever StatsProvider notifies).
    Q_INVOKABLE void refresh();
    // "" = all groups. Sets the screen's selection and the provider's filter.
    Q_INVOKABLE void selectGroup(const QString &groupId);
    Q_INVOKABLE void toggleRange();
    // The refresh button: the provider notifies, and every screen listening re-reads.
    Q_INVOKABLE void reload();
    // The files of a folder, each {name, text}: "句子: 3 | 复习: 5 | 掌握: 33%".
    Q_INVOKABLE QVariantList fileRows(const QString &folderId) const;

    // The heatmap's colour level 0-4 of a day's count, and the level's colour.
    static int heatLevel(int count);
    static QString heatColor(int level);
    // "2026-3-5: 12 次"
    static QString cellText(const QDate &day, int count);
    // A whole-number percentage of part in total ("0%" when the total is 0).
    static QString percent(int part, int total);

signals:
    void changed();

private:
    void readHeatmap(const std::map<QDate, int> &counts);
    void readBars(ListModel &model, QString &summary, const QString &title, const QVariantMap &distribution);
    void readForecast(const std::map<QDate, int> &counts);
    void readFolders();

    QString m_title;
    QString m_selected;
    ListModel *m_groups;
    int m_streak = 0, m_totalWords = 0, m_totalSentences = 0;
    QString m_reviewProgress, m_wordMastery, m_sentenceMastery;
    int m_months = 3, m_columns = 0;
    ListModel m_cells, m_wordBars, m_sentenceBars, m_forecast, m_folders;
    QString m_heatmapSummary, m_wordSummary, m_sentenceSummary, m_forecastSummary;
};

} // namespace quorvel
