/*
 * Declares the stored record for one audio file: plain fields, a factory that fills updatedAt with
 * the current time when none is given, and visitFields, which hands each field with its fixed
 * number and name to the visitor the record codec passes in, so the codec's visitors walk one
 * numbered list.
 */
#pragma once

#include "models/storage_type.h"
#include "store/record_codec.h"

namespace quorvel {

// An audio file of a folder. Box "audio_files", key `id`.
class AudioFile : public store::StoredObject {
public:
    static constexpr quint8 kTypeId = 1;
    static constexpr const char *kTypeName = "AudioFile";
    // Equals the highest number passed in visitFields (sortOrder, 11).
    static constexpr int kMaxFieldNumber = 11;

    QString id;
    QString folderId;
    QString filePath;       // "" when the file is not on this machine
    QString fileName;
    // Whole seconds, unlike PlaybackState, which keeps milliseconds; 90 s is stored here as 90.
    qint64 duration = 0;    // whole seconds, 0 when unknown
    QDateTime createdAt;
    bool isProcessed = false;
    StorageType storageType = StorageType::external;
    QDateTime updatedAt;
    bool isDeleted = false;
    std::optional<QString> objectKey;
    qint64 sortOrder = 0;

    // Only updatedAt is replaced by the current time when invalid; createdAt is kept as passed,
    // even when invalid.
    static std::shared_ptr<AudioFile> create(QString id, QString folderId, QString filePath, QString fileName,
                                             qint64 duration, QDateTime createdAt, qint64 sortOrder,
                                             bool isProcessed = false, StorageType storageType = StorageType::external,
                                             QDateTime updatedAt = {}, bool isDeleted = false,
                                             std::optional<QString> objectKey = std::nullopt);

    template <class V> void visitFields(V &v) {
        v.field(0, "id", id);
        v.field(1, "folderId", folderId);
        v.field(2, "filePath", filePath);
        v.field(3, "fileName", fileName);
        v.field(4, "duration", duration);
        v.field(5, "createdAt", createdAt);
        v.field(6, "isProcessed", isProcessed);
        v.field(7, "storageType", storageType);
        // Only updatedAt carries WhenAbsent::Now, the rule the codec applies when a stored record
        // lacks this field; createdAt has none.
        v.field(8, "updatedAt", updatedAt, store::WhenAbsent::Now);
        v.field(9, "isDeleted", isDeleted);
        v.field(10, "objectKey", objectKey);
        v.field(11, "sortOrder", sortOrder);
    }
};

} // namespace quorvel
