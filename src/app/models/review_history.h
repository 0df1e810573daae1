/*
 * Declares the stored record of one review answer: which item was graded, the grade as its name
 * text, and the interval and ease factor before and after, with a factory that fills reviewedAt
 * when invalid and always stamps updatedAt with the current time.
 */
#pragma once

#include "store/record_codec.h"

namespace quorvel {

// One review answer. Box "review_history", key "sh_"/"wh_" + ms + "_" + item id.
class ReviewHistory : public store::StoredObject {
public:
    static constexpr quint8 kTypeId = 6;
    static constexpr const char *kTypeName = "ReviewHistory";
    // Equals the highest number passed in visitFields (groupId, 11).
    static constexpr int kMaxFieldNumber = 11;

    QString id;
    QString itemType;   // "sentence" or "word"
    QString itemId;
    // Holds the output of reviewRatingName, so reviewRatingFromName can turn it back into a
    // ReviewRating; any other text gives nothing there.
    QString rating;     // "again", "hard", "good", "easy"
    QDateTime reviewedAt;
    qint64 intervalBefore = 0;
    qint64 intervalAfter = 0;
    double easeFactorBefore = 0;
    double easeFactorAfter = 0;
    QDateTime updatedAt;
    bool isDeleted = false;
    QString groupId;

    // isDeleted is not a parameter and starts false.
    static std::shared_ptr<ReviewHistory> create(QString id, QString itemType, QString itemId, QString rating,
                                                 QDateTime reviewedAt, qint64 intervalBefore, qint64 intervalAfter,
                                                 double easeFactorBefore, double easeFactorAfter, QString groupId);

    template <class V> void visitFields(V &v) {
        v.field(0, "id", id);
        v.field(1, "itemType", itemType);
        v.field(2, "itemId", itemId);
        v.field(3, "rating", rating);
        v.field(4, "reviewedAt", reviewedAt);
        v.field(5, "intervalBefore", intervalBefore);
        v.field(6, "intervalAfter", intervalAfter);
        v.field(7, "easeFactorBefore", easeFactorBefore);
        v.field(8, "easeFactorAfter", easeFactorAfter);
        v.field(9, "updatedAt", updatedAt, store::WhenAbsent::Now);
        v.field(10, "isDeleted", isDeleted);
        v.field(11, "groupId", groupId);
    }
};

} // namespace quorvel
