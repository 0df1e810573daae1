#pragma once

#include "store/record_codec.h"

namespace quorvel {

// A word of the word book. Box "words", keyed by the word text itself.
class Word : public store::StoredObject {
public:
    static constexpr quint8 kTypeId = 3;
    static constexpr const char *kTypeName = "Word";
    static constexpr int kMaxFieldNumber = 7;

    QString word;
    std::optional<QString> meaning;   // dictionary entry as JSON text
    QDateTime nextReview;
    qint64 interval = 0;              // 0 = never reviewed
    double easeFactor = 2.5;
    QDateTime updatedAt;
    bool isDeleted = false;
    QString groupId;

    // A new word: due now, interval 0, ease 2.5.
    static std::shared_ptr<Word> create(QString word, QString groupId, std::optional<QString> meaning = std::nullopt);

    QString toString() const;   // "Word(word: w, interval: i, ease: e)"

    template <class V> void visitFields(V &v) {
        v.field(0, "word", word);
        v.field(1, "meaning", meaning);
        v.field(2, "nextReview", nextReview);
        v.field(3, "interval", interval);
        v.field(4, "easeFactor", easeFactor);
        v.field(5, "updatedAt", updatedAt, store::WhenAbsent::Now);
        v.field(6, "isDeleted", isDeleted);
        v.field(7, "groupId", groupId);
    }
};

} // namespace quorvel
