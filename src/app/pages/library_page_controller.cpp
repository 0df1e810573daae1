/*
 * Builds the library tab from storage and the folder and audio providers. read() turns each folder
 * into one model row with its file count, total length, dates and cached playback state, then
 * picks the continue card's state. refresh() also recounts due words and sentences, while
 * refreshPlayback() skips those counts. The first read that finds a player connects the player's
 * position, state and duration signals, and the audio provider's change signal, to
 * continueTimesChanged, so the continue card's times move between reads. Folder edits and deletion
 * go through the folder provider and end with a full refresh.
 */
#include "pages/library_page_controller.h"

#include "main/navigation_controller.h"
#include "providers/audio_provider.h"
#include "providers/folder_provider.h"
#include "services/playback/audio_service.h"
#include "services/review/review_algorithm.h"
#include "services/storage/storage_service.h"
#include "utils/app_date_utils.h"

#include <QUrl>

namespace quorvel {

namespace {
// The sub-page pushed by openFolder, which receives the folder id as its folderId property.
const QUrl kFileListPage(QStringLiteral("qrc:/Quorvel/qml/pages/FileListPage.qml"));
} // namespace

// Role names follow the Role enum from Qt::UserRole with no gap, as ListModel's constructor
// requires. The rows built in read() fill the columns in this same order.
LibraryPageController::LibraryPageController(QObject *parent)
    : ScreenController(parent),
      m_folders({{FolderId, "folderId"},
                 {Name, "name"},
                 {HasState, "hasState"},
                 {StateFileName, "stateFileName"},
                 {StateTimes, "stateTimes"},
                 {FileCountText, "fileCountText"},
                 {LengthText, "lengthText"},
                 {DatesText, "datesText"},
                 {FileCount, "fileCount"}},
                this) {}

// Negative input is clamped to zero and milliseconds are truncated to whole seconds. Both fields
// are padded to two digits. Example: 187500 ms gives 187 s, so 3 and 7, shown as "03:07".
QString LibraryPageController::clock(qint64 ms) {
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Leftover seconds below a minute are dropped. Example: 3930 s gives 1 hour with 330 s left, which
// is 5 minutes, so "1小时5分钟"; 3599 s has 0 hours and gives "59分钟".
QString LibraryPageController::totalLength(qint64 seconds) {
    const qint64 hours = seconds / 3600, minutes = seconds % 3600 / 60;
    if (hours == 0) return QStringLiteral("%1分钟").arg(minutes);
    return QStringLiteral("%1小时%2分钟").arg(hours).arg(minutes);
}

void LibraryPageController::refresh() { read(true); }

void LibraryPageController::refreshPlayback() { read(false); }

// counts chooses whether the due word and sentence totals are recomputed; everything else is
// rebuilt on each call. When storage, folders or audio is missing, nothing is changed and no
// signal is emitted.
void LibraryPageController::read(bool counts) {
    const ScreenContext &c = context();
    if (!c.storage || !c.folders || !c.audio) return;
    StorageService &storage = *c.storage;

    std::vector<ListModel::Row> rows;
    // One row per folder, in the provider's order. Each file's duration is summed and the total is
    // passed to totalLength as seconds.
    for (const auto &folder : c.folders->folders()) {
        const auto files = storage.getAudioFilesByFolder(folder->id);
        qint64 seconds = 0;
        QDateTime lastUpdate;
        for (const auto &f : files) {
            seconds += f->duration;
            // Keeps the latest valid update time. Invalid times are skipped, so they never replace
            // a real date.
            if (f->updatedAt.isValid() && (!lastUpdate.isValid() || f->updatedAt > lastUpdate)) lastUpdate = f->updatedAt;
        }
        QString dates = QStringLiteral("创建：") + AppDateUtils::formatShortDate(folder->createdAt);
        // The update part appears only when the folder has files and at least one of them had a
        // valid time. An empty folder shows its creation date alone.
        if (!files.empty() && lastUpdate.isValid()) dates += QStringLiteral(" · 更新：") + AppDateUtils::formatShortDate(lastUpdate);
        // A folder with no cached playback state gets HasState false and empty file name and
        // times.
        const auto state = c.audio->getPlaybackStateCached(folder->id);
        // Values in Role order: FolderId, Name, HasState, StateFileName, StateTimes,
        // FileCountText, LengthText, DatesText, FileCount.
        rows.push_back({folder->id, folder->name, bool(state), state ? state->fileName : QString(),
                        state ? clock(state->positionMs) + QStringLiteral(" / ") + clock(state->durationMs) : QString(),
                        QStringLiteral("%1 个音频").arg(files.size()), totalLength(seconds), dates, int(files.size())});
    }
    // Replaces the whole list at once. The model emits countChanged only when the number of
    // folders differs.
    m_folders.reset(std::move(rows));

    // Cleared first, so a state whose audio file is missing or deleted leaves the continue card
    // hidden.
    m_continue.reset();
    if (auto recent = storage.getMostRecentPlaybackState()) {
        const auto file = storage.getAudioFile(recent->audioFileId);
        if (file && !file->isDeleted) m_continue = recent;
    }

    const auto settings = storage.getSettings();
    if (counts) {   // every word and sentence: not on each saved position
        // With no current group, "default" is used.
        const QString group = settings->currentGroupId.value_or(QStringLiteral("default"));
        m_dueWords = int(ReviewAlgorithm::getDueWords(storage.getAllWords(group)).size());
        m_dueSentences = int(storage.getDueSentences(group).size());
    }
    // Reset on every read. Signed out it stays 0; signed in, each file whose storage type is
    // external adds one.
    m_pendingUploads = 0;
    if (settings->isLoggedIn()) {
        for (const auto &folder : c.folders->folders())
            for (const auto &f : storage.getAudioFilesByFolder(folder->id)) m_pendingUploads += f->storageType == StorageType::external;
    }
    // Only the first call that finds a player connects its signals; later calls return at once.
    followPlayer();
    emit refreshed();
    // Emitted as well because the continue state may have changed without any player signal.
    emit continueTimesChanged();
}

void LibraryPageController::followPlayer() {
    // m_following stays false until a player exists, so a read made before the player is set tries
    // again on the next read.
    if (m_following || !context().player) return;
    m_following = true;
    AudioService *player = context().player;
    connect(player, &AudioService::positionChanged, this, &LibraryPageController::continueTimesChanged);
    connect(player, &AudioService::playerStateChanged, this, &LibraryPageController::continueTimesChanged);
    connect(player, &AudioService::durationChanged, this, &LibraryPageController::continueTimesChanged);
    if (AudioProvider *audio = context().audio) connect(audio, &AudioProvider::changed, this, &LibraryPageController::continueTimesChanged);
}

// Prefers the audio provider's cached most recent state, which moves during playback, and falls
// back to the state read in read(). showContinue looks at m_continue alone, so the card appears or
// hides only on a read.
std::shared_ptr<PlaybackState> LibraryPageController::continueState() const {
    if (AudioProvider *audio = context().audio)
        if (auto cached = audio->getMostRecentPlaybackStateCached()) return cached;
    return m_continue;
}

QString LibraryPageController::continueFileName() const {
    const auto state = continueState();
    return state ? state->fileName : QString();
}

bool LibraryPageController::playerPlaying() const { return context().player && context().player->isPlaying(); }

// While the player is playing past zero, its live position is shown; otherwise the saved position
// is used. The duration is the saved one when it is at least 1 ms, else the player's, else 0.
// Example: saved 187000 of 2700000 while paused gives "03:07 / 45:00".
QString LibraryPageController::continueTimes() const {
    const auto state = continueState();
    if (!state) return {};
    const AudioService *player = context().player;
    const bool live = player && player->isPlaying() && player->position() > 0;
    const qint64 position = live ? player->position() : state->positionMs;
    const qint64 duration = state->durationMs >= 1 ? state->durationMs : (player ? player->duration().value_or(0) : 0);
    return clock(position) + QStringLiteral(" / ") + clock(duration);
}

// Only an empty name is rejected before the provider is called. The list is then reread, due
// counts included.
bool LibraryPageController::createFolder(const QString &name) {
    if (name.isEmpty() || !context().folders) return false;
    context().folders->createFolder(name);
    refresh();
    return true;
}

bool LibraryPageController::renameFolder(const QString &folderId, const QString &name) {
    if (name.isEmpty() || !context().folders) return false;
    context().folders->renameFolder(folderId, name);
    refresh();
    return true;
}

// Returns empty when storage is missing, the id is unknown or the folder is marked deleted.
QString LibraryPageController::folderName(const QString &folderId) const {
    if (!context().storage) return {};
    const auto folder = context().storage->getFolder(folderId);
    return folder && !folder->isDeleted ? folder->name : QString();
}

// folderId is taken by value and the context is copied, because the coroutine resumes after the
// dialog and the screen may be gone by then.
QCoro::Task<void> LibraryPageController::deleteFolderAfterConfirm(QString folderId) {
    const ScreenContext c = context();
    if (!c.storage || !c.folders) co_return;
    const auto folder = c.storage->getFolder(folderId);
    if (!folder || folder->isDeleted) co_return;
    // The count in the prompt is read before asking, so files added while the dialog is open are
    // not in its text.
    const int files = int(c.storage->getAudioFilesByFolder(folderId).size());
    // The guard turns false when this controller is destroyed; it decides after the await whether
    // refresh() may still run.
    const auto guard = this->guard();
    const ConfirmRequest request{QStringLiteral("删除目录"),
                                 QStringLiteral("确定要删除「%1」吗？该目录下的 %2 个音频文件将一并删除。").arg(folder->name).arg(files),
                                 QStringLiteral("删除"), QStringLiteral("取消"), true};
    const std::optional<bool> answer = co_await ui().confirm(request);
    // A dismissed dialog with no answer counts as a refusal.
    if (!answer.value_or(false)) co_return;
    // The user asked for it: the deletion happens even when the screen is gone by now.
    c.folders->deleteFolderWithContents(folderId);
    if (guard) refresh();
}

void LibraryPageController::openFolder(const QString &folderId) {
    if (NavigationController *nav = context().navigation) nav->pushSubPage(kFileListPage, {{QStringLiteral("folderId"), folderId}});
}

// Does nothing for a null state, missing storage or a missing or deleted audio file. Otherwise it
// asks the page to open the player at the state's saved position.
void LibraryPageController::openPlayerFor(const std::shared_ptr<PlaybackState> &state) {
    if (!state || !context().storage) return;
    const auto file = context().storage->getAudioFile(state->audioFileId);
    if (!file || file->isDeleted) return;
    emit openPlayerRequested(file->id, state->positionMs);
}

void LibraryPageController::playFolder(const QString &folderId) {
    if (AudioProvider *audio = context().audio) openPlayerFor(audio->getPlaybackStateCached(folderId));
}

// Uses m_continue from the last read, not the provider's newer cached state, so the start position
// is the one stored at that read.
void LibraryPageController::continuePlaying() { openPlayerFor(m_continue); }

void LibraryPageController::togglePlayPause() {
    AudioService *player = context().player;
    if (!player) return;
    if (player->isPlaying()) player->pause();
    else player->resume();
}

} // namespace quorvel
