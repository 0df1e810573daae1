/*
 * Drives the review screen. A start view shows due counts for the current group; a word run or
 * sentence run then reveals each item, takes a 0–3 grade, saves it and logs it as review history.
 * Items graded "again" go to a retry list that becomes the next pass once the main list runs out.
 * Words are heard through dictionary speech audio, and sentences as clips of their audio file on
 * the shared player. Async steps hold guard() and test it after every await before touching
 * members.
 */
#include "pages/review_page_controller.h"

#include "models/ecdict_entry.h"
#include "pages/review_groups.h"
#include "providers/stats_provider.h"
#include "providers/word_provider.h"
#include "services/cloud/dictionary_lookup.h"
#include "services/playback/audio_service.h"
#include "services/playback/short_lived_players.h"
#include "services/review/review_algorithm.h"
#include "services/storage/storage_service.h"
#include "store/record_edit.h"
#include "utils/app_date_utils.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <algorithm>
#include <type_traits>
#include <utility>

namespace quorvel {

// QtInfoMsg is the default level, so the qCDebug lines here stay hidden unless the category is
// enabled.
Q_LOGGING_CATEGORY(lcReview, "quorvel.review", QtInfoMsg)

namespace {

// Turns the two characters backslash and n into a real line break, so "a\nb" as stored text shows
// on two lines.
QString lineBreaks(const QString &text) { return QString(text).replace(QStringLiteral("\\n"), QStringLiteral("\n")); }

// Gives nothing for a missing or empty meaning, and nothing for JSON that does not parse to an
// object.
std::optional<EcdictEntry> entryOf(const std::optional<QString> &meaning) {
    if (!meaning || meaning->isEmpty()) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(meaning->toUtf8());
    if (!doc.isObject()) return std::nullopt;
    return EcdictEntry::fromJson(doc.object());
}

} // namespace

// The related-sentence model's role names are the ones QML binds to; rows built in loadRelated
// list values in this role order.
ReviewPageController::ReviewPageController(QObject *parent)
    : ScreenController(parent),
      m_related({{RelatedId, "sentenceId"}, {RelatedEnglish, "english"}, {RelatedChinese, "chinese"}, {RelatedPlaying, "playing"}},
                this),
      m_groups(reviewgroups::makeModel(this)) {}

// The listener lives on this object, so it goes with it; a clip that plays plays to its end.
ReviewPageController::~ReviewPageController() = default;

// ---- Reading --------------------------------------------------------------------------

void ReviewPageController::refresh() {
    // Without storage nothing is read and no changed signal is sent.
    const ScreenContext &c = context();
    if (!c.storage) return;
    StorageService &storage = *c.storage;
    // With no saved group the id "default" is used.
    m_groupId = storage.getSettings()->currentGroupId.value_or(QStringLiteral("default"));
    m_groupName = reviewgroups::displayName(storage, m_groupId, QStringLiteral("默认分组"));
    m_streak = 0;
    if (c.stats) {
        try {
            // A failing statistics call is only logged, and the streak stays 0.
            m_streak = c.stats->getTodayOverview().value(QStringLiteral("streak")).toInt();
        } catch (const std::exception &e) {
            qCDebug(lcReview).noquote() << "[ReviewPage] streak:" << e.what();
        }
    }
    m_dueWords = 0;
    // Counts only the due words in the current group; each match adds 1.
    if (c.words)
        for (const auto &w : c.words->dueWords()) m_dueWords += w->groupId == m_groupId;
    m_dueSentences = int(storage.getDueSentences(m_groupId).size());
    // The current group's row is the marked one.
    reviewgroups::fill(*m_groups, storage, m_groupId);
    emit changed();
}

// Returns the item at the run's index. When the index is past the end and retry items exist, they
// become the list and the index goes back to 0. For example, with 5 words and 2 graded "again",
// the sixth call yields the first of those 2. Because this swaps state, every const getter below
// reaches it through const_cast.
template <class T>
std::shared_ptr<T> ReviewPageController::current(std::vector<std::shared_ptr<T>> &list, std::vector<std::shared_ptr<T>> &retry) {
    int &index = std::is_same_v<T, Word> ? m_wordIndex : m_sentenceIndex;
    if (index >= 0 && index < int(list.size())) return list[size_t(index)];
    if (!retry.empty()) {
        // The pass is through: the items graded "again" make the next one.
        list = std::exchange(retry, {});
        index = 0;
        return list.front();
    }
    return nullptr;
}

std::shared_ptr<Word> ReviewPageController::currentWordRecord() {
    // Outside a word run this returns null and leaves the indices alone.
    return m_mode == WordRun ? current(m_words, m_wordRetry) : nullptr;
}

std::shared_ptr<Sentence> ReviewPageController::currentSentenceRecord() {
    return m_mode == SentenceRun ? current(m_sentences, m_sentenceRetry) : nullptr;
}

// A run is complete only when both the list and the retry list are used up. Asking can itself
// start the retry pass. The start view is never complete.
bool ReviewPageController::complete() const {
    auto *self = const_cast<ReviewPageController *>(this);
    if (m_mode == WordRun) return !self->currentWordRecord();
    if (m_mode == SentenceRun) return !self->currentSentenceRecord();
    return false;
}

QString ReviewPageController::progressText() const {
    // The index is 0-based, hence +1. The total keeps the run's first count, so a retry pass shows
    // "第 1 个 / 共 5 个" again.
    if (m_mode == WordRun) return QStringLiteral("第 %1 个 / 共 %2 个").arg(m_wordIndex + 1).arg(m_wordTotal);
    if (m_mode == SentenceRun) return QStringLiteral("第 %1 个 / 共 %2 个").arg(m_sentenceIndex + 1).arg(m_sentenceTotal);
    return {};
}

QString ReviewPageController::currentWord() const {
    const auto w = const_cast<ReviewPageController *>(this)->currentWordRecord();
    return w ? w->word : QString();
}

QVariantMap ReviewPageController::entry() const {
    const auto w = const_cast<ReviewPageController *>(this)->currentWordRecord();
    if (!w) return {};
    // The card follows the stored word, so a meaning fetched meanwhile shows at once.
    const auto stored = context().storage ? context().storage->getWord(w->word) : nullptr;
    const auto e = entryOf((stored ? stored : w)->meaning);
    return e ? entryView(*e) : QVariantMap();
}

// Flattens an entry into the map the card shows. The phonetic gets slashes only when present. BNC
// and FRQ ranks appear only from 1 upward and are joined with a bar. The Collins stars are clamped
// to 0..5, so 7 shows as 5 and -1 as 0.
QVariantMap ReviewPageController::entryView(const EcdictEntry &e) {
    QStringList forms;
    for (const auto &[label, form] : e.exchangeMap()) forms << label + QStringLiteral(": ") + form;
    QStringList ranks;
    if (e.bnc && *e.bnc >= 1) ranks << QStringLiteral("BNC #%1").arg(*e.bnc);
    if (e.frq && *e.frq >= 1) ranks << QStringLiteral("FRQ #%1").arg(*e.frq);
    const QString phonetic = e.phonetic.value_or(QString());
    return {{QStringLiteral("word"), e.word},
            {QStringLiteral("phonetic"), phonetic.isEmpty() ? QString() : QLatin1Char('/') + phonetic + QLatin1Char('/')},
            {QStringLiteral("translation"), lineBreaks(e.translation.value_or(QString()))},
            {QStringLiteral("forms"), forms},
            {QStringLiteral("definition"), lineBreaks(e.definition.value_or(QString()))},
            {QStringLiteral("tags"), e.displayTags().value_or(QString())},
            {QStringLiteral("collins"), int(std::clamp<qint64>(e.collins, 0, 5))},
            {QStringLiteral("oxford"), e.oxford > 0},
            {QStringLiteral("ranks"), ranks.join(QStringLiteral("  |  "))}};
}

QString ReviewPageController::sentenceEnglish() const {
    const auto s = const_cast<ReviewPageController *>(this)->currentSentenceRecord();
    return s ? s->englishText : QString();
}

QString ReviewPageController::sentenceChinese() const {
    const auto s = const_cast<ReviewPageController *>(this)->currentSentenceRecord();
    if (!s) return {};
    // An empty translation shows a placeholder text instead of a blank line.
    return s->chineseText.isEmpty() ? QStringLiteral("暂无翻译") : s->chineseText;
}

bool ReviewPageController::sentencePlaying() const {
    const auto s = const_cast<ReviewPageController *>(this)->currentSentenceRecord();
    // A playing clip is known by its file id and end time, the same key that playSentence stores.
    return s && m_playing && m_playing->first == s->audioFileId && m_playing->second == s->endTime;
}

void ReviewPageController::setRelatedIndex(int index) {
    // The same index or one out of range is ignored and sends no signal.
    if (index == m_relatedIndex || index < 0 || index >= m_related.count()) return;
    m_relatedIndex = index;
    emit changed();
}

QString ReviewPageController::completionTitle() const {
    return m_mode == WordRun ? QStringLiteral("单词复习完成！") : QStringLiteral("句子复习完成！");
}

int ReviewPageController::completionXp() const {
    // Word XP counts every rating action, "again" included, at 10 each: 4 ratings with one "again"
    // give 40. Sentence XP counts only saved grades, at 15 each.
    return m_mode == WordRun ? m_wordRatingActions * 10 : m_sentencesGraded * 15;
}

QVariantList ReviewPageController::completionStats() const {
    if (m_mode == WordRun)
        return {QVariantList{QStringLiteral("掌握单词"), QStringLiteral("%1 个").arg(m_wordsGraded)},
                QVariantList{QStringLiteral("总复习次数"), QStringLiteral("%1 次").arg(m_wordRatingActions)}};
    return {QVariantList{QStringLiteral("掌握句子"), QStringLiteral("%1 个").arg(m_sentencesGraded)}};
}

// ---- Runs -----------------------------------------------------------------------------

void ReviewPageController::startWordReview() {
    // Refreshing first makes m_groupId current before the due words are filtered by it.
    const ScreenContext &c = context();
    if (!c.storage) return;
    refresh();
    m_words.clear();
    if (c.words)
        for (const auto &w : c.words->dueWords())
            if (w->groupId == m_groupId) m_words.push_back(w);
    m_wordRetry.clear();
    // Resets the index and both counters to 0 in one chained assignment.
    m_wordIndex = m_wordsGraded = m_wordRatingActions = 0;
    m_wordTotal = int(m_words.size());
    m_mode = WordRun;
    m_answerShown = false;
    m_related.reset({});
    m_relatedRecords.clear();
    emit changed();
    // The pronunciation task is not awaited; the run is already shown when the sound starts.
    if (!m_words.empty()) playPronunciation(m_words.front()->word);
}

void ReviewPageController::startSentenceReview() {
    const ScreenContext &c = context();
    if (!c.storage) return;
    refresh();
    // The sentence run takes its due list straight from storage for the current group.
    m_sentences = c.storage->getDueSentences(m_groupId);
    m_sentenceRetry.clear();
    m_sentenceIndex = m_sentencesGraded = 0;
    m_sentenceTotal = int(m_sentences.size());
    m_mode = SentenceRun;
    m_answerShown = false;
    emit changed();
    if (!m_sentences.empty()) playSentence(m_sentences.front());
}

void ReviewPageController::backToStart() {
    m_mode = Start;
    m_answerShown = false;
    refresh();
}

void ReviewPageController::showAnswer() {
    // Ignored once the answer is shown or the run is complete; only a word run has related
    // sentences.
    if (m_answerShown || complete()) return;
    m_answerShown = true;
    if (m_mode == WordRun) loadRelated();
    emit changed();
}

// Collects the sentences linked to the current word, skipping links whose sentence no longer
// exists. It rebuilds the model, selects the first row and refreshes the playing flags, so a clip
// that is still sounding shows as playing.
void ReviewPageController::loadRelated() {
    m_relatedRecords.clear();
    const auto w = currentWordRecord();
    StorageService *storage = context().storage;
    if (w && storage)
        for (const auto &link : storage->getByWord(w->word))
            if (auto s = storage->getSentenceById(link->sentenceId)) m_relatedRecords.push_back(s);
    std::vector<ListModel::Row> rows;
    for (const auto &s : m_relatedRecords)
        rows.push_back({s->id, s->englishText, s->chineseText.isEmpty() ? QStringLiteral("暂无翻译") : s->chineseText, false});
    m_related.reset(std::move(rows));
    m_relatedIndex = 0;
    updateRelatedPlaying();
}

void ReviewPageController::rate(int value) {
    // Grades 0..3 map straight onto ReviewRating and need the answer to be shown first; keys 1..4
    // arrive here as 0..3.
    if (!m_answerShown || value < 0 || value > 3 || complete()) return;
    const auto rating = ReviewRating(value);
    if (m_mode == WordRun) gradeWord(rating);
    else if (m_mode == SentenceRun) gradeSentence(rating);
    else return;
    m_answerShown = false;
    // The index moves on after "again" too, since that item already sits in the retry list. It
    // also moves on after a failed save.
    if (m_mode == WordRun) ++m_wordIndex;
    else ++m_sentenceIndex;
    afterItemChange();
}

// The new current item (perhaps the start of the retry pass) is shown and heard.
void ReviewPageController::afterItemChange() {
    // The related list belonged to the previous word, so it is emptied before the next item shows.
    m_related.reset({});
    m_relatedRecords.clear();
    m_relatedIndex = 0;
    emit changed();
    emit playingChanged();
    if (m_mode == WordRun) {
        if (const auto w = currentWordRecord()) playPronunciation(w->word);
    } else if (m_mode == SentenceRun) {
        if (const auto s = currentSentenceRecord()) playSentence(s);
    }
}

// "again" only queues the word for retry and asks for a shake; nothing is saved. Otherwise the
// before values come from the stored record, the provider saves the review, and the word is read
// back for the after values. When the save throws, the word is neither counted as graded nor
// logged.
void ReviewPageController::gradeWord(ReviewRating rating) {
    const auto w = currentWordRecord();
    ++m_wordRatingActions;   // every grade counts towards the run's total, again included
    if (rating == ReviewRating::again) {
        m_wordRetry.push_back(w);
        emit shakeRequested();
        return;
    }
    const ScreenContext &c = context();
    // Returning here leaves the rating action already counted.
    if (!c.storage || !c.words) return;
    const auto stored = c.storage->getWord(w->word);
    const auto record = stored ? stored : w;
    const qint64 intervalBefore = record->interval;
    const double easeBefore = record->easeFactor;
    try {
        c.words->updateWordReview(w->word, rating);
    } catch (const std::exception &e) {
        qCWarning(lcReview).noquote() << "[ReviewPage] saving the word review failed:" << e.what();
        return;
    }
    ++m_wordsGraded;
    const auto after = c.storage->getWord(w->word);
    const auto now = after ? after : record;
    writeHistory(QStringLiteral("wh_"), QStringLiteral("word"), w->word, rating, intervalBefore, easeBefore, now->interval,
                 now->easeFactor, now->groupId);
}

// As with words, "again" only queues a retry. Other grades are scheduled by ReviewAlgorithm inside
// store::editRecord, and the after values are read back from s.
void ReviewPageController::gradeSentence(ReviewRating rating) {
    const auto s = currentSentenceRecord();
    if (rating == ReviewRating::again) {
        m_sentenceRetry.push_back(s);
        emit shakeRequested();
        return;
    }
    const qint64 intervalBefore = s->interval;
    const double easeBefore = s->easeFactor;
    try {
        store::editRecord(s, [&](Sentence &r) {
            ReviewAlgorithm::updateSentenceAfterReview(r, rating);
            // A graded sentence is put into the review pool and stamped with the time of the edit.
            r.inReviewPool = true;
            r.updatedAt = AppDateUtils::now();
        });
    } catch (const std::exception &e) {
        // The record left its box (a sync pull) or the write failed: nothing was scheduled.
        qCWarning(lcReview).noquote() << "[ReviewPage] saving the sentence review failed:" << e.what();
        return;
    }
    ++m_sentencesGraded;
    writeHistory(QStringLiteral("sh_"), QStringLiteral("sentence"), s->id, rating, intervalBefore, easeBefore, s->interval,
                 s->easeFactor, s->groupId);
}

// Builds the id from the prefix, the current epoch milliseconds and the item id, for example
// "wh_123_apple". A failed write is only logged; the grade itself stays saved.
void ReviewPageController::writeHistory(const QString &prefix, const QString &type, const QString &itemId, ReviewRating rating,
                                        qint64 intervalBefore, double easeBefore, qint64 intervalAfter, double easeAfter,
                                        const QString &groupId) {
    StorageService *storage = context().storage;
    if (!storage) return;
    const QDateTime now = AppDateUtils::now();
    const QString id = prefix + QString::number(now.toMSecsSinceEpoch()) + QLatin1Char('_') + itemId;
    try {
        storage->addReviewHistory(ReviewHistory::create(id, type, itemId, reviewRatingName(rating), now, intervalBefore,
                                                        intervalAfter, easeBefore, easeAfter, groupId));
    } catch (const std::exception &e) {
        qCWarning(lcReview).noquote() << "[ReviewPage] writing the review history failed:" << e.what();
    }
}

// Answers only during a run; false lets the caller handle the key. Space reveals the answer unless
// a meaning is loading; once the answer is shown, it plays the selected related sentence. Qt's
// digit key codes are consecutive, so Key_1..Key_4 become grades 0..3.
bool ReviewPageController::handleKey(int key) {
    if (m_mode != WordRun && m_mode != SentenceRun) return false;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        playCurrent();
        return true;
    case Qt::Key_Space:
        if (!m_answerShown && !m_meaningLoading) {
            showAnswer();
            return true;
        }
        if (m_answerShown && m_mode == WordRun && m_related.count() > 0) {
            playRelated(m_relatedIndex);
            return true;
        }
        return false;
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
        if (!m_answerShown) return false;
        rate(key - Qt::Key_1);
        return true;
    default:
        return false;
    }
}

void ReviewPageController::playCurrent() {
    if (m_mode == WordRun) {
        if (const auto w = currentWordRecord()) playPronunciation(w->word);
    } else if (m_mode == SentenceRun) {
        if (const auto s = currentSentenceRecord()) playSentence(s);
    }
}

void ReviewPageController::playRelated(int index) {
    if (index >= 0 && index < int(m_relatedRecords.size())) playSentence(m_relatedRecords[size_t(index)]);
}

// ---- Removing, meanings, groups ------------------------------------------------------

QCoro::Task<void> ReviewPageController::removeCurrentAfterConfirm() {
    // Copies the context and keeps the item shown at the time of asking, so the removal targets
    // that item even after the await. Once confirmed, the pool removal happens even if the screen
    // is gone. The local lists change only while the guard holds and the same kind of run is
    // active.
    const ScreenContext c = context();
    if (!c.storage) co_return;
    const bool words = m_mode == WordRun;
    const auto word = currentWordRecord();
    const auto sentence = currentSentenceRecord();
    if (!word && !sentence) co_return;
    const QString text = words ? word->word : sentence->englishText;
    const ConfirmRequest request{QStringLiteral("移出复习池"),
                                 (words ? QStringLiteral("确定要将这个单词移出复习池吗？") : QStringLiteral("确定要将这个句子移出复习池吗？")) +
                                     QStringLiteral("\n\n\"") + text + QLatin1Char('"'),
                                 QStringLiteral("移出"), QStringLiteral("取消"), true};
    const auto guard = this->guard();
    const std::optional<bool> answer = co_await ui().confirm(request);
    // A dismissed dialog (no value) and a cancel both leave the item in place.
    if (!answer.value_or(false)) co_return;
    // Asked for by the user: the record leaves the pool even when the screen is gone.
    try {
        if (words) c.storage->removeWordFromReviewPool(word->word);
        else c.storage->removeSentenceFromReviewPool(sentence->id);
    } catch (const std::exception &e) {
        qCWarning(lcReview).noquote() << "[ReviewPage] removing from the review pool failed:" << e.what();
        co_return;
    }
    if (!guard || m_mode != (words ? WordRun : SentenceRun)) co_return;
    // Erases only when the item still sits at the index; the same index then points at the next
    // item.
    auto drop = [](auto &list, int index, const auto &item) {
        if (index >= 0 && index < int(list.size()) && list[size_t(index)] == item) list.erase(list.begin() + index);
    };
    if (words) drop(m_words, m_wordIndex, word);
    else drop(m_sentences, m_sentenceIndex, sentence);
    m_answerShown = false;
    m_related.reset({});
    m_relatedRecords.clear();
    m_relatedIndex = 0;
    emit changed();
    emit playingChanged();
    // Only a word run plays the next item after a removal.
    if (words)
        if (const auto next = currentWordRecord()) playPronunciation(next->word);
}

// m_meaningLoading blocks a second fetch and keeps Space from revealing the answer meanwhile. A
// failed fetch is only logged, and the flag is cleared only while the controller still exists.
QCoro::Task<void> ReviewPageController::fetchMeaningNow() {
    const ScreenContext c = context();
    const auto w = currentWordRecord();
    if (!w || !c.words || m_meaningLoading) co_return;
    const auto guard = this->guard();
    m_meaningLoading = true;
    emit changed();
    try {
        co_await c.words->ensureWordMeaning(w->word);
    } catch (const std::exception &e) {
        qCDebug(lcReview).noquote() << "[ReviewPage] fetching the meaning failed:" << e.what();
    }
    if (!guard) co_return;
    m_meaningLoading = false;
    emit changed();
}

void ReviewPageController::selectGroup(const QString &groupId) {
    StorageService *storage = context().storage;
    if (!storage) return;
    try {
        // The refresh below runs even when saving fails, and then shows the group still in
        // settings.
        storage->editSettings([&](AppSettings &s) { s.currentGroupId = groupId; });
    } catch (const std::exception &e) {
        qCWarning(lcReview).noquote() << "[ReviewPage] saving the current group failed:" << e.what();
    }
    refresh();
}

bool ReviewPageController::createGroup(const QString &name) {
    const QString trimmed = name.trimmed();
    StorageService *storage = context().storage;
    // A blank or all-space name creates nothing.
    if (trimmed.isEmpty() || !storage) return false;
    const QDateTime now = AppDateUtils::now();
    // The id is "group_" plus the epoch milliseconds, and both timestamps are the same moment.
    storage->addGroup(Group::create(QStringLiteral("group_") + QString::number(now.toMSecsSinceEpoch()), trimmed, now, now));
    refresh();
    return true;
}

// ---- Sound ----------------------------------------------------------------------------

ReviewPageController::Clip ReviewPageController::clipFor(double startTime, double endTime) {
    const double length = endTime - startTime;
    double end = endTime;
    if (length > 3000) end -= 300;
    else if (length > 1000) end -= 100;
    return {qint64(startTime), qint64(end)};   // towards zero
}

void ReviewPageController::stopListening() {
    // Disconnecting drops the player-state callback, so it can no longer clear m_playing.
    if (m_playerListener) disconnect(m_playerListener);
    m_playerListener = {};
}

void ReviewPageController::setPlaying(std::optional<std::pair<QString, double>> playing) {
    // An unchanged value sends no signal; otherwise the related rows' flags follow before
    // playingChanged.
    if (m_playing == playing) return;
    m_playing = std::move(playing);
    updateRelatedPlaying();
    emit playingChanged();
}

void ReviewPageController::updateRelatedPlaying() {
    for (int i = 0; i < int(m_relatedRecords.size()); ++i) {
        const auto &s = m_relatedRecords[size_t(i)];
        m_related.setValue(i, RelatedPlaying, bool(m_playing && m_playing->first == s->audioFileId && m_playing->second == s->endTime));
    }
}

QCoro::Task<void> ReviewPageController::playSentence(std::shared_ptr<Sentence> sentence) {
    const ScreenContext c = context();
    // Nothing plays without a sentence, storage or player.
    if (!sentence || !c.storage || !c.player) co_return;
    const auto guard = this->guard();
    const auto file = c.storage->getAudioFile(sentence->audioFileId);
    if (!file) {
        // A missing file record or file on disk shows a notice with no cancel button and plays
        // nothing.
        const ConfirmRequest notice{QStringLiteral("播放失败"), QStringLiteral("音频文件信息不存在，请重新同步数据"), QStringLiteral("确定"), QString()};
        co_await ui().confirm(notice);
        co_return;
    }
    if (!QFileInfo::exists(file->filePath)) {
        const ConfirmRequest notice{QStringLiteral("播放失败"),
                                    QStringLiteral("音频文件不存在（%1），请先下载音频文件").arg(file->fileName), QStringLiteral("确定"), QString()};
        co_await ui().confirm(notice);
        co_return;
    }
    AudioService &player = *c.player;
    const std::pair<QString, double> key{sentence->audioFileId, sentence->endTime};
    // A second request for the clip that is sounding pauses it instead of restarting it.
    if (m_playing == key) {   // playing is a toggle
        player.pause();
        stopListening();
        setPlaying(std::nullopt);
        co_return;
    }
    stopListening();
    // Marked before the load, so that a second Enter while it loads stops it.
    setPlaying(key);
    // Each play stamps a new request number. After every await, a changed number, a cleared or
    // different m_playing, or a lost guard means the request was superseded, so it stops quietly.
    const quint64 request = ++m_playRequest;
    const Clip clip = clipFor(sentence->startTime, sentence->endTime);
    qCDebug(lcReview).noquote() << QStringLiteral("播放句子: \"%1\"").arg(sentence->englishText);
    qCDebug(lcReview).noquote() << QStringLiteral("  原始范围: %1ms - %2ms").arg(sentence->startTime).arg(sentence->endTime);
    qCDebug(lcReview).noquote() << QStringLiteral("  实际播放: %1ms - %2ms").arg(clip.startMs).arg(clip.endMs);
    qCDebug(lcReview).noquote() << QStringLiteral("  句子时长: %1ms").arg(sentence->endTime - sentence->startTime);
    try {
        const QString path = file->filePath, name = file->fileName;
        const std::optional<qint64> loaded = co_await player.setAudioSource(path, name);
        if (!guard || request != m_playRequest || m_playing != key) co_return;
        // A load that gives no value goes to the catch below, which clears the playing mark.
        if (!loaded) throw std::runtime_error("the file could not be opened");
        const std::optional<qint64> start = clip.startMs, end = clip.endMs;
        co_await player.setClip(start, end);
        if (!guard || request != m_playRequest || m_playing != key) co_return;
        player.resume();
        // The listener hears the latest state at once; only a later "completed" ends the clip.
        m_playerListener = player.listenPlayerState(this, [this, key, request, first = true](PlayerState state) mutable {
            // Callbacks from an older request are ignored, so a finished clip cannot clear a newer
            // one.
            if (std::exchange(first, false) || request != m_playRequest) return;
            if (state.processingState == ProcessingState::completed && m_playing == key) {
                stopListening();
                setPlaying(std::nullopt);
            }
        });
    } catch (const std::exception &e) {
        qCDebug(lcReview).noquote() << QStringLiteral("播放句子失败: ") + QString::fromUtf8(e.what());
        // The mark is cleared only when this is still the latest request.
        if (guard && request == m_playRequest) setPlaying(std::nullopt);
    }
}

QCoro::Task<void> ReviewPageController::playPronunciation(QString word) {
    DictionaryLookup *dictionary = context().dictionary;
    // Without a dictionary, or when it has no speech audio for the word, nothing is heard.
    if (!dictionary) co_return;
    try {
        const std::optional<QString> path = co_await dictionary->getTtsAudio(word);
        if (!path) co_return;
        // A player of its own, released once the word has been heard; the shared player
        // (a clip, the player screen's file) is left alone.
        co_await ShortLivedPlayers::playOnce(*path);
    } catch (const std::exception &e) {
        qCDebug(lcReview).noquote() << QStringLiteral("播放单词发音失败: ") + QString::fromUtf8(e.what());
    }
}

} // namespace quorvel
