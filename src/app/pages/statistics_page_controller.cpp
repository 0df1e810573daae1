/*
 * Turns the numbers StatsProvider reports into rows for the statistics page's list models and into
 * one-line summaries. refresh is the single entry point: it reads the provider's group filter,
 * overview, heatmap counts, memory distribution, forecast and folder stats, rebuilds each model
 * with reset, then emits changed once. selectGroup, toggleRange and reload only change or poke the
 * provider; the new values arrive when the page calls refresh after the provider notifies. The
 * static helpers fix the heatmap levels, colours, cell tips and percentages on their own.
 */
#include "pages/statistics_page_controller.h"

#include "pages/review_groups.h"
#include "providers/folder_provider.h"
#include "providers/stats_provider.h"
#include "services/storage/storage_service.h"
#include "utils/app_date_utils.h"

#include <algorithm>

namespace quorvel {

namespace {

// One memory-state bar: the distribution key it reads, its label and its colour.
struct BarSpec {
    const char *key;
    const char *label;
    const char *color;
};
// This order is the order of the bars and of the parts in the summary; only these four keys count
// toward the total.
const BarSpec kBars[] = {{"new", "新", "#9E9E9E"}, {"learning", "学习中", "#FF9800"}, {"young", "年轻", "#2196F3"}, {"mature", "成熟", "#4CAF50"}};

// Month and day are not zero-padded: 5 March 2026 gives "2026-3-5".
QString dayText(const QDate &day) { return QStringLiteral("%1-%2-%3").arg(day.year()).arg(day.month()).arg(day.day()); }

} // namespace

// Each model maps its role numbers to the names QML reads; both bar models use the same BarRole
// names.
StatisticsPageController::StatisticsPageController(QObject *parent)
    : ScreenController(parent),
      m_groups(reviewgroups::makeModel(this)),
      m_cells({{CellDate, "date"}, {CellCount, "count"}, {CellLevel, "level"}, {CellColor, "cellColor"}, {CellTip, "tip"},
               {CellColumn, "column"}, {CellRow, "row"}},
              this),
      m_wordBars({{BarKey, "key"}, {BarLabel, "label"}, {BarCount, "count"}, {BarPercent, "percent"}, {BarColor, "barColor"}}, this),
      m_sentenceBars({{BarKey, "key"}, {BarLabel, "label"}, {BarCount, "count"}, {BarPercent, "percent"}, {BarColor, "barColor"}}, this),
      m_forecast({{DayLabel, "label"}, {DayCount, "count"}, {DayFraction, "fraction"}, {DayIsToday, "isToday"}}, this),
      m_folders({{FolderId, "folderId"}, {FolderName, "name"}, {FolderSubtitle, "subtitle"}}, this) {}

// Buckets by upper bound: 0 or less gives 0, 1-5 gives 1, 6-10 gives 2, 11-20 gives 3, above 20
// gives 4; 12 reviews give level 3.
int StatisticsPageController::heatLevel(int count) {
    if (count <= 0) return 0;
    if (count <= 5) return 1;
    if (count <= 10) return 2;
    if (count <= 20) return 3;
    return 4;
}

// The clamp keeps any level inside the five colours: -1 gets the level-0 colour, 7 the level-4
// one.
QString StatisticsPageController::heatColor(int level) {
    static const char *colors[] = {"#EBEDF0", "#9BE9A8", "#40C463", "#30A14E", "#216E39"};
    return QLatin1String(colors[std::clamp(level, 0, 4)]);
}

QString StatisticsPageController::cellText(const QDate &day, int count) {
    return dayText(day) + QStringLiteral(": %1 次").arg(count);
}

// Rounds to the nearest whole percent: 1 of 3 gives 33%, 2 of 3 gives 67%.
QString StatisticsPageController::percent(int part, int total) {
    return QStringLiteral("%1%").arg(total > 0 ? qRound(part * 100.0 / total) : 0);
}

void StatisticsPageController::refresh() {
    const ScreenContext &c = context();
    // Without storage or the stats provider nothing is read and changed is not emitted, so the
    // page keeps its last values.
    if (!c.storage || !c.stats) return;
    StatsProvider &stats = *c.stats;
    // The screen's selection follows the provider's filter, which outlives the screen.
    m_selected = stats.groupIdText();
    // An empty filter is titled as all groups; otherwise the group's display name is looked up,
    // with the all-groups label passed as its fallback.
    m_title = QStringLiteral("统计 · ") +
              (m_selected.isEmpty() ? QStringLiteral("全部") : reviewgroups::displayName(*c.storage, m_selected, QStringLiteral("全部")));
    reviewgroups::fill(*m_groups, *c.storage, m_selected);

    const QVariantMap o = stats.getTodayOverview();
    m_streak = o.value(QStringLiteral("streak")).toInt();
    // Today's review count over the due count, e.g. "12 / 30".
    m_reviewProgress = QStringLiteral("%1 / %2").arg(o.value(QStringLiteral("todayReviewCount")).toInt()).arg(o.value(QStringLiteral("dueCount")).toInt());
    m_totalWords = o.value(QStringLiteral("totalWords")).toInt();
    m_totalSentences = o.value(QStringLiteral("totalSentences")).toInt();
    // The mature rates are fractions: 0.456 becomes "46%".
    m_wordMastery = QStringLiteral("%1%").arg(qRound(o.value(QStringLiteral("wordMatureRate")).toDouble() * 100));
    m_sentenceMastery = QStringLiteral("%1%").arg(qRound(o.value(QStringLiteral("sentenceMatureRate")).toDouble() * 100));

    // The heatmap spans 12 or 3 months of 30 days each, i.e. 360 or 90 cells.
    m_months = stats.fullYear() ? 12 : 3;
    readHeatmap(stats.getHeatmapData());
    const QVariantMap memory = stats.getMemoryDistribution();
    readBars(m_wordBars, m_wordSummary, QStringLiteral("单词"), memory.value(QStringLiteral("word")).toMap());
    readBars(m_sentenceBars, m_sentenceSummary, QStringLiteral("句子"), memory.value(QStringLiteral("sentence")).toMap());
    readForecast(stats.getReviewPrediction());
    readFolders();
    emit changed();
}

void StatisticsPageController::readHeatmap(const std::map<QDate, int> &counts) {
    // months x 30 days ending today, cut into columns that start on Sundays; each column's
    // cells are stacked from the top.
    const int days = m_months * 30;
    const QDate today = AppDateUtils::localNow().date();
    std::vector<ListModel::Row> rows;
    rows.reserve(size_t(days));
    int column = 0, row = 0, total = 0, activeDays = 0, best = 0;
    QDate bestDay;
    for (int i = 0; i < days; ++i) {
        // i counts forward from the oldest day; the last cell, i = days - 1, is today.
        const QDate day = today.addDays(i - (days - 1));
        // A Sunday opens a new column except at the first cell, so the first column may be short:
        // starting on a Wednesday it holds Wednesday to Saturday in rows 0-3.
        if (i > 0 && day.dayOfWeek() == Qt::Sunday) {
            ++column;
            row = 0;
        }
        const auto found = counts.find(day);
        // Days missing from the map count as 0.
        const int count = found == counts.end() ? 0 : found->second;
        const int level = heatLevel(count);
        // Values in CellRole order: date, count, level, colour, tip, column, row.
        rows.push_back({day, count, level, heatColor(level), cellText(day, count), column, row});
        ++row;
        total += count;
        activeDays += count > 0;
        // Strictly greater keeps the earliest of equally busy days.
        if (count > best) {
            best = count;
            bestDay = day;
        }
    }
    // column is the last index used, so the count is one more.
    m_columns = column + 1;
    m_cells.reset(std::move(rows));
    const QString range = m_months == 12 ? QStringLiteral("近一年") : QStringLiteral("近3个月");
    // bestDay is only formatted when total is above 0, by which point some day has set it.
    m_heatmapSummary = total == 0 ? range + QStringLiteral("没有复习记录")
                                  : range + QStringLiteral("共复习 %1 次，%2 天有复习，最多的一天是 %3（%4 次）")
                                                .arg(total).arg(activeDays).arg(dayText(bestDay)).arg(best);
}

void StatisticsPageController::readBars(ListModel &model, QString &summary, const QString &title, const QVariantMap &distribution) {
    // The total is summed first because each bar's percent needs it.
    int total = 0;
    for (const BarSpec &bar : kBars) total += distribution.value(QLatin1String(bar.key)).toInt();
    std::vector<ListModel::Row> rows;
    QStringList parts;
    for (const BarSpec &bar : kBars) {
        const int count = distribution.value(QLatin1String(bar.key)).toInt();
        const QString label = QString::fromUtf8(bar.label);
        // Values in BarRole order.
        rows.push_back({QString::fromLatin1(bar.key), label, count, percent(count, total), QString::fromLatin1(bar.color)});
        parts << label + QStringLiteral(" %1").arg(count);
    }
    model.reset(std::move(rows));
    // With new 2, learning 3, young 0 and mature 5 this reads a total of 10 and 50% mature.
    summary = total == 0 ? title + QStringLiteral("：暂无记录")
                         : title + QStringLiteral("共 %1 个：%2；已掌握（成熟）%3")
                                       .arg(total).arg(parts.join(QStringLiteral("，")), percent(distribution.value(QStringLiteral("mature")).toInt(), total));
}

// Two passes over the map, which runs in date order: the first finds the largest count the bar
// fractions are scaled to and the total, the second builds the rows.
void StatisticsPageController::readForecast(const std::map<QDate, int> &counts) {
    int largest = 0, total = 0;
    for (const auto &[day, count] : counts) {
        largest = std::max(largest, count);
        total += count;
    }
    std::vector<ListModel::Row> rows;
    QString busiest;
    int busiestCount = 0;
    for (const auto &[day, count] : counts) {
        const QDateTime midnight = AppDateUtils::localMidnight(day);
        const QString label = AppDateUtils::formatDayLabel(midnight);
        // Even an empty day shows a sliver, so the track never looks missing.
        const double fraction = std::clamp(largest > 0 ? double(count) / largest : 0.0, 0.05, 1.0);
        rows.push_back({label, count, fraction, AppDateUtils::isToday(midnight)});
        // As with the heatmap, ties keep the earliest day.
        if (count > busiestCount) {
            busiestCount = count;
            busiest = label;
        }
    }
    m_forecast.reset(std::move(rows));
    m_forecastSummary = total == 0 ? QStringLiteral("未来7天没有待复习的内容")
                                   : QStringLiteral("未来7天共 %1 次复习，最多的是%2（%3 次）").arg(total).arg(busiest).arg(busiestCount);
}

void StatisticsPageController::readFolders() {
    const ScreenContext &c = context();
    std::vector<ListModel::Row> rows;
    // Without the folder or stats provider the model is reset to empty rather than left with old
    // rows.
    if (c.folders && c.stats) {
        for (const auto &folder : c.folders->folders()) {
            const QVariantMap s = c.stats->getFolderStats(folder->id);
            rows.push_back({folder->id, folder->name,
                            QStringLiteral("%1 个音频 | 句子: %2 | 复习: %3")
                                .arg(s.value(QStringLiteral("audioCount")).toInt())
                                .arg(s.value(QStringLiteral("totalSentences")).toInt())
                                .arg(s.value(QStringLiteral("reviewCount")).toInt())});
        }
    }
    m_folders.reset(std::move(rows));
}

// Built on demand for one folder rather than kept as a model; the mastery rate is a fraction
// scaled to a whole percent, and the list is empty when there is no stats provider.
QVariantList StatisticsPageController::fileRows(const QString &folderId) const {
    QVariantList out;
    StatsProvider *stats = context().stats;
    if (!stats) return out;
    for (const QVariant &v : stats->getAudioFileStatsList(folderId)) {
        const QVariantMap m = v.toMap();
        out.append(QVariantMap{{QStringLiteral("name"), m.value(QStringLiteral("fileName")).toString()},
                               {QStringLiteral("text"), QStringLiteral("句子: %1 | 复习: %2 | 掌握: %3%")
                                                            .arg(m.value(QStringLiteral("sentenceCount")).toInt())
                                                            .arg(m.value(QStringLiteral("reviewCount")).toInt())
                                                            .arg(qRound(m.value(QStringLiteral("masteryRate")).toDouble() * 100))}});
    }
    return out;
}

// Only the provider's filter is written; m_selected changes in the next refresh, which reads it
// back. Choosing the group already set writes nothing.
void StatisticsPageController::selectGroup(const QString &groupId) {
    StatsProvider *stats = context().stats;
    if (!stats) return;
    if (stats->groupIdText() == groupId) return;
    stats->setGroupIdText(groupId);   // notifies: the page re-reads
}

void StatisticsPageController::toggleRange() {
    // The provider switches the range; the next refresh reads it through fullYear and rebuilds the
    // heatmap.
    if (StatsProvider *stats = context().stats) stats->toggleHeatmapRange();
}

void StatisticsPageController::reload() {
    if (StatsProvider *stats = context().stats) stats->refresh();
}

} // namespace quorvel
