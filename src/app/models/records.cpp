/*
 * Holds the record factories, the rating and storage-type name helpers, and the registration of
 * the codecs with a BoxStore. Each factory moves its arguments into a fresh shared record and
 * fills chosen timestamps from AppDateUtils::now() through orNow, each record deciding which
 * timestamps get that treatment. registerRecordCodecs hands the store one codec per record type
 * plus an enum codec for StorageType.
 */
#include "models/records.h"

#include "store/box_store.h"
#include "utils/app_date_utils.h"

namespace quorvel {

namespace {
// An invalid time, such as a defaulted QDateTime{}, becomes the current time; a valid one passes
// through unchanged.
QDateTime orNow(QDateTime t) { return t.isValid() ? t : AppDateUtils::now(); }
} // namespace

QString storageTypeName(StorageType t) { return QString::fromLatin1(store::EnumTraits<StorageType>::name(t)); }
// Prefixes the type name, so the text reads StorageType.<name>.
QString storageTypeText(StorageType t) { return QStringLiteral("StorageType.") + storageTypeName(t); }

QString reviewRatingName(ReviewRating r) {
    switch (r) {
    case ReviewRating::again: return QStringLiteral("again");
    case ReviewRating::hard: return QStringLiteral("hard");
    case ReviewRating::good: return QStringLiteral("good");
    case ReviewRating::easy: return QStringLiteral("easy");
    }
    // Reached only for a value outside the four enumerators, such as one cast from an out-of-range
    // int, and yields an empty name.
    return QString();
}
QString reviewRatingText(ReviewRating r) { return QStringLiteral("ReviewRating.") + reviewRatingName(r); }
// Matching is exact and case-sensitive: "good" gives good, while "Good" or "" give nothing.
std::optional<ReviewRating> reviewRatingFromName(const QString &name) {
    for (ReviewRating r : {ReviewRating::again, ReviewRating::hard, ReviewRating::good, ReviewRating::easy})
        if (reviewRatingName(r) == name) return r;
    return std::nullopt;
}

std::shared_ptr<Folder> Folder::create(QString id, QString name, QDateTime createdAt, qint64 sortOrder,
                                       QDateTime updatedAt, bool isDeleted) {
    auto f = std::make_shared<Folder>();
    f->id = std::move(id);
    f->name = std::move(name);
    // createdAt is not passed through orNow, so an invalid one stays invalid.
    f->createdAt = std::move(createdAt);
    f->sortOrder = sortOrder;
    // With the default {} argument, updatedAt becomes the moment of creation.
    f->updatedAt = orNow(std::move(updatedAt));
    f->isDeleted = isDeleted;
    return f;
}

std::shared_ptr<AudioFile> AudioFile::create(QString id, QString folderId, QString filePath, QString fileName,
                                             qint64 duration, QDateTime createdAt, qint64 sortOrder, bool isProcessed,
                                             StorageType storageType, QDateTime updatedAt, bool isDeleted,
                                             std::optional<QString> objectKey) {
    auto a = std::make_shared<AudioFile>();
    a->id = std::move(id);
    a->folderId = std::move(folderId);
    a->filePath = std::move(filePath);
    a->fileName = std::move(fileName);
    a->duration = duration;
    a->createdAt = std::move(createdAt);
    a->sortOrder = sortOrder;
    a->isProcessed = isProcessed;
    a->storageType = storageType;
    // Same rule as Folder: updatedAt is filled when invalid, createdAt is not.
    a->updatedAt = orNow(std::move(updatedAt));
    a->isDeleted = isDeleted;
    a->objectKey = std::move(objectKey);
    return a;
}

std::shared_ptr<Sentence> Sentence::create(QString id, QString audioFileId, double startTime, double endTime,
                                           QString englishText, QString chineseText) {
    auto s = std::make_shared<Sentence>();
    s->id = std::move(id);
    s->audioFileId = std::move(audioFileId);
    s->startTime = startTime;
    s->endTime = endTime;
    s->englishText = std::move(englishText);
    s->chineseText = std::move(chineseText);
    // updatedAt is always the current time, as there is no parameter for it; nextReview stays
    // invalid, inReviewPool false, interval 1 and easeFactor 2.5 from the field defaults.
    s->updatedAt = AppDateUtils::now();
    return s;
}

std::shared_ptr<Word> Word::create(QString word, QString groupId, std::optional<QString> meaning) {
    auto w = std::make_shared<Word>();
    w->word = std::move(word);
    w->groupId = std::move(groupId);
    w->meaning = std::move(meaning);
    w->nextReview = AppDateUtils::now();
    // Both times are the same instant, so a new word's nextReview equals its updatedAt.
    w->updatedAt = w->nextReview;
    return w;
}

QString Word::toString() const {
    return QStringLiteral("Word(word: %1, interval: %2, ease: %3)").arg(word).arg(interval).arg(easeFactor);
}

std::shared_ptr<SentenceWord> SentenceWord::create(QString sentenceId, QString word, QDateTime addedAt) {
    auto l = std::make_shared<SentenceWord>();
    l->sentenceId = std::move(sentenceId);
    l->word = std::move(word);
    // addedAt defaults to the moment the link is made.
    l->addedAt = orNow(std::move(addedAt));
    return l;
}

std::shared_ptr<ReviewHistory> ReviewHistory::create(QString id, QString itemType, QString itemId, QString rating,
                                                     QDateTime reviewedAt, qint64 intervalBefore, qint64 intervalAfter,
                                                     double easeFactorBefore, double easeFactorAfter, QString groupId) {
    auto h = std::make_shared<ReviewHistory>();
    h->id = std::move(id);
    h->itemType = std::move(itemType);
    h->itemId = std::move(itemId);
    h->rating = std::move(rating);
    // reviewedAt is kept when valid, but updatedAt below is always now, so a history built later
    // for an earlier review carries two different times.
    h->reviewedAt = orNow(std::move(reviewedAt));
    h->intervalBefore = intervalBefore;
    h->intervalAfter = intervalAfter;
    h->easeFactorBefore = easeFactorBefore;
    h->easeFactorAfter = easeFactorAfter;
    h->updatedAt = AppDateUtils::now();
    h->groupId = std::move(groupId);
    return h;
}

std::shared_ptr<Group> Group::create(QString id, QString name, QDateTime createdAt, QDateTime updatedAt,
                                     bool isDeleted, bool isDefault) {
    auto g = std::make_shared<Group>();
    g->id = std::move(id);
    g->name = std::move(name);
    // Both times go through orNow, so defaultGroup, which passes {} for each, gets the current
    // time in both.
    g->createdAt = orNow(std::move(createdAt));
    g->updatedAt = orNow(std::move(updatedAt));
    g->isDeleted = isDeleted;
    g->isDefault = isDefault;
    return g;
}

std::shared_ptr<Group> Group::defaultGroup() {
    return create(kDefaultId, QStringLiteral("默认分组"), {}, {}, false, true);
}

std::shared_ptr<PlaybackState> PlaybackState::create(QString folderId, QString audioFileId, QString fileName,
                                                     qint64 positionMs, qint64 durationMs, QDateTime updatedAt) {
    auto p = std::make_shared<PlaybackState>();
    p->folderId = std::move(folderId);
    p->audioFileId = std::move(audioFileId);
    p->fileName = std::move(fileName);
    p->positionMs = positionMs;
    p->durationMs = durationMs;
    p->updatedAt = orNow(std::move(updatedAt));
    return p;
}

// Each call passes a fresh codec. By kTypeId the order runs Folder 0, AudioFile 1, Sentence 2,
// Word, SentenceWord 4, AppSettings 10, ReviewHistory 6, StorageType, Group 8, PlaybackState 11,
// so it does not follow the type ids.
void registerRecordCodecs(store::BoxStore &s) {
    using namespace store;
    s.registerType(std::make_shared<RecordCodec<Folder>>());
    s.registerType(std::make_shared<RecordCodec<AudioFile>>());
    s.registerType(std::make_shared<RecordCodec<Sentence>>());
    s.registerType(std::make_shared<RecordCodec<Word>>());
    s.registerType(std::make_shared<RecordCodec<SentenceWord>>());
    s.registerType(std::make_shared<RecordCodec<AppSettings>>());
    s.registerType(std::make_shared<RecordCodec<ReviewHistory>>());
    s.registerType(std::make_shared<EnumCodec<StorageType>>());
    s.registerType(std::make_shared<RecordCodec<Group>>());
    s.registerType(std::make_shared<RecordCodec<PlaybackState>>());
}

} // namespace quorvel
