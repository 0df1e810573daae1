/*
 * Prints the statistics screen's figures for a data directory as one indented JSON object. It
 * opens every known box in read-only mode and gives the storage service to StatsProvider, together
 * with the chosen group and heatmap range. It then gathers the overview, the memory distribution,
 * the review forecast and the heatmap.
 */
#include "commands.h"

#include "models/records.h"
#include "providers/stats_provider.h"
#include "services/storage/storage_service.h"
#include "services/storage/store_lifecycle_service.h"
#include "store/box_store.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

using namespace quorvel;

namespace {
// Turns a day-to-count map into an object keyed by ISO date, so each key looks like "YYYY-MM-DD".
QJsonObject dayCounts(const DayCounts &counts) {
    QJsonObject o;
    for (const auto &[day, n] : counts) o.insert(day.toString(Qt::ISODate), n);
    return o;
}
} // namespace

int runStatsCommand(const QStringList &args) {
    // DIR [--group ID] [--year]: the filter and the heatmap range of the statistics screen.
    QString dir;
    std::optional<QString> group;
    bool year = false;
    bool usable = true;
    // A --group with no value after it, a second bare argument, or any other "--" word sets usable
    // to false and leads to the usage text. A repeated --group keeps the last value given.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--group") && i + 1 < args.size()) group = args[++i];
        else if (args[i] == QLatin1String("--year")) year = true;
        else if (dir.isEmpty() && !args[i].startsWith(QLatin1String("--"))) dir = args[i];
        else usable = false;
    }
    if (!usable || dir.isEmpty()) {
        QTextStream(stderr) << "Usage: quorvel-cli stats DIR [--group ID] [--year]\n";
        return 2;
    }
    if (!QFileInfo(dir).isDir()) {
        QTextStream(stderr) << "No such data directory: " << dir << '\n';
        return 1;
    }
    // Read-only: no migrations, no repairs, no lock files; works beside a running app.
    store::BoxStore boxes;
    // Read-only mode is set before the directory is chosen and the boxes are opened.
    boxes.setReadOnly(true);
    StorageService storage(boxes);
    try {
        boxes.setStorageDirectory(dir);
        registerRecordCodecs(boxes);
        // Each box listed by StoreLifecycleService is opened with its own type. Startup::run is
        // not used here.
        for (const auto &b : StoreLifecycleService::boxes()) boxes.openBox(QString::fromLatin1(b.name), b.type);
        storage.init();
    } catch (const store::StoreError &e) {
        QTextStream(stderr) << e.message() << '\n';
        return 1;
    }
    StatsProvider stats(storage);
    stats.setGroupId(group);
    // Toggling once moves the heatmap from its default range to the year range that --year asks
    // for.
    if (year) stats.toggleHeatmapRange();
    const QVariantMap memory = stats.getMemoryDistribution();
    const QJsonObject out{{QStringLiteral("overview"), QJsonObject::fromVariantMap(stats.getTodayOverview())},
                          {QStringLiteral("memory"), QJsonObject::fromVariantMap(memory)},
                          {QStringLiteral("forecast"), dayCounts(stats.getReviewPrediction())},
                          {QStringLiteral("heatmap"), dayCounts(stats.getHeatmapData())}};
    QTextStream(stdout) << QJsonDocument(out).toJson(QJsonDocument::Indented);
    return 0;
}
