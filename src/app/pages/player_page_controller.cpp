/*
 * Runs the player screen over a shared AudioService. open() starts once and keeps the device
 * awake, then load() resolves the audio file, downloads it when needed, sets or follows the
 * player's playlist and subscribes to its state, position, duration and index. Those reports come
 * back through the on* handlers, which move the highlighted sentence in m_sentenceModel, drive
 * single-sentence repeat and handle the end of a file by loop mode. Sentences are read from
 * storage ordered by start time, and readSentences() rebuilds them after any change. A detail view
 * splits one sentence into words for the word book, and imported subtitles or cloud recognition
 * replace the sentences.
 */
#include "pages/player_page_controller.h"

#include "main/friendly_error.h"
#include "pages/subtitle_import.h"
#include "platform/keep_awake.h"
#include "providers/audio_provider.h"
#include "providers/word_provider.h"
#include "services/cloud/api_client.h"
#include "services/cloud/oss_service.h"
#include "services/storage/storage_service.h"
#include "store/record_edit.h"
#include "utils/app_date_utils.h"
#include "utils/log.h"
#include "utils/user_error.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {
// Name under which this screen holds its keep-awake request; the destructor releases the same
// name.
const QString kKeepAwakeHolder = QStringLiteral("player");
// Jump length of back10 and forward10, in milliseconds.
constexpr qint64 kJumpMs = 10000;

QString quoted(const QString &word) { return QLatin1Char('"') + word + QLatin1Char('"'); }
} // namespace

// The only speeds setSpeed accepts; any other value is ignored.
const QList<double> PlayerPageController::kSpeeds{0.5, 0.75, 1.0, 1.25, 1.5, 2.0};

// Sentence rows hold id, English, Chinese, review-pool flag and the current highlight, in that
// order. Detail rows hold the raw piece and its cleaned word.
PlayerPageController::PlayerPageController(QObject *parent)
    : ScreenController(parent),
      m_sentenceModel({{SentenceId, "sentenceId"}, {English, "english"}, {Chinese, "chinese"}, {InPool, "inPool"},
                       {Current, "current"}},
                      this),
      m_detailPieces({{PieceText, "text"}, {PieceWord, "word"}}, this) {}

PlayerPageController::~PlayerPageController() {
    // Leaving the screen never stops the sound: the player and the position tracking go
    // on; only this screen's own requests end.
    if (m_started && m_keepAwake) m_keepAwake->setEnabled(kKeepAwakeHolder, false);
}

// Sets the API client, object storage service and polling used by downloads and recognition. A
// null client or service falls back to the shared instance where it is used.
void PlayerPageController::setCloud(ApiClient *api, OssService *oss, AsrService::Polling polling) {
    m_api = api;
    m_oss = oss;
    m_polling = std::move(polling);
}

// Emits only on a real change.
void PlayerPageController::setAudioFileId(const QString &id) {
    if (id == m_audioFileId) return;
    m_audioFileId = id;
    emit fileChanged();
}

void PlayerPageController::setInitialPosition(double ms) {
    if (ms == m_initialPosition) return;
    m_initialPosition = ms;
    emit fileChanged();
}

// ---- texts ----

QString PlayerPageController::clock(qint64 ms) {
    // Unlike the library tab's clock, minutes are not padded: 187500 ms gives "3:07".
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString PlayerPageController::speedLabel(double speed) {
    // One decimal at least, two where the speed has them: "1.0x", "0.75x".
    QString number = QString::number(speed, 'f', 2);
    // Only one trailing zero is chopped: 1.00 becomes "1.0x", 1.50 becomes "1.5x" and 0.75 stays
    // "0.75x".
    if (number.endsWith(QLatin1Char('0'))) number.chop(1);
    return number + QLatin1Char('x');
}

// Any mode other than one or all is named sequential play.
QString PlayerPageController::loopModeMessage(PlaybackLoopMode mode) {
    const QString name = mode == PlaybackLoopMode::one   ? QStringLiteral("单曲循环")
                         : mode == PlaybackLoopMode::all ? QStringLiteral("全部重复")
                                                         : QStringLiteral("顺序播放");
    return QStringLiteral("已切换到") + name + QStringLiteral("模式");
}

QString PlayerPageController::cleanWord(const QString &piece) {
    // Every character that is not a word character, an apostrophe or a hyphen is removed; the
    // result is then trimmed.
    static const QRegularExpression notWord(QStringLiteral("[^\\w'-]"));
    QString word = piece;
    // Subtitles often write the apostrophe typographically: "don’t" is still "don't",
    // not "dont".
    word.replace(QChar(0x2019), QLatin1Char('\''));
    return word.remove(notWord).trimmed();
}

// Splits on runs of whitespace and pairs each raw piece with its cleaned word, so a piece of
// punctuation alone pairs with an empty word. Example: "Well, don’t!" gives ("Well,", "Well") and
// ("don’t!", "don't").
QList<QPair<QString, QString>> PlayerPageController::pieces(const QString &english) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QList<QPair<QString, QString>> out;
    for (const QString &piece : english.split(space, Qt::SkipEmptyParts)) out.append({piece, cleanWord(piece)});
    return out;
}

// Empty with no sentence selected; a selected sentence without a translation shows a placeholder.
QString PlayerPageController::detailChinese() const {
    if (!m_selected) return {};
    return m_selected->chineseText.isEmpty() ? QStringLiteral("暂无翻译") : m_selected->chineseText;
}

// Zero until a total of at least 1 ms is known, and clamped so the slider never passes its end.
double PlayerPageController::sliderValue() const {
    if (m_total < 1) return 0;
    return double(std::min(m_position, m_total));   // the total may still be the last sentence's end
}

// An unset or empty group id falls back to "default".
QString PlayerPageController::groupId() const {
    const auto settings = context().storage->getSettings();
    const auto group = settings->currentGroupId;
    return group && !group->isEmpty() ? *group : QStringLiteral("default");
}

// Used as the folder name of a download; "audio" when there is no file or its folder is not found.
QString PlayerPageController::folderName() const {
    const auto folder = m_file ? context().storage->getFolder(m_file->folderId) : nullptr;
    return folder ? folder->name : QStringLiteral("audio");
}

// ---- opening and loading ----

void PlayerPageController::setLoading(bool loading, const QString &text) {
    // No signal when neither the flag nor the text changes, so repeated progress reports with the
    // same percentage emit nothing.
    if (loading == m_loading && text == m_loadingText) return;
    m_loading = loading;
    m_loadingText = text;
    emit loadingChanged();
}

// Ends the loading state and shows the error text in a notice.
void PlayerPageController::fail(const QString &text) {
    setLoading(false);
    ui().notice(QStringLiteral("加载失败"), QStringLiteral("加载音频失败: ") + text);
}

QCoro::Task<void> PlayerPageController::open() {
    // Runs at most once per controller. Without storage or a player, m_started stays false and a
    // later call can try again.
    if (m_started || !context().storage || !player()) co_return;
    m_started = true;
    // Uses KeepAwake's shared instance unless one was already set.
    if (!m_keepAwake) m_keepAwake = &KeepAwake::instance();
    m_keepAwake->setEnabled(kKeepAwakeHolder, true);
    co_await load();
}

// Returns true at once when the recorded path is an existing file. Otherwise it marks the record
// pending and needs a cloud object key. With no key, a refusal or a failed download, it returns
// false and asks the page to close. On success the record points to the downloaded path with
// internal storage.
QCoro::Task<bool> PlayerPageController::ensureLocalCopy() {
    // Holds the record itself, so later edits reach it even if m_file changes during the awaits.
    const auto file = m_file;
    if (!file->filePath.isEmpty() && QFileInfo(file->filePath).isFile()) co_return true;

    // Marked pending before asking, so the record shows the file as missing even if the user
    // declines.
    if (file->storageType != StorageType::pending) {
        store::editRecord(file, [](AudioFile &a) {
            a.storageType = StorageType::pending;
            a.updatedAt = AppDateUtils::now();
        });
    }
    const auto guard = this->guard();
    // Taken before the awaits, so the provider can still be notified after the screen is gone.
    AudioProvider *provider = context().audio;
    if (!file->objectKey || file->objectKey->isEmpty()) {
        setLoading(false);
        co_await ui().notice(QStringLiteral("无法下载"), QStringLiteral("音频文件不存在且无云端备份，请重新上传"));
        if (guard) emit closeRequested();
        co_return false;
    }

    ConfirmRequest ask{QStringLiteral("下载音频"), QStringLiteral("音频文件不存在，是否立即下载？"), QStringLiteral("下载")};
    const std::optional<bool> answer = co_await ui().confirm(std::move(ask));
    if (!guard) co_return false;
    // A dismissed dialog with no answer counts as declining.
    if (answer != true) {
        emit closeRequested();
        co_return false;
    }
    setLoading(true, QStringLiteral("准备下载..."));
    OssService &oss = m_oss ? *m_oss : OssService::instance();
    QPointer<PlayerPageController> self(this);
    // The QPointer makes reports that arrive after the screen is destroyed do nothing. Example:
    // 3000000 of 12000000 bytes gives 300000000 / 12000000 = 25, "下载中 25%".
    auto progress = [self](qint64 received, qint64 total) {
        if (self && total > 0)
            self->setLoading(true, QStringLiteral("下载中 %1%").arg(received * 100 / total));
    };
    QString path;
    try {
        // The record's fields are copied into locals before the download starts.
        const QString key = *file->objectKey, folder = folderName(), name = file->fileName, id = file->id;
        path = co_await oss.downloadAudio(key, folder, name, progress, id);
    } catch (const std::exception &e) {
        qCWarning(lcPlayer).noquote() << QStringLiteral("下载音频失败: ") + QString::fromUtf8(e.what());
    }
    // A thrown error and an empty returned path end the same way.
    if (path.isEmpty()) {
        if (!guard) co_return false;
        setLoading(false);
        co_await ui().notice(QStringLiteral("下载失败"), QStringLiteral("下载音频失败，请检查网络后重试"));
        if (guard) emit closeRequested();
        co_return false;
    }
    // The file is here now, whether or not the screen still is.
    store::editRecord(file, [&path](AudioFile &a) {
        a.filePath = path;
        a.storageType = StorageType::internal;
        a.updatedAt = AppDateUtils::now();
    });
    // Lets other screens see the new path.
    if (provider) provider->notifyChanged();
    if (!guard) co_return false;
    // Loading stays on: load() continues with the player setup.
    setLoading(true);
    co_return true;
}

// Any thrown error, a missing or deleted record included, ends in fail() if the screen still
// exists.
QCoro::Task<void> PlayerPageController::load() {
    StorageService &storage = *context().storage;
    AudioService &audio = *player();
    const auto guard = this->guard();
    try {
        auto file = storage.getAudioFile(m_audioFileId);
        // A deleted record is as good as gone: playing it would bring back a file the
        // user removed.
        if (!file || file->isDeleted) throw UserError(QStringLiteral("Audio file not found"));
        m_file = file;
        emit fileChanged();
        const bool local = co_await ensureLocalCopy();
        if (!guard || !local) co_return;

        // The playlist is the whole folder. m_fileIndex is -1 when the file is not among its
        // files, and then the file is loaded on its own below.
        m_playlist = storage.getAudioFilesByFolder(file->folderId);
        const auto at = std::find_if(m_playlist.begin(), m_playlist.end(),
                                     [&](const auto &f) { return f->id == file->id; });
        m_fileIndex = at == m_playlist.end() ? -1 : int(at - m_playlist.begin());
        // The loop mode is stored per folder and applied to the shared player before any source is
        // set.
        m_loopMode = storage.getLoopModeForFolder(file->folderId);
        audio.setLoopMode(m_loopMode);
        // Screens are rebuilt when their tab is shown again: when the player already
        // holds this folder's playlist, the screen follows it instead of loading it anew
        // and jumping back to the position it was first opened with.
        const bool attached = holdsPlaylist(audio);
        // The shown speed starts at 1.0 and the shared player follows, so the two never
        // differ; a screen that follows a running playlist shows its speed.
        if (!attached) audio.setSpeed(1.0);
        m_speed = audio.speed();
        emit speedChanged();
        emit loopModeChanged();
        emit fileChanged();

        readSentences();
        std::optional<qint64> sentenceDuration;
        // When sentences exist, the last one's end is taken as the length ahead of what the player
        // reports.
        if (!m_sentences.empty()) sentenceDuration = qint64(m_sentences.back()->endTime);
        const std::optional<QString> first =
            m_sentences.empty() ? std::nullopt : std::optional<QString>(m_sentences.front()->englishText);

        // Three paths: follow the playlist the player already holds, load the folder's playlist at
        // this file's index, or load this file alone.
        std::optional<qint64> reported;
        if (attached) {
            reported = audio.duration();
        } else if (!m_playlist.empty() && m_fileIndex != -1) {
            QStringList paths, names;
            for (const auto &f : m_playlist) {
                paths << f->filePath;
                names << f->fileName;
            }
            const int index = m_fileIndex;
            co_await audio.setPlaylistSource(paths, names, sentenceDuration, first, index);
            reported = audio.duration();
        } else {
            const QString path = file->filePath, name = file->fileName;
            reported = co_await audio.setAudioSource(path, name, first, sentenceDuration);
        }
        if (!guard) co_return;
        // Example: with sentences ending at 183500 the total is 183500 whatever the player
        // reports; without sentences it is the reported duration, or 0.
        m_total = sentenceDuration.value_or(reported.value_or(0));
        emit positionChanged();

        // Hands the folder and playlist to the provider, which tracks the playback position of
        // this folder.
        if (AudioProvider *provider = context().audio)
            provider->startPlaybackTracking(file->folderId, m_playlist, m_fileIndex);
        subscribe();
        setLoading(false);

        // A followed playlist keeps its own position and play state.
        if (attached) co_return;
        // The caller's start position is applied once here. The highlight and scroll are set at
        // once rather than after the first position report.
        if (m_initialPosition > 0) {
            const auto start = qint64(m_initialPosition);
            audio.seek(start);
            m_position = start;
            emit positionChanged();
            updateCurrentSentence(start);
            if (m_current >= 0) emit scrollToSentence(m_current);
        }
        audio.resume();
    } catch (const std::exception &e) {
        if (guard) fail(friendlyError(e));
    }
}

// Compares the player's items with the playlist by file path, in order and count. Any difference
// means this screen loads its own.
bool PlayerPageController::holdsPlaylist(const AudioService &audio) const {
    // Only while it plays this very file: another file of the folder is a new start.
    const auto &items = audio.mediaItems();
    if (m_fileIndex < 0 || audio.currentIndex() != m_fileIndex || items.size() != m_playlist.size()) return false;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].id != m_playlist[i]->filePath) return false;
    return true;
}

// Connects at most once per controller.
void PlayerPageController::subscribe() {
    if (m_subscribed) return;
    m_subscribed = true;
    AudioService &audio = *player();
    // Each listener hears the latest value at once; the connections end with this screen.
    audio.listenPlayerState(this, [this](PlayerState s) { onPlayerState(s); });
    audio.listenPosition(this, [this](qint64 ms) { onPosition(ms); });
    audio.listenDuration(this, [this](std::optional<qint64> ms) { onDuration(ms); });
    audio.listenCurrentIndex(this, [this](std::optional<int> i) { onCurrentIndex(i); });
}

// stable_sort keeps the storage order for equal start times. The current index and any repeat are
// brought back in range before the rows are built, so a shorter list never leaves them past its
// end.
void PlayerPageController::readSentences() {
    std::vector<std::shared_ptr<Sentence>> list;
    if (m_file) list = context().storage->getSentencesByAudio(m_file->id);
    std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a->startTime < b->startTime; });
    m_sentences = std::move(list);
    if (m_current >= int(m_sentences.size())) m_current = int(m_sentences.size()) - 1;
    if (m_repeatIndex >= int(m_sentences.size())) stopRepeat();

    std::vector<ListModel::Row> rows;
    rows.reserve(m_sentences.size());
    for (size_t i = 0; i < m_sentences.size(); ++i) {
        const auto &s = m_sentences[i];
        QStringList words;
        for (const auto &[piece, word] : pieces(s->englishText)) words << piece;
        // English is rejoined from its pieces with single spaces, so runs of whitespace collapse.
        rows.push_back({s->id, words.join(QLatin1Char(' ')), s->chineseText, s->inReviewPool, int(i) == m_current});
    }
    m_sentenceModel.reset(std::move(rows));
    emit sentencesChanged();
    emit currentSentenceChanged();
}

// ---- player events ----

void PlayerPageController::onPlayerState(PlayerState state) {
    if (state.playing != m_playing) {
        m_playing = state.playing;
        emit playingChanged();
    }
    // A completed source reports again whenever its pause flag changes: act on arriving
    // there once, or a second "next file" would skip a file.
    const bool completed = state.processingState == ProcessingState::completed;
    const bool arrived = completed && !m_completed;
    m_completed = completed;
    if (arrived) handleCompletion();
}

// While a sentence repeats, the position is checked against that sentence's end before the
// highlight is updated.
void PlayerPageController::onPosition(qint64 ms) {
    m_position = ms;
    emit positionChanged();
    if (m_repeatIndex >= 0 && m_repeatIndex < int(m_sentences.size())) {
        const auto &s = m_sentences[size_t(m_repeatIndex)];
        const auto start = qint64(s->startTime), end = qint64(s->endTime);
        if (ms >= end) {
            // The first report past the end sends it back; later ones until the seek has
            // landed are stale.
            if (!m_repeatSeekPending) {
                m_repeatSeekPending = true;
                seekOwn(start);
            }
            return;
        }
        // A report inside the sentence means the seek has landed, so the next pass of the end
        // seeks again.
        m_repeatSeekPending = false;
    }
    updateCurrentSentence(ms);
}

void PlayerPageController::onDuration(std::optional<qint64> ms) {
    // An unknown duration leaves the total as it was.
    if (!ms) return;
    m_total = *ms;
    emit positionChanged();
}

// Reacts only to a valid index other than the current one, that is, when the player has moved to
// another playlist item.
void PlayerPageController::onCurrentIndex(std::optional<int> index) {
    if (!index || *index == m_fileIndex || *index < 0 || *index >= int(m_playlist.size())) return;
    m_fileIndex = *index;
    m_file = m_playlist[size_t(*index)];
    stopRepeat();
    // Set to -1 before reading, so no highlight carries over from the old file and setCurrent then
    // marks row 0.
    m_current = -1;
    readSentences();
    setCurrent(m_sentences.empty() ? -1 : 0, false);
    emit fileChanged();
    emit scrollToTop();
    // The now-playing display gets the new file's first sentence, the sentence after it and the
    // next file's name, at position 0.
    const std::optional<QString> nextFile = *index + 1 < int(m_playlist.size())
                                                ? std::optional<QString>(m_playlist[size_t(*index) + 1]->fileName)
                                                : std::nullopt;
    if (m_sentences.empty()) {
        player()->updateNowPlaying(std::nullopt, nextFile, std::nullopt, 0, std::nullopt);
    } else {
        const std::optional<QString> next =
            m_sentences.size() > 1 ? std::optional<QString>(m_sentences[1]->englishText) : std::nullopt;
        player()->updateNowPlaying(m_sentences[0]->englishText, nextFile, next, 0, std::nullopt);
    }
}

// A linear scan. A position inside a sentence's start-to-end range returns that sentence.
// Otherwise the last sentence ending at or before the position decides: the one after it, or
// itself if it is the last. Before every end the result is 0. Example: with [0,2000) and
// [3000,5000), 2500 gives 1, 6000 gives 1 and 1000 gives 0.
int PlayerPageController::sentenceAt(qint64 ms) const {
    const int n = int(m_sentences.size());
    for (int i = 0; i < n; ++i)
        if (m_sentences[size_t(i)]->startTime <= double(ms) && double(ms) < m_sentences[size_t(i)]->endTime) return i;
    // In a gap the next sentence is the one to listen for; past the last, the last stays.
    for (int i = n - 1; i >= 0; --i)
        if (m_sentences[size_t(i)]->endTime <= double(ms)) return i + 1 < n ? i + 1 : i;
    return 0;
}

void PlayerPageController::updateCurrentSentence(qint64 ms) {
    if (m_sentences.empty()) return;
    // In single-file loop, a drop from beyond 5 s to below 3 s by more than 5 s is taken as the
    // file starting over, for example 182000 followed by 400. seekOwn records its target first, so
    // the screen's own seeks never look like this.
    if (m_loopMode == PlaybackLoopMode::one && m_lastPosition > 5000 && ms < 3000 && m_lastPosition - ms > 5000) {
        // The file started over.
        m_lastPosition = ms;
        if (m_current != 0) {
            setCurrent(0, false);
            emit scrollToTop();
        }
        return;
    }
    m_lastPosition = ms;
    // Set when handleCompletion restarts at 0. Reports of 1 s or more are taken as stale ones from
    // before that seek and ignored until one below 1 s arrives.
    if (m_restartGuard) {
        if (ms >= 1000) return;
        m_restartGuard = false;
    }
    const int found = sentenceAt(ms);
    if (found == m_current) return;
    setCurrent(found, false);
    // Now-playing text is sent only when the sentence changes, not on every position report.
    sendNowPlaying(ms);
    emit scrollToSentence(found);
}

// Moves the Current flag from the old row to the new one with two single-cell updates, so only
// those two delegates redraw; -1 clears the highlight.
void PlayerPageController::setCurrent(int index, bool) {
    if (index == m_current) return;
    const int old = m_current;
    m_current = index;
    if (old >= 0 && old < m_sentenceModel.count()) m_sentenceModel.setValue(old, Current, false);
    if (index >= 0 && index < m_sentenceModel.count()) m_sentenceModel.setValue(index, Current, true);
    emit currentSentenceChanged();
}

// At the last sentence, the next file's name is sent instead of a next sentence.
void PlayerPageController::sendNowPlaying(qint64 positionMs) {
    if (m_current < 0 || m_current >= int(m_sentences.size())) return;
    const size_t i = size_t(m_current);
    const std::optional<QString> previous = i > 0 ? std::optional<QString>(m_sentences[i - 1]->englishText) : std::nullopt;
    std::optional<QString> next, nextFile;
    if (i + 1 < m_sentences.size()) {
        next = m_sentences[i + 1]->englishText;
    } else if (m_fileIndex >= 0 && m_fileIndex + 1 < int(m_playlist.size())) {
        nextFile = m_playlist[size_t(m_fileIndex) + 1]->fileName;
    }
    player()->updateNowPlaying(m_sentences[i]->englishText, nextFile, next, positionMs, previous);
}

// Runs once per arrival at completion. A repeated sentence starts again; single-file loop seeks to
// 0 behind the restart guard; loop-all or any following file asks for the next file; otherwise
// playback rewinds and pauses.
void PlayerPageController::handleCompletion() {
    AudioService &audio = *player();
    if (m_repeatIndex >= 0 && m_repeatIndex < int(m_sentences.size())) {
        // The repeated sentence reaches the end of the file: it starts again all the same.
        seekOwn(qint64(m_sentences[size_t(m_repeatIndex)]->startTime));
        audio.resume();
        return;
    }
    if (m_loopMode == PlaybackLoopMode::one) {
        m_restartGuard = true;
        setCurrent(m_sentences.empty() ? -1 : 0, false);
        audio.seek(0);
        audio.resume();
        emit scrollToTop();
    } else if (m_loopMode == PlaybackLoopMode::all || m_fileIndex < int(m_playlist.size()) - 1) {
        nextFile();
    } else {
        // At the end of the last file with no loop, rewinds to the start of playlist item 0 and
        // pauses.
        audio.seekInItem(0, 0);
        audio.pause();
    }
}

// ---- controls ----

void PlayerPageController::togglePlayPause() {
    if (!player() || !m_file) return;
    if (m_playing) player()->pause();
    else player()->resume();
}

void PlayerPageController::back10() { seekTo(double(std::max<qint64>(0, m_position - kJumpMs))); }

// Clamped to the total, as back10 is clamped to zero.
void PlayerPageController::forward10() { seekTo(double(std::min(m_position + kJumpMs, m_total))); }

void PlayerPageController::seekTo(double ms) {
    if (!player() || !m_file) return;
    player()->seek(qint64(ms));
}

void PlayerPageController::seekOwn(qint64 ms) {
    // A seek of the screen's own: never to be taken for the file starting over.
    m_lastPosition = ms;
    player()->seek(ms);
}

void PlayerPageController::previousFile() {
    if (!player() || !canPreviousFile()) return;
    player()->seekToPrevious();
}

void PlayerPageController::nextFile() {
    if (!player() || !canNextFile()) return;
    player()->seekToNext();
}

void PlayerPageController::cycleLoopMode() {
    if (!m_file) return;
    // Cycles off, all, one and back to off, and saves the mode for the folder so the next load
    // restores it.
    m_loopMode = m_loopMode == PlaybackLoopMode::off   ? PlaybackLoopMode::all
                 : m_loopMode == PlaybackLoopMode::all ? PlaybackLoopMode::one
                                                       : PlaybackLoopMode::off;
    if (player()) player()->setLoopMode(m_loopMode);
    context().storage->saveLoopModeForFolder(m_file->folderId, m_loopMode);
    emit loopModeChanged();
    // Hides the previous message, so quick presses show only the newest mode.
    ui().hideMessage();
    ui().showMessage(loopModeMessage(m_loopMode), 1000);
}

void PlayerPageController::setSpeed(double speed) {
    if (!kSpeeds.contains(speed)) return;
    m_speed = speed;
    if (player()) player()->setSpeed(speed);
    emit speedChanged();
}

void PlayerPageController::shrinkText() {
    if (!canShrinkText()) return;
    --m_textOffset;
    emit textOffsetChanged();
}

void PlayerPageController::growText() {
    if (!canGrowText()) return;
    ++m_textOffset;
    emit textOffsetChanged();
}

// Playing another sentence ends the repeat; replaying the repeated one keeps it.
void PlayerPageController::playSentence(int index) {
    if (!player() || index < 0 || index >= int(m_sentences.size())) return;
    if (index != m_repeatIndex) stopRepeat();
    seekOwn(qint64(m_sentences[size_t(index)]->startTime));
    if (!m_playing) player()->resume();
}

void PlayerPageController::nextSentence() {
    if (m_sentences.empty()) return;
    // At the last sentence it replays that one; with no current sentence, -1 plus one plays the
    // first.
    playSentence(std::min(int(m_sentences.size()) - 1, m_current + 1));
}

void PlayerPageController::replaySentence() {
    if (m_current >= 0) playSentence(m_current);
}

// Turns the repeat off when it is on; otherwise repeats the highlighted sentence, if there is one.
void PlayerPageController::toggleSentenceRepeat() {
    if (m_repeatIndex >= 0) {
        stopRepeat();
        return;
    }
    if (m_current < 0 || m_current >= int(m_sentences.size())) return;
    m_repeatIndex = m_current;
    m_repeatSeekPending = false;
    emit sentenceRepeatChanged();
}

void PlayerPageController::stopRepeat() {
    if (m_repeatIndex < 0) return;
    m_repeatIndex = -1;
    m_repeatSeekPending = false;
    emit sentenceRepeatChanged();
}

// ---- detail view, review pool, words ----

void PlayerPageController::openDetail(int index) {
    if (index < 0 || index >= int(m_sentences.size())) return;
    const auto &sentence = m_sentences[size_t(index)];
    // A sentence already in the review pool opens no detail, only a message.
    if (sentence->inReviewPool) {
        ui().showMessage(QStringLiteral("该句子已在复习池中"), 2000);
        return;
    }
    m_selected = sentence;
    std::vector<ListModel::Row> rows;
    for (const auto &[piece, word] : pieces(sentence->englishText)) rows.push_back({piece, word});
    m_detailPieces.reset(std::move(rows));
    emit detailChanged();
}

void PlayerPageController::closeDetail() {
    if (!m_selected) return;
    m_selected.reset();
    emit detailChanged();
}

// The list is reread afterwards so the row's inPool flag shows.
void PlayerPageController::addSelectedToPool() {
    if (!m_selected) return;
    context().storage->addSentenceToReviewPool(m_selected->id, groupId());
    closeDetail();
    readSentences();
    ui().showMessage(QStringLiteral("已加入复习池"), 2000);
}

// word is taken by value because the coroutine outlives the call.
QCoro::Task<void> PlayerPageController::addWord(QString word) {
    if (word.isEmpty() || !m_selected) co_return;
    if (player() && m_playing) player()->pause();
    StorageService &storage = *context().storage;
    // Taken now: the screen may be gone when the answer comes.
    WordProvider *words = context().words;
    const QString group = groupId();
    // Words are looked up and stored lowercased; an existing entry that is not deleted ends the
    // flow with a notice.
    const QString lower = word.toLower();
    const QString sentenceId = m_selected->id;
    const auto guard = this->guard();

    if (const auto existing = storage.getWord(lower); existing && !existing->isDeleted) {
        co_await ui().notice(QStringLiteral("提示"), quoted(word) + QStringLiteral(" 已在单词本中"));
        co_return;
    }
    // Signed out, the meaning cannot be looked up: two buttons only.
    ConfirmRequest ask{QStringLiteral("添加到单词本"),
                       QStringLiteral("是否将单词 ") + quoted(word) + QStringLiteral(" 添加到单词本？"),
                       QStringLiteral("仅添加")};
    bool withMeaning = false;
    if (storage.getSettings()->isLoggedIn()) {
        ask.confirmText = QStringLiteral("添加并获取解释");
        ask.extraText = QStringLiteral("仅添加");
        const std::optional<int> choice = co_await ui().choose(std::move(ask));   // 0 cancel, 1 extra, 2 confirm
        if (!choice || *choice == 0 || !words) co_return;
        // Signed in, choice 2 also fetches the meaning and choice 1 adds the word only.
        withMeaning = *choice == 2;
    } else {
        const std::optional<bool> add = co_await ui().confirm(std::move(ask));
        if (add != true || !words) co_return;
    }
    try {
        // The user asked for it: the word is added even if the screen goes meanwhile.
        co_await words->addWordFromSentence(group, sentenceId, lower, !withMeaning);
    } catch (const std::exception &e) {
        if (guard) ui().showMessage(friendlyError(e), 3000);
        co_return;
    }
    if (!guard) co_return;
    ui().showMessage(QStringLiteral("已添加 ") + quoted(word) +
                         (withMeaning ? QStringLiteral(" 到单词本并获取释义") : QStringLiteral(" 到单词本")),
                     2000);
}

// ---- subtitles and recognition ----

QCoro::Task<void> PlayerPageController::importSubtitles() {
    // The shared import routine asks for and stores the subtitles. A nullopt result means nothing
    // was imported, and the screen keeps its sentences.
    if (!m_file || !context().storage) co_return;
    const auto guard = this->guard();
    const std::optional<int> imported = co_await quorvel::importSubtitles(ui(), *context().storage, m_file);
    if (!guard || !imported) co_return;
    stopRepeat();
    closeDetail();
    m_current = -1;
    readSentences();
    // Recomputes the highlight for the current position against the new sentences.
    updateCurrentSentence(m_position);
}

QCoro::Task<void> PlayerPageController::recognizeAudio() {
    // m_recognising blocks a second run. It is checked again after the confirmation, since another
    // run could start while the dialog was open.
    if (!m_file || m_recognising || !context().storage) co_return;
    const auto file = m_file;
    StorageService &storage = *context().storage;
    const auto guard = this->guard();
    if (!file->objectKey || file->objectKey->isEmpty()) {
        co_await ui().notice(QStringLiteral("无法识别"), QStringLiteral("该音频文件尚未上传到云端，请先上传文件后再进行识别。"),
                             QStringLiteral("知道了"));
        co_return;
    }
    ConfirmRequest ask{QStringLiteral("云端音频识别"),
                       QStringLiteral("是否对该音频进行云端语音识别？\n识别结果将替换现有句子。"), QStringLiteral("开始识别")};
    const std::optional<bool> answer = co_await ui().confirm(std::move(ask));
    if (!guard || answer != true || m_recognising) co_return;

    m_recognising = true;
    // The text shown until the first progress report.
    m_recognitionText = QStringLiteral("云端识别中 (0/20)");
    emit recognitionChanged();
    QPointer<PlayerPageController> self(this);
    auto progress = [self](int n, int total) {
        if (!self) return;
        self->m_recognitionText = QStringLiteral("云端识别中 (%1/%2)").arg(n).arg(total);
        emit self->recognitionChanged();
    };
    // Called when polling times out: true keeps waiting, false stops. It is also false once the
    // screen is gone.
    auto timeout = [self, guard]() -> QCoro::Task<bool> {
        if (!guard || !self) co_return false;
        ConfirmRequest more{QStringLiteral("识别超时"), QStringLiteral("语音识别尚未完成，是否继续等待？"),
                            QStringLiteral("继续等待")};
        const std::optional<bool> wait = co_await self->ui().confirm(std::move(more));
        co_return guard && wait == true;
    };

    std::optional<QString> failure;
    int count = 0;
    try {
        // Uses the shared API client when none was set.
        AsrService asr(m_api ? *m_api : ApiClient::instance(), storage, m_polling);
        const QString key = *file->objectKey, id = file->id;
        const AsrResult result = co_await asr.triggerAndPoll(key, id, progress, timeout);
        // An empty result becomes an error, so the old sentences are never replaced by nothing.
        if (result.sentences.empty()) throw UserError(QStringLiteral("未识别到句子"));
        // One write swaps the sets: a crash keeps either the old sentences or the new.
        storage.replaceSentences(storage.getSentencesByAudio(file->id), result.sentences);
        store::editRecord(file, [](AudioFile &a) {
            a.isProcessed = true;
            a.updatedAt = AppDateUtils::now();
        });
        count = int(result.sentences.size());
    } catch (const std::exception &e) {
        failure = friendlyError(e);
    }
    // The sentences are saved by now; when the screen is gone, only its own update is skipped.
    if (!guard) co_return;
    m_recognising = false;
    m_recognitionText.clear();
    emit recognitionChanged();
    if (failure) {
        co_await ui().notice(QStringLiteral("处理失败"), QStringLiteral("识别失败: ") + *failure);
        co_return;
    }
    // Rereads only when the screen still shows the recognised file, since the player may have
    // moved to another item meanwhile.
    if (file == m_file) {
        stopRepeat();
        closeDetail();
        m_current = -1;
        readSentences();
        updateCurrentSentence(m_position);
    }
    ui().showMessage(QStringLiteral("识别完成，共 %1 个句子").arg(count));
}

} // namespace quorvel
