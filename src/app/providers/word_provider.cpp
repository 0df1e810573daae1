#include "providers/word_provider.h"

#include "services/cloud/dictionary_lookup.h"
#include "services/review/review_algorithm.h"
#include "services/storage/storage_service.h"
#include "utils/app_date_utils.h"
#include "utils/log.h"
#include "store/record_edit.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace quorvel {

WordProvider::WordProvider(StorageService &storage, DictionaryLookup *dictionary, QObject *parent)
    : QObject(parent), m_storage(storage), m_dictionary(dictionary) {}

bool WordProvider::hasMeaning(const std::optional<QString> &meaning) {
    if (!meaning || meaning->isEmpty()) return false;
    // Any one JSON value counts. QJsonDocument reads only objects and arrays, so the text
    // goes inside an array, which must then hold exactly one element: blanks alone give an
    // empty array and "1, 2" two elements, and neither text is JSON by itself.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + meaning->toUtf8() + QByteArray("]"), &error);
    return error.error == QJsonParseError::NoError && doc.array().size() == 1;
}

void WordProvider::prefetchAudio(const QString &headword) {
    // Started and not awaited: the file is usually cached before the user asks for it.
    if (m_dictionary) m_dictionary->getTtsAudio(headword);
}

QCoro::Task<std::shared_ptr<Word>> WordProvider::addWordFromSentence(QString groupId, QString sentenceId, QString word,
                                                                    bool skipMeaning) {
    QPointer<WordProvider> self(this);
    QString key = word;
    std::optional<QString> newMeaning;
    if (!skipMeaning && m_dictionary) {
        const std::optional<EcdictEntry> entry = co_await m_dictionary->queryWord(word);
        if (!self) co_return std::shared_ptr<Word>();
        if (entry) {
            key = entry->word;
            newMeaning = entry->toJsonText();
            prefetchAudio(entry->word);
        }
    }

    auto liveWord = [this](const QString &k) {
        auto w = m_storage.getWord(k);
        return w && !w->isDeleted ? w : nullptr;
    };
    std::shared_ptr<Word> record = liveWord(key);
    const bool existed = bool(record);
    if (!record && key != word) {
        // The dictionary knows the word under another headword: move the schedule there.
        if (auto old = liveWord(word)) {
            auto moved = std::make_shared<Word>();
            moved->word = key;
            moved->meaning = newMeaning;
            moved->nextReview = old->nextReview;
            moved->interval = old->interval;
            moved->easeFactor = old->easeFactor;
            moved->groupId = old->groupId;
            moved->updatedAt = AppDateUtils::now();
            m_storage.addWord(moved);
            m_storage.deleteWord(word);
            record = moved;
        }
    }
    if (!record) {
        record = ReviewAlgorithm::createNewWord(key, groupId);
        if (newMeaning) record->meaning = newMeaning;
        m_storage.addWord(record);
    } else if (existed && newMeaning && record->meaning != newMeaning && !hasMeaning(record->meaning)) {
        store::editRecord(record, [&](Word &w) {
            w.meaning = newMeaning;
            w.updatedAt = AppDateUtils::now();
        });
    }
    m_storage.addSentenceWord(SentenceWord::create(sentenceId, key, AppDateUtils::now()));
    emit changed();
    co_return record;
}

QCoro::Task<void> WordProvider::ensureWordMeaning(QString word) {
    QPointer<WordProvider> self(this);
    auto record = m_storage.getWord(word);
    if (!record || hasMeaning(record->meaning) || !m_dictionary) co_return;
    try {
        const std::optional<EcdictEntry> entry = co_await m_dictionary->queryWord(word);
        if (!entry) co_return;
        // The record may have left its box while the dictionary answered (a sync pull):
        // then there is nothing to fill in.
        if (record->isInBox()) {
            const QString meaning = entry->toJsonText();
            store::editRecord(record, [&](Word &w) {
                w.meaning = meaning;
                w.updatedAt = AppDateUtils::now();
            });
        }
        if (self) emit changed();
        prefetchAudio(entry->word);
    } catch (const std::exception &e) {
        qCDebug(lcLibrary).noquote() << "[WordProvider] ensureWordMeaning:" << e.what();
    }
}

void WordProvider::updateWordReview(const QString &word, ReviewRating rating) {
    auto record = m_storage.getWord(word);
    if (!record) return;
    store::editRecord(record, [&](Word &w) {
        ReviewAlgorithm::updateWordAfterReview(w, rating);
        w.updatedAt = AppDateUtils::now();
    });
    emit changed();
}

std::vector<std::shared_ptr<Word>> WordProvider::dueWords() const {
    return ReviewAlgorithm::getDueWords(m_storage.getAllWords());
}

std::vector<std::shared_ptr<Word>> WordProvider::allWords() const { return m_storage.getAllWords(); }

} // namespace quorvel
