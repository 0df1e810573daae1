/*
 * Builds the group list model and its rows. Each group gets word and sentence counts from
 * StatisticsQueries, a default flag and a marked flag; the whole row set replaces the model at
 * once.
 */
#include "pages/review_groups.h"

#include "services/statistics/statistics_queries.h"
#include "services/storage/storage_service.h"

namespace quorvel::reviewgroups {

ListModel *makeModel(QObject *parent) {
    return new ListModel({{GroupId, "groupId"}, {Name, "name"}, {Subtitle, "subtitle"}, {IsDefault, "isDefault"}, {Marked, "marked"}},
                         parent);
}

void fill(ListModel &model, const StorageService &storage, const QString &markedId) {
    const StatisticsQueries queries(storage);
    std::vector<ListModel::Row> rows;
    for (const auto &group : storage.getAllGroups()) {
        const QVariantMap counts = queries.getGroupStats(group->id);
        // Values follow the role order given in makeModel; a missing count key reads as 0.
        rows.push_back({group->id, group->name,
                        QStringLiteral("单词: %1 | 句子: %2").arg(counts.value(QStringLiteral("words")).toInt())
                            .arg(counts.value(QStringLiteral("sentences")).toInt()),
                        group->id == QLatin1String("default"), group->id == markedId});
    }
    model.reset(std::move(rows));
}

QString displayName(const StorageService &storage, const QString &groupId, const QString &fallback) {
    const auto group = storage.getGroup(groupId);
    // Gives the fallback both for an unknown id and for a group marked deleted.
    return group && !group->isDeleted ? group->name : fallback;
}

} // namespace quorvel::reviewgroups
