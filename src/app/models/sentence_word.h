#pragma once

#include "store/record_codec.h"

namespace quorvel {

// Links a word of the word book to a sentence it was taken from. Box "sentence_words",
// key sentenceId + "_" + word; links are never deleted logically.
class SentenceWord : public store::StoredObject {
public:
    static constexpr quint8 kTypeId = 4;
    static constexpr const char *kTypeName = "SentenceWord";
    static constexpr int kMaxFieldNumber = 2;

    QString sentenceId;
    QString word;
    QDateTime addedAt;

    static std::shared_ptr<SentenceWord> create(QString sentenceId, QString word, QDateTime addedAt = {});
    static QString keyFor(const QString &sentenceId, const QString &word) { return sentenceId + QLatin1Char('_') + word; }
    QString boxKey() const { return keyFor(sentenceId, word); }

    template <class V> void visitFields(V &v) {
        v.field(0, "sentenceId", sentenceId);
        v.field(1, "word", word);
        v.field(2, "addedAt", addedAt);
    }
};

} // namespace quorvel
