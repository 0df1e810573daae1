/*
 * Declares the record of where listening stopped in a folder, with a factory that stamps updatedAt
 * when none is given and visitFields listing its six numbered fields.
 */
#pragma once

#include "store/record_codec.h"

namespace quorvel {

// Where listening in a folder last stopped. Box "playback_states", key `folderId`.
class PlaybackState : public store::StoredObject {
public:
    static constexpr quint8 kTypeId = 11;
    static constexpr const char *kTypeName = "PlaybackState";
    static constexpr int kMaxFieldNumber = 5;

    QString folderId;
    QString audioFileId;   // "" = none
    QString fileName;
    // Milliseconds, unlike AudioFile::duration in whole seconds: 90 s is 90000 here and 90 there.
    qint64 positionMs = 0;
    qint64 durationMs = 0;
    QDateTime updatedAt;

    static std::shared_ptr<PlaybackState> create(QString folderId, QString audioFileId, QString fileName,
                                                 qint64 positionMs, qint64 durationMs, QDateTime updatedAt = {});

    // folderId is field 0, the same place id holds in the other records.
    template <class V> void visitFields(V &v) {
        v.field(0, "folderId", folderId);
        v.field(1, "audioFileId", audioFileId);
        v.field(2, "fileName", fileName);
        v.field(3, "positionMs", positionMs);
        v.field(4, "durationMs", durationMs);
        v.field(5, "updatedAt", updatedAt, store::WhenAbsent::Now);
    }
};

} // namespace quorvel
