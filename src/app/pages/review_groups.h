#pragma once

#include "pages/list_model.h"

#include <QString>

namespace quorvel {

class StorageService;

// The rows of the two group sheets (choosing the review group, filtering the statistics):
// every group that is not deleted, oldest first, with its word and sentence counts.
namespace reviewgroups {

enum Role {
    GroupId = Qt::UserRole,
    Name,
    Subtitle,    // "单词: 3 | 句子: 5"
    IsDefault,   // the group "default": a filled folder icon
    Marked,      // the current group (manager) or the selected filter (selector)
};

ListModel *makeModel(QObject *parent);
// Fills `model`; the row of `markedId` (if any) is marked.
void fill(ListModel &model, const StorageService &storage, const QString &markedId);
// The group's name; `fallback` when no live group has that id.
QString displayName(const StorageService &storage, const QString &groupId, const QString &fallback);

} // namespace reviewgroups
} // namespace quorvel
