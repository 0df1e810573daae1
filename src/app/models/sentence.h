/*
 * Declares the stored sentence record, which carries both its timed text and its review state
 * (pool flag, interval, ease factor, next review and group), with a factory that sets only the
 * text and timing, leaving the review fields at their defaults.
 */
#pragma once

#include "store/record_codec.h"

namespace quorvel {

// A timed bilingual sentence of an audio file. Box "sentences", key `id`.
class Sentence : public store::StoredObject {
public:
    static constexpr quint8 kTypeId = 2;
    static constexpr const char *kTypeName = "Sentence";
    static constexpr int kMaxFieldNumber = 12;

    QString id;
    QString audioFileId;
    // Milliseconds held as a double: 1.5 s is 1500.0.
    double startTime = 0;   // milliseconds
    double endTime = 0;     // milliseconds
    QString englishText;
    QString chineseText;    // "" when there is none
    bool inReviewPool = false;
    qint64 interval = 1;
    double easeFactor = 2.5;
    QDateTime nextReview;   // invalid = never scheduled
    QDateTime updatedAt;
    bool isDeleted = false;
    // Same text as Group::kDefaultId, so a new sentence belongs to the default group.
    QString groupId = QStringLiteral("default");

    static std::shared_ptr<Sentence> create(QString id, QString audioFileId, double startTime, double endTime,
                                            QString englishText, QString chineseText);

    template <class V> void visitFields(V &v) {
        v.field(0, "id", id);
        v.field(1, "audioFileId", audioFileId);
        v.field(2, "startTime", startTime);
        v.field(3, "endTime", endTime);
        v.field(4, "englishText", englishText);
        v.field(5, "chineseText", chineseText);
        v.field(6, "inReviewPool", inReviewPool);
        v.field(7, "interval", interval);
        v.field(8, "easeFactor", easeFactor);
        // nextReview takes WhenAbsent::Null and updatedAt WhenAbsent::Now, so a record lacking
        // them is read differently for each.
        v.field(9, "nextReview", nextReview, store::WhenAbsent::Null);
        v.field(10, "updatedAt", updatedAt, store::WhenAbsent::Now);
        v.field(11, "isDeleted", isDeleted);
        v.field(12, "groupId", groupId);
    }
};

} // namespace quorvel
