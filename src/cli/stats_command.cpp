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
QJsonObject dayCounts(const DayCounts &counts) {
    QJsonObject o;
    for (const auto &[day, n] : counts) o.insert(day.toString(Qt::ISODate), n);
    return o;
}
} // namespace

int runStatsCommand(const QStringList &args) {
    if (args.size() != 1) {
        QTextStream(stderr) << "Usage: quorvel-cli stats DIR\n";
        return 2;
    }
    const QString dir = args[0];
    if (!QFileInfo(dir).isDir()) {
        QTextStream(stderr) << "No such data directory: " << dir << '\n';
        return 1;
    }
    // Read-only: no migrations, no repairs, no lock files; works beside a running app.
    store::BoxStore boxes;
    boxes.setReadOnly(true);
    StorageService storage(boxes);
    try {
        boxes.setStorageDirectory(dir);
        registerRecordCodecs(boxes);
        for (const auto &b : StoreLifecycleService::boxes()) boxes.openBox(QString::fromLatin1(b.name), b.type);
        storage.init();
    } catch (const store::StoreError &e) {
        QTextStream(stderr) << e.message() << '\n';
        return 1;
    }
    StatsProvider stats(storage);
    const QVariantMap memory = stats.getMemoryDistribution();
    const QJsonObject out{{QStringLiteral("overview"), QJsonObject::fromVariantMap(stats.getTodayOverview())},
                          {QStringLiteral("memory"), QJsonObject::fromVariantMap(memory)},
                          {QStringLiteral("forecast"), dayCounts(stats.getReviewPrediction())},
                          {QStringLiteral("heatmap"), dayCounts(stats.getHeatmapData())}};
    QTextStream(stdout) << QJsonDocument(out).toJson(QJsonDocument::Indented);
    return 0;
}
