/*
 * Declares the stored folder record: visitFields lists its six numbered fields for the record
 * codec, and create stamps updatedAt with the current time when none is given.
 */
#pragma once

#include "store/record_codec.h"

namespace quorvel {

// A folder of the library. Box "folders", key `id`.
class Folder : public store::StoredObject {
public:
    static constexpr quint8 kTypeId = 0;
    static constexpr const char *kTypeName = "Folder";
    // Equals the highest number passed in visitFields (isDeleted, 5).
    static constexpr int kMaxFieldNumber = 5;

    QString id;
    QString name;
    // Kept as given by create; unlike updatedAt it is never filled in.
    QDateTime createdAt;
    qint64 sortOrder = 0;
    QDateTime updatedAt;
    bool isDeleted = false;

    static std::shared_ptr<Folder> create(QString id, QString name, QDateTime createdAt, qint64 sortOrder,
                                          QDateTime updatedAt = {}, bool isDeleted = false);

    template <class V> void visitFields(V &v) {
        v.field(0, "id", id);
        v.field(1, "name", name);
        v.field(2, "createdAt", createdAt);
        v.field(3, "sortOrder", sortOrder);
        v.field(4, "updatedAt", updatedAt, store::WhenAbsent::Now);
        v.field(5, "isDeleted", isDeleted);
    }
};

} // namespace quorvel
