/*
 * Declares the stored review-group record and its factories; create fills both timestamps with the
 * current time when they are invalid, and defaultGroup builds the group whose id is kDefaultId.
 */
#pragma once

#include "store/record_codec.h"

namespace quorvel {

// A review group. Box "groups", key `id` ("default" for the default group).
class Group : public store::StoredObject {
public:
    static constexpr quint8 kTypeId = 8;
    static constexpr const char *kTypeName = "Group";
    static constexpr int kMaxFieldNumber = 5;
    // Same text as Sentence's default groupId, so new sentences point at this group.
    static inline const QString kDefaultId = QStringLiteral("default");

    QString id;
    QString name;
    QDateTime createdAt;
    QDateTime updatedAt;
    bool isDeleted = false;
    bool isDefault = false;

    static std::shared_ptr<Group> create(QString id, QString name, QDateTime createdAt = {}, QDateTime updatedAt = {},
                                         bool isDeleted = false, bool isDefault = false);
    // id "default", name "默认分组", isDefault true.
    static std::shared_ptr<Group> defaultGroup();

    template <class V> void visitFields(V &v) {
        v.field(0, "id", id);
        v.field(1, "name", name);
        // Unlike Folder and AudioFile, both timestamps here carry WhenAbsent::Now.
        v.field(2, "createdAt", createdAt, store::WhenAbsent::Now);
        v.field(3, "updatedAt", updatedAt, store::WhenAbsent::Now);
        v.field(4, "isDeleted", isDeleted);
        v.field(5, "isDefault", isDefault);
    }
};

} // namespace quorvel
