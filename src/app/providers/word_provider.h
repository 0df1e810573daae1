#pragma once

#include "models/review_rating.h"
#include "models/word.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QPointer>

#include <vector>

namespace quorvel {

class StorageService;
class DictionaryLookup;

// The word book: adds words taken from sentences (with their dictionary meaning), fills
// in missing meanings and stores graded word reviews. Emits changed() after each change.
class WordProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root owns the state holders")
    Q_PROPERTY(int dueCount READ dueCount NOTIFY changed)
    Q_PROPERTY(int wordCount READ wordCount NOTIFY changed)
public:
    WordProvider(StorageService &storage, DictionaryLookup *dictionary, QObject *parent = nullptr);

    // `word` arrives lower-cased. Returns the record now stored under the final key.
    QCoro::Task<std::shared_ptr<Word>> addWordFromSentence(QString groupId, QString sentenceId, QString word,
                                                          bool skipMeaning = false);
    // Never fails; makes no request when the stored meaning is already a dictionary entry.
    QCoro::Task<void> ensureWordMeaning(QString word);
    // Saves before returning, so a caller holding the record sees the new schedule.
    void updateWordReview(const QString &word, ReviewRating rating);

    std::vector<std::shared_ptr<Word>> dueWords() const;
    std::vector<std::shared_ptr<Word>> allWords() const;
    int dueCount() const { return int(dueWords().size()); }
    int wordCount() const { return int(allWords().size()); }

    // A meaning is present when it is one JSON value; plain text, blanks, broken JSON or
    // several values ("1, 2") are missing.
    static bool hasMeaning(const std::optional<QString> &meaning);

signals:
    void changed();

private:
    void prefetchAudio(const QString &headword);

    StorageService &m_storage;
    DictionaryLookup *m_dictionary;
};

// Holders the screens listen to; they carry no state of their own.
class ReviewProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root owns the state holders")
public:
    using QObject::QObject;
signals:
    void changed();
};

class SentenceProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root owns the state holders")
public:
    using QObject::QObject;
signals:
    void changed();
};

} // namespace quorvel
