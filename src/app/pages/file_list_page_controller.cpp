/*
 * Drives the file list screen of one folder. It builds one list row per audio file from storage,
 * playback state and the transfer board, and runs the user's actions as coroutines: opening the
 * player, single and batch uploads and downloads against the object store, deleting, renaming,
 * reordering and importing audio or subtitles. setFolderId comes first: it wires the provider,
 * transfer-board and batch-flow signals and fills the list. The flows take a guard before waiting
 * and touch the screen or its UI host after a wait only while that guard holds. Batches run in the
 * shared batch flow, tagged with the folder id, so only this folder's screen shows or stops them.
 */
#include "pages/file_list_page_controller.h"

#include "main/flow.h"
#include "main/friendly_error.h"
#include "models/audio_file.h"
#include "models/playback_state.h"
#include "pages/library_page_controller.h"
#include "pages/subtitle_import.h"
#include "providers/audio_provider.h"
#include "providers/folder_provider.h"
#include "providers/transfer_board.h"
#include "services/cloud/auth_service.h"
#include "services/cloud/oss_service.h"
#include "services/playback/short_lived_players.h"
#include "services/storage/storage_service.h"
#include "services/subtitles/subtitle_parser.h"
#include "platform/data_directory.h"
#include "store/record_edit.h"
#include "utils/app_date_utils.h"
#include "utils/log.h"
#include "utils/user_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QUrl>

namespace quorvel {

namespace {

// These lower-case suffixes are the ones the file picker offers and that dropped items are
// filtered by.
const QStringList kAudioExtensions{QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("wav"),
                                   QStringLiteral("aac")};

// A file counts as present only when its path is set and names a regular file. A directory, or a
// file removed since, reads as absent.
bool existsLocally(const AudioFile &file) { return !file.filePath.isEmpty() && QFileInfo(file.filePath).isFile(); }

QString quoted(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// "上传中 42%": whole percent, truncated; nothing until the total is known.
std::optional<QString> percentText(const QString &prefix, qint64 done, qint64 total) {
    // For example, done 420 of total 1000 gives "上传中 42%". The clamp caps an over-reported done at
    // 100%.
    if (total <= 0) return std::nullopt;
    return prefix + QString::number(std::clamp<qint64>(done * 100 / total, 0, 100)) + QLatin1Char('%');
}

// The service's copy is the same file: same length and same MD5.
bool sameAsCloud(const std::optional<QJsonObject> &info, const QString &localPath) {
    // Without info there is nothing to match, so the copies count as different.
    if (!info) return false;
    const QJsonValue size = info->value(QStringLiteral("fileSize"));
    const QJsonValue md5 = info->value(QStringLiteral("md5"));
    if (!size.isDouble() || !md5.isString()) return false;
    // The length is compared first, so a size mismatch decides without hashing the local file. The
    // hash comparison ignores case, so upper and lower hex digits match.
    if (qint64(size.toDouble()) != QFileInfo(localPath).size()) return false;
    return md5.toString().compare(OssService::getFileMd5(localPath), Qt::CaseInsensitive) == 0;
}

QString localPath(const QString &pathOrUrl) {
    // A file URL, as a drop delivers it, becomes its local path. Any other text is taken as a path
    // already.
    const QUrl url(pathOrUrl);
    return url.isLocalFile() ? url.toLocalFile() : pathOrUrl;
}

bool isAudioPath(const QString &path) { return kAudioExtensions.contains(QFileInfo(path).suffix().toLower()); }

// The folder unless it is gone (deleted here or by a sync).
std::shared_ptr<Folder> liveFolder(const StorageService &storage, const QString &id) {
    // Both an unknown id and a soft-deleted folder give nullptr, and callers fall back to
    // defaults.
    auto folder = storage.getFolder(id);
    return folder && !folder->isDeleted ? folder : nullptr;
}

// An upload's result: the cloud copy's key, and the file counts as the app's own.
void saveUploaded(const std::shared_ptr<AudioFile> &file, const QString &objectKey) {
    // The object key is part of the file's wire form, so unlike a download, this edit moves
    // updatedAt.
    store::editRecord(file, [&](AudioFile &f) {
        f.objectKey = objectKey;
        f.storageType = StorageType::internal;
        f.updatedAt = AppDateUtils::now();
    });
}

// A download's result, flushed at once: the file on disk is useless without its record.
// updatedAt stays: where a copy lives is this machine's business.
void saveDownloaded(StorageService &storage, const std::shared_ptr<AudioFile> &file, const QString &path) {
    store::editRecord(file, [&](AudioFile &f) {
        f.filePath = path;
        f.storageType = StorageType::internal;
    });
    storage.audioFiles().flush();
}

} // namespace

// ListModel rows are positional: rowFor returns its values in this order of roles, and refresh
// relies on the file id being the first. m_probe defaults to ShortLivedPlayers::probeDuration and
// is what imports read durations through.
FileListPageController::FileListPageController(QObject *parent)
    : ScreenController(parent),
      m_files({{FileId, "fileId"},
               {FileName, "fileName"},
               {Subtitle, "subtitle"},
               {Busy, "busy"},
               {HasState, "hasState"},
               {Processed, "processed"},
               {UploadEnabled, "uploadEnabled"},
               {UploadTip, "uploadTip"},
               {DownloadEnabled, "downloadEnabled"},
               {DownloadTip, "downloadTip"}},
              this),
      m_probe([](QString path) { return ShortLivedPlayers::probeDuration(std::move(path)); }) {}

FileListPageController::~FileListPageController() = default;

QString FileListPageController::formatSize(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576) return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString FileListPageController::shortDuration(qint64 seconds) {
    // Negative values show as 0:00. The seconds are padded to two digits and the minutes are
    // unbounded: 125 gives "2:05" and 3725 gives "62:05".
    seconds = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void FileListPageController::setFolderId(const QString &id) {
    // Setting the same folder again does nothing, so a repeated binding does not reread or
    // reconnect.
    if (id == m_folderId) return;
    m_folderId = id;
    const ScreenContext &c = context();
    // Connected once, when the screen learns its folder; the holders outlive the screen.
    if (c.audio) connect(c.audio, &AudioProvider::changed, this, &FileListPageController::refresh, Qt::UniqueConnection);
    if (c.folders) connect(c.folders, &FolderProvider::changed, this, &FileListPageController::folderChanged, Qt::UniqueConnection);
    // m_boardConnection records this single connection, so a later folder change does not add a
    // second one.
    if (c.transfers && !m_boardConnection)
        m_boardConnection = connect(c.transfers, &TransferBoard::changed, this, &FileListPageController::redrawRow);
    // Each of the batch flow's signals leads to batchChanged, so the running state, text and
    // counter are reread.
    if (Flow *flow = batch()) {
        connect(flow, &Flow::runningChanged, this, &FileListPageController::batchChanged, Qt::UniqueConnection);
        connect(flow, &Flow::progressChanged, this, &FileListPageController::batchChanged, Qt::UniqueConnection);
        connect(flow, &Flow::cancelRequestedChanged, this, &FileListPageController::batchChanged, Qt::UniqueConnection);
    }
    // A changed record makes the audio provider notify, which redraws; otherwise read now.
    if (!checkLocalCopies()) refresh();
    emit folderChanged();
    emit batchChanged();
}

QString FileListPageController::folderName() const {
    const ScreenContext &c = context();
    if (!c.storage) return {};
    const auto folder = liveFolder(*c.storage, m_folderId);
    return folder ? folder->name : QString();
}

void FileListPageController::setReorderMode(bool on) {
    if (m_reorderMode == on) return;
    m_reorderMode = on;
    emit reorderModeChanged();
}

Flow *FileListPageController::batch() const { return context().batch; }

// A batch shows here only while it runs for this folder and no stop has been asked for. After
// cancelBatch, the text and counter go blank even while the current file still finishes.
bool FileListPageController::batchRunning() const {
    const Flow *flow = batch();
    return flow && flow->running() && !flow->cancelRequested() && flow->subject() == m_folderId;
}

QString FileListPageController::batchText() const { return batchRunning() ? batch()->status() : QString(); }

// For example, "正在处理 3 / 10" is built from the flow's done and total.
QString FileListPageController::batchCounter() const {
    if (!batchRunning()) return {};
    return QStringLiteral("正在处理 %1 / %2").arg(batch()->done()).arg(batch()->total());
}

// Brings each file's storage type in line with the disk. A present pending file becomes internal,
// and an absent file that is not pending becomes pending. A present external file stays external.
// A save that fails is logged and the loop goes on. The return value tells setFolderId whether a
// notification will redraw the list.
bool FileListPageController::checkLocalCopies() {
    const ScreenContext &c = context();
    if (!c.storage || !c.audio) return false;
    bool changed = false;
    for (const auto &file : c.storage->getAudioFilesByFolder(m_folderId)) {
        const bool exists = existsLocally(*file);
        std::optional<StorageType> next;
        if (exists && file->storageType == StorageType::pending) next = StorageType::internal;
        else if (!exists && file->storageType != StorageType::pending) next = StorageType::pending;
        if (!next) continue;
        try {
            // The local state of this machine, not an edit of the file: updatedAt stays.
            store::editRecord(file, [&](AudioFile &f) { f.storageType = *next; });
            changed = true;
        } catch (const std::exception &e) {
            qCWarning(lcLibrary).noquote() << "[FileList] storage type of" << file->id << "not saved:" << e.what();
        }
    }
    // A single notification after the loop, instead of one per file, rebuilds the list once.
    if (changed) c.audio->notifyChanged();
    return changed;
}

// The most recent playback state wins over the folder's saved one. Either counts only when it
// names this very file.
std::shared_ptr<PlaybackState> FileListPageController::stateFor(const AudioFile &file) const {
    const ScreenContext &c = context();
    if (auto recent = c.audio->getMostRecentPlaybackStateCached(); recent && recent->audioFileId == file.id) return recent;
    if (auto state = c.audio->getPlaybackStateCached(m_folderId); state && state->audioFileId == file.id) return state;
    return {};
}

// While a transfer has text for the file, that text is the subtitle. Otherwise the subtitle reads
// like "2:05 · 12 个句子 · 播放至 …", with the sentence count only for processed files that have at
// least one sentence.
ListModel::Row FileListPageController::rowFor(const std::shared_ptr<AudioFile> &file) const {
    const ScreenContext &c = context();
    const auto state = stateFor(*file);
    const bool busy = c.transfers && c.transfers->isBusy(file->id);
    QString subtitle;
    if (busy && !c.transfers->text(file->id).isEmpty()) {
        subtitle = c.transfers->text(file->id);
    } else {
        QStringList parts{shortDuration(file->duration)};
        if (file->isProcessed) {
            const auto count = c.storage->getSentencesByAudio(file->id).size();
            if (count > 0) parts << QStringLiteral("%1 个句子").arg(count);
        }
        if (state) parts << QStringLiteral("播放至 ") + LibraryPageController::clock(state->positionMs);
        subtitle = parts.join(QStringLiteral(" · "));
    }
    const bool exists = existsLocally(*file);
    // The size is read only when the file is present. Upload is offered only up to kUploadLimit,
    // and its tip tells which of absent, allowed or too large applies. Download is offered
    // whenever a non-empty object key exists, whether or not a local copy is there.
    const qint64 size = exists ? QFileInfo(file->filePath).size() : 0;
    const bool uploadEnabled = exists && size <= kUploadLimit;
    const QString uploadTip = !exists ? QStringLiteral("本设备中文件不存在")
                              : uploadEnabled ? QStringLiteral("上传到云端")
                                              : QStringLiteral("文件 ") + formatSize(size) + QStringLiteral("，超过 10MB 限制");
    const bool hasKey = file->objectKey && !file->objectKey->isEmpty();
    return {file->id, file->fileName, subtitle, busy, bool(state), file->isProcessed, uploadEnabled, uploadTip,
            hasKey, hasKey ? QStringLiteral("从云端下载") : QStringLiteral("云端文件不存在")};
}

void FileListPageController::refresh() {
    const ScreenContext &c = context();
    if (!c.storage || !c.audio) return;
    const auto files = c.audio->getAudioFiles(m_folderId);
    std::vector<ListModel::Row> rows;
    rows.reserve(files.size());
    for (const auto &file : files) rows.push_back(rowFor(file));

    // The same files in the same order (a saved position, every second while playing):
    // only the rows that changed redraw, and the list keeps its scroll and focus.
    bool sameFiles = int(rows.size()) == m_files.count();
    // Each current row's file id is compared with the first value of the new row at the same
    // place, which rowFor fills with the id.
    for (int i = 0; sameFiles && i < m_files.count(); ++i)
        sameFiles = m_files.value(i, FileId) == rows[size_t(i)][0];
    if (sameFiles) {
        // Updating row by row keeps the view's scroll and focus. A reset rebuilds the list.
        for (int i = 0; i < m_files.count(); ++i) m_files.setRow(i, std::move(rows[size_t(i)]));
    } else {
        m_files.reset(std::move(rows));
    }

    // The group label comes from the settings' current group, or "default" when none is set. A
    // group that no longer exists shows as "默认分组".
    const auto settings = c.storage->getSettings();
    const auto group = c.storage->getGroup(settings->currentGroupId.value_or(QStringLiteral("default")));
    m_groupName = group ? group->name : QStringLiteral("默认分组");
    m_signedIn = c.auth && c.auth->isLoggedIn();
    emit refreshed();
}

// This is driven by TransferBoard::changed. Only a row shown now is redrawn. A file that is gone
// or soft-deleted keeps its old row until the next refresh.
void FileListPageController::redrawRow(const QString &fileId) {
    const int row = rowOf(fileId);
    if (row < 0) return;
    const auto file = context().storage->getAudioFile(fileId);
    if (file && !file->isDeleted) m_files.setRow(row, rowFor(file));
}

int FileListPageController::rowOf(const QString &fileId) const {
    for (int i = 0; i < m_files.count(); ++i)
        if (m_files.value(i, FileId).toString() == fileId) return i;
    return -1;
}

QString FileListPageController::targetDirectory() const {
    const ScreenContext &c = context();
    // The directory is "<data dir>/sync/<folder name made path-safe>", with "audio" standing in
    // when the folder is gone. The context's data directory is used when set, and
    // DataDirectory::path otherwise.
    const QString base = c.dataDirectory.isEmpty() ? DataDirectory::path() : c.dataDirectory;
    const auto folder = liveFolder(*c.storage, m_folderId);
    // The folder's name is the user's text: one harmless path component, as downloads use.
    const QString sub = folder ? OssService::safePathComponent(folder->name) : QStringLiteral("audio");
    return base + QStringLiteral("/sync/") + sub;
}

void FileListPageController::setImporting(bool on, const QString &text) {
    // The signal is emitted only on a real change of state or text.
    if (m_importing == on && m_importText == text) return;
    m_importing = on;
    m_importText = text;
    emit importChanged();
}

// ---- opening the player -------------------------------------------------------------

QCoro::Task<void> FileListPageController::openFileFlow(QString fileId) {
    // The context is copied, not referenced, so the flow keeps valid service pointers after the
    // screen goes.
    const ScreenContext c = context();
    const auto file = c.storage ? c.storage->getAudioFile(fileId) : nullptr;
    // A file with a transfer under way is not opened. Its row shows it as busy.
    if (!file || file->isDeleted || (c.transfers && c.transfers->isBusy(fileId))) co_return;
    if (existsLocally(*file)) {
        const auto state = stateFor(*file);
        // A position of -1 tells the player that no saved state exists.
        emit openPlayerRequested(fileId, state ? state->positionMs : -1);
        co_return;
    }
    const auto guard = this->guard();
    ConfirmRequest request{QStringLiteral("无法播放"), QStringLiteral("音频文件尚未下载，是否立即下载？"),
                           QStringLiteral("下载"), QStringLiteral("取消"), false};
    const std::optional<bool> answer = co_await ui().confirm(std::move(request));
    // A dismissed dialog (no answer) counts as a refusal, just like "取消".
    if (!guard || answer != true) co_return;
    // Without an object key there is nothing to fetch, so the download is refused before it
    // starts.
    if (!file->objectKey || file->objectKey->isEmpty()) {
        ui().notice(QStringLiteral("下载失败"), QStringLiteral("云端文件不存在，下载失败"));
        co_return;
    }
    co_await runDownload(file);
}

// ---- single upload and download ------------------------------------------------------

QCoro::Task<void> FileListPageController::uploadFlow(QString fileId) {
    const ScreenContext c = context();
    const auto file = c.storage ? c.storage->getAudioFile(fileId) : nullptr;
    if (!file || file->isDeleted || !c.oss) co_return;
    const auto guard = this->guard();
    if (!existsLocally(*file)) {
        ui().notice(QStringLiteral("上传失败"), QStringLiteral("本设备中文件不存在"));
        co_return;
    }
    const qint64 size = QFileInfo(file->filePath).size();
    if (size > kUploadLimit) {
        ui().notice(QStringLiteral("上传失败"), QStringLiteral("文件 ") + formatSize(size) + QStringLiteral(" 超过10M无法上传"));
        co_return;
    }
    ConfirmRequest ask{QStringLiteral("上传到云端"), QStringLiteral("是否上传 ") + quoted(file->fileName) + QStringLiteral(" 到云端？"),
                       QStringLiteral("确定"), QStringLiteral("取消"), false};
    const std::optional<bool> answer = co_await ui().confirm(std::move(ask));
    if (!guard || answer != true) co_return;

    // Only a file that already has a key can have a cloud copy to compare with. A failed info
    // fetch ends the flow with a network notice. An identical copy asks a second time, and a
    // differing or unknown copy uploads at once.
    if (file->objectKey && !file->objectKey->isEmpty()) {
        std::optional<QJsonObject> info;
        bool failed = false;
        try {
            info = co_await c.oss->getFileInfo(*file->objectKey);
        } catch (const std::exception &e) {
            qCWarning(lcCloud).noquote() << "[FileList] file info failed:" << e.what();
            failed = true;
        }
        if (!guard) co_return;
        if (failed) {
            ui().notice(QStringLiteral("网络错误"), QStringLiteral("无法获取云端文件信息，请检查网络后重试"));
            co_return;
        }
        if (sameAsCloud(info, file->filePath)) {
            ConfirmRequest same{QStringLiteral("文件完全相同"), QStringLiteral("云端文件和本地文件完全相同，确认上传？"),
                                QStringLiteral("确认上传"), QStringLiteral("取消"), false};
            const std::optional<bool> again = co_await ui().confirm(std::move(same));
            if (!guard || again != true) co_return;
        }
    }
    co_await runUpload(file, false);
}

QCoro::Task<void> FileListPageController::runUpload(std::shared_ptr<AudioFile> file, bool afterImport) {
    // Everything the upload needs outlives the screen; the screen and its UI host are only
    // touched while the guard holds.
    const ScreenContext c = context();
    const auto guard = this->guard();
    UiHost *host = &ui();
    TransferBoard *board = c.transfers;
    // The transfer board holds the file's busy state. When begin returns false, nothing is
    // uploaded.
    if (board && !board->begin(file->id, QStringLiteral("上传中 0%"))) co_return;
    const QString id = file->id;
    // The progress callback captures the board and the id, not the screen, so progress keeps
    // updating the board after the screen closes.
    ProgressCallback progress = [board, id](qint64 done, qint64 total) {
        if (const auto text = percentText(QStringLiteral("上传中 "), done, total); board && text) board->update(id, *text);
    };
    QString failure;
    try {
        const UploadResult result = co_await c.oss->uploadAudio(file->filePath, file->folderId, progress);
        // The record is changed only after the upload itself succeeded.
        saveUploaded(file, result.objectKey);
    } catch (const std::exception &e) {
        failure = friendlyError(e);
        qCWarning(lcCloud).noquote() << (afterImport ? QStringLiteral("上传失败: ") + file->fileName + QStringLiteral(", 错误: ")
                                                     : QStringLiteral("_doUploadAudio error: "))
                                     << e.what();
    }
    // The busy state is ended in every case, before the guard is checked, so it clears even when
    // the screen is gone.
    if (board) board->end(id);
    if (!guard) co_return;
    if (failure.isEmpty()) host->showMessage(QStringLiteral("上传完成"), 4000);
    else if (afterImport) host->showMessage(QStringLiteral("上传失败: ") + file->fileName + QStringLiteral(" - ") + failure, 5000);
    else host->showMessage(failure, 5000);
}

QCoro::Task<void> FileListPageController::downloadFlow(QString fileId) {
    const ScreenContext c = context();
    const auto file = c.storage ? c.storage->getAudioFile(fileId) : nullptr;
    if (!file || file->isDeleted || !c.oss) co_return;
    const auto guard = this->guard();
    if (!file->objectKey || file->objectKey->isEmpty()) {
        ui().notice(QStringLiteral("下载失败"), QStringLiteral("云端文件不存在，下载失败"));
        co_return;
    }
    // With a local copy present, an identical cloud copy ends the flow, and a differing one needs
    // an overwrite confirmation. Without a local copy, the download starts directly.
    if (existsLocally(*file)) {
        std::optional<QJsonObject> info;
        bool failed = false;
        try {
            info = co_await c.oss->getFileInfo(*file->objectKey);
        } catch (const std::exception &e) {
            qCWarning(lcCloud).noquote() << "[FileList] file info failed:" << e.what();
            failed = true;
        }
        if (!guard) co_return;
        if (failed) {
            ui().notice(QStringLiteral("网络错误"), QStringLiteral("无法获取云端文件信息，请检查网络后重试"));
            co_return;
        }
        if (sameAsCloud(info, file->filePath)) {
            ui().notice(QStringLiteral("无需下载"), QStringLiteral("本地文件与云端完全相同，无需下载"));
            co_return;
        }
        ConfirmRequest ask{QStringLiteral("覆盖确认"), QStringLiteral("设备内文件已存在，是否覆盖？"),
                           QStringLiteral("覆盖下载"), QStringLiteral("取消"), false};
        const std::optional<bool> answer = co_await ui().confirm(std::move(ask));
        if (!guard || answer != true) co_return;
    }
    co_await runDownload(file);
}

QCoro::Task<void> FileListPageController::runDownload(std::shared_ptr<AudioFile> file) {
    const ScreenContext c = context();
    const auto guard = this->guard();
    UiHost *host = &ui();
    TransferBoard *board = c.transfers;
    if (board && !board->begin(file->id, QStringLiteral("下载中 0%"))) co_return;
    const QString id = file->id;
    ProgressCallback progress = [board, id](qint64 done, qint64 total) {
        if (const auto text = percentText(QStringLiteral("下载中 "), done, total); board && text) board->update(id, *text);
    };
    // The live folder's name picks the download's target directory, with "audio" when the folder
    // is gone.
    const auto folder = liveFolder(*c.storage, file->folderId);
    const QString folderName = folder ? folder->name : QStringLiteral("audio");
    QString failure;
    try {
        // value_or only covers the type: both callers have already checked that the key is set.
        const QString path = co_await c.oss->downloadAudio(file->objectKey.value_or(QString()), folderName, file->fileName,
                                                           progress, file->id);
        saveDownloaded(*c.storage, file, path);
    } catch (const std::exception &e) {
        failure = friendlyError(e);
        qCWarning(lcCloud).noquote() << "[FileList] download failed:" << e.what();
    }
    if (board) board->end(id);
    // Other views refresh after a successful download even when this screen is gone. The board is
    // cleared first either way.
    if (failure.isEmpty() && c.audio) c.audio->notifyChanged();
    if (!guard) co_return;
    if (failure.isEmpty()) host->showMessage(QStringLiteral("下载完成"), 4000);
    else host->notice(QStringLiteral("下载失败"), QStringLiteral("下载失败: ") + failure);
}

// ---- batches -------------------------------------------------------------------------

void FileListPageController::cancelBatch() {
    // Only a batch running for this folder is stopped. It stops between files, not in the middle
    // of one.
    if (Flow *flow = batch(); flow && flow->subject() == m_folderId) flow->cancel();
}

namespace {

// Skipped files count as neither a success nor a failure in the final report.
enum class BatchOutcome { Succeeded, Failed, Skipped };

// What one file of a batch works with; nothing of the screen, which may be gone.
struct BatchRun {
    // The context is held by value so a batch outlives its screen. hostLife tells whether host may
    // still be used.
    ScreenContext context;
    UiHost *host = nullptr;
    std::weak_ptr<const void> hostLife;
    QString folderId;
    void say(const QString &text) const {
        if (!hostLife.expired()) host->showMessage(text);
    }
};

// A failed info fetch counts as a failure instead of showing a notice as the single upload does.
// An identical cloud copy is skipped, with a message. The upload goes into run.folderId, the
// folder the batch was started for.
QCoro::Task<BatchOutcome> uploadOne(BatchRun run, std::shared_ptr<AudioFile> file, ProgressCallback progress) {
    const QString name = file->fileName;
    if (file->objectKey && !file->objectKey->isEmpty()) {
        std::optional<QJsonObject> info;
        try {
            info = co_await run.context.oss->getFileInfo(*file->objectKey);
        } catch (const std::exception &e) {
            qCWarning(lcCloud).noquote() << "批量上传 getFileInfo 异常: " + name + ", " + QString::fromUtf8(e.what());
            co_return BatchOutcome::Failed;
        }
        if (sameAsCloud(info, file->filePath)) {
            run.say(quoted(name) + QStringLiteral(" 云端文件已存在，无需上传"));
            co_return BatchOutcome::Skipped;
        }
    }
    try {
        const UploadResult result = co_await run.context.oss->uploadAudio(file->filePath, run.folderId, progress);
        saveUploaded(file, result.objectKey);
    } catch (const std::exception &e) {
        qCWarning(lcCloud).noquote() << "批量上传失败: " + name + ", 错误: " + QString::fromUtf8(e.what());
        co_return BatchOutcome::Failed;
    }
    co_return BatchOutcome::Succeeded;
}

// Candidates always have a key, so the info is always fetched. No info counts as a failure, and an
// identical local copy is skipped. Otherwise the file downloads without the overwrite question
// that the single download asks.
QCoro::Task<BatchOutcome> downloadOne(BatchRun run, std::shared_ptr<AudioFile> file, ProgressCallback progress) {
    const QString name = file->fileName;
    StorageService &storage = *run.context.storage;
    try {
        const std::optional<QJsonObject> info = co_await run.context.oss->getFileInfo(*file->objectKey);
        if (!info) {
            qCWarning(lcCloud).noquote() << "批量下载 文件不存在: " + name;
            co_return BatchOutcome::Failed;
        }
        if (existsLocally(*file) && sameAsCloud(info, file->filePath)) {
            run.say(quoted(name) + QStringLiteral(" 本地文件已存在，无需下载"));
            co_return BatchOutcome::Skipped;
        }
        const auto folder = liveFolder(storage, file->folderId);
        const QString path = co_await run.context.oss->downloadAudio(
            *file->objectKey, folder ? folder->name : QStringLiteral("audio"), name, progress, file->id);
        saveDownloaded(storage, file, path);
    } catch (const std::exception &e) {
        qCWarning(lcCloud).noquote() << "批量下载失败: " + name + ", 错误: " + QString::fromUtf8(e.what());
        co_return BatchOutcome::Failed;
    }
    co_return BatchOutcome::Succeeded;
}

// Both batches: asked first, then one file after the other in the root's transfer flow
// (the stop flag is read between files), and a report of the counts at the end.
using BatchStep = QCoro::Task<BatchOutcome> (*)(BatchRun, std::shared_ptr<AudioFile>, ProgressCallback);

QCoro::Task<void> startBatch(FileListPageController *screen, QString verb, std::vector<std::shared_ptr<AudioFile>> candidates,
                             BatchStep step) {
    const ScreenContext c = screen->context();
    Flow *flow = c.batch;
    // A batch already running anywhere, or a missing service, makes the call do nothing, with no
    // message.
    if (!c.storage || !c.oss || !flow || flow->running()) co_return;
    const QString title = QStringLiteral("批量") + verb;
    const auto guard = screen->guard();
    if (candidates.empty()) {
        screen->ui().notice(title, QStringLiteral("没有需要") + verb + QStringLiteral("的音频文件"));
        co_return;
    }
    ConfirmRequest ask{title, QStringLiteral("是否批量%1 %2 个音频文件？").arg(verb).arg(candidates.size()),
                       QStringLiteral("开始") + verb, QStringLiteral("取消"), false};
    const std::optional<bool> answer = co_await screen->ui().confirm(std::move(ask));
    if (!guard || answer != true) co_return;

    const BatchRun run{c, &screen->ui(), screen->ui().lifeToken(), screen->folderId()};
    // The body owns copies of the candidates and the run, so nothing in it depends on the screen
    // once flow->start has it.
    Flow::Body body = [candidates, run, step, verb, title](Flow &flow) -> QCoro::Task<void> {
        const int total = int(candidates.size());
        int succeeded = 0, failed = 0;
        // A stop request is read before each file, so the file under way finishes first.
        for (int i = 0; i < total && !flow.cancelRequested(); ++i) {
            const auto file = candidates[size_t(i)];
            const QString name = file->fileName;
            flow.report(QStringLiteral("正在处理 ") + name, i + 1, total);
            Flow *f = &flow;
            const QString prefix = QStringLiteral("正在") + verb + QLatin1Char(' ') + name + QLatin1Char(' ');
            // Percent updates keep the file's place in the count and change only the text, for
            // example "正在上传 a.mp3 42%".
            ProgressCallback progress = [f, prefix, i, total](qint64 done, qint64 all) {
                if (const auto text = percentText(prefix, done, all)) f->report(*text, i + 1, total);
            };
            const BatchOutcome outcome = co_await step(run, file, progress);
            if (outcome == BatchOutcome::Succeeded) ++succeeded;
            else if (outcome == BatchOutcome::Failed) ++failed;
        }
        // An empty report clears the status line once the loop ends.
        flow.report(QString());
        if (run.context.audio) run.context.audio->notifyChanged();
        // For example, "批量上传完成：成功 3 个，失败 1 个". Skipped files appear in neither count, so five
        // candidates can report three and one.
        QString report = title + QStringLiteral("完成：成功 %1 个").arg(succeeded);
        if (failed > 0) report += QStringLiteral("，失败 %1 个").arg(failed);
        if (!run.hostLife.expired()) run.host->notice(title, report);
    };
    // The folder id becomes the flow's subject, which batchRunning and cancelBatch compare
    // against.
    flow->start(std::move(body), run.folderId);
}

} // namespace

QCoro::Task<void> FileListPageController::batchUploadFlow() {
    std::vector<std::shared_ptr<AudioFile>> candidates;
    // Upload candidates are the files present on this device.
    if (context().audio)
        for (const auto &file : context().audio->getAudioFiles(m_folderId))
            if (existsLocally(*file)) candidates.push_back(file);
    co_await startBatch(this, QStringLiteral("上传"), std::move(candidates), &uploadOne);
}

QCoro::Task<void> FileListPageController::batchDownloadFlow() {
    std::vector<std::shared_ptr<AudioFile>> candidates;
    // Download candidates are the files with a non-empty object key.
    if (context().audio)
        for (const auto &file : context().audio->getAudioFiles(m_folderId))
            if (file->objectKey && !file->objectKey->isEmpty()) candidates.push_back(file);
    co_await startBatch(this, QStringLiteral("下载"), std::move(candidates), &downloadOne);
}

// ---- deleting, renaming, reordering -------------------------------------------------

QCoro::Task<void> FileListPageController::deleteFileFlow(QString fileId) {
    const ScreenContext c = context();
    const auto file = c.storage ? c.storage->getAudioFile(fileId) : nullptr;
    if (!file || file->isDeleted) co_return;
    const auto guard = this->guard();
    ConfirmRequest ask{QStringLiteral("删除音频"),
                       QStringLiteral("确定要删除 ") + quoted(file->fileName) + QStringLiteral(" 吗？\n删除后关联的句子数据也会被删除。"),
                       QStringLiteral("删除"), QStringLiteral("取消"), true};
    const std::optional<bool> answer = co_await ui().confirm(std::move(ask));
    if (answer != true) co_return;
    // Asked for by the user: the deletion goes through even if the screen closed meanwhile.
    for (const auto &sentence : c.storage->getSentencesByAudio(fileId)) c.storage->deleteSentence(sentence->id);
    c.audio->deleteAudioFile(fileId);
    if (!guard) co_return;
    ui().notice(QStringLiteral("删除音频"), QStringLiteral("已删除"));
}

bool FileListPageController::renameFolder(const QString &name) {
    const ScreenContext &c = context();
    // Returns false for an empty name, missing services or a folder that is gone. Otherwise it
    // hands the rename to the folder provider and returns true.
    if (name.isEmpty() || !c.storage || !c.folders || !liveFolder(*c.storage, m_folderId)) return false;
    c.folders->renameFolder(m_folderId, name);
    return true;
}

QCoro::Task<void> FileListPageController::deleteFolderFlow() {
    const ScreenContext c = context();
    const auto folder = c.storage ? liveFolder(*c.storage, m_folderId) : nullptr;
    if (!folder) co_return;
    const QString folderId = m_folderId;
    // The count in the question is the number of files the list holds now.
    const auto count = c.audio->getAudioFiles(folderId).size();
    const auto guard = this->guard();
    ConfirmRequest ask{QStringLiteral("目录删除"),
                       QStringLiteral("确定要删除「%1」吗？该目录下的 %2 个音频文件将一并删除。").arg(folder->name).arg(count),
                       QStringLiteral("删除"), QStringLiteral("取消"), true};
    const std::optional<bool> answer = co_await ui().confirm(std::move(ask));
    if (answer != true) co_return;
    c.folders->deleteFolderWithContents(folderId);
    // The folder's contents are gone either way. Only a screen that still exists is asked to
    // close.
    if (guard) emit closeRequested();
}

void FileListPageController::moveFile(int from, int to) {
    const ScreenContext &c = context();
    // to may equal the row count, which means the end of the list.
    if (!c.audio || from < 0 || from >= m_files.count() || to < 0 || to > m_files.count()) return;
    try {
        c.audio->reorderAudioFiles(m_folderId, from, to);
    } catch (const std::exception &e) {
        qCWarning(lcLibrary).noquote() << "[FileList] reorder not saved:" << e.what();
        ui().showMessage(friendlyError(e), 4000);
    }
    // The list is refreshed even after a failed save, so it shows the order actually stored.
    refresh();
}

// ---- importing -----------------------------------------------------------------------

void FileListPageController::importDropped(const QStringList &pathsOrUrls) {
    QStringList audio;
    // Items that are not audio are dropped silently, and a drop with no audio at all does nothing.
    for (const QString &item : pathsOrUrls)
        if (const QString path = localPath(item); isAudioPath(path)) audio << path;
    if (!audio.isEmpty()) importAudioFlow(audio);
}

QCoro::Task<void> FileListPageController::importAudioFlow(QStringList paths) {
    const ScreenContext c = context();
    // A second import is refused while one is under way.
    if (!c.storage || !c.audio || m_importing) co_return;
    const auto guard = this->guard();
    UiHost *host = &ui();
    if (paths.isEmpty()) {
        // Without given paths, the user picks the files. An empty pick ends the flow.
        paths = co_await host->pickFiles(QStringLiteral("选择音频文件"), kAudioExtensions, true);
        if (!guard || paths.isEmpty()) co_return;
    }
    const QString folderId = m_folderId;
    // The probe is copied so the whole run uses one probe even if m_probe changes meanwhile.
    const DurationProbe probe = m_probe;
    std::vector<std::shared_ptr<AudioFile>> added;
    setImporting(true, QStringLiteral("正在导入…"));
    QString failure;
    try {
        const QString directory = targetDirectory();
        // Only a directory failure aborts the whole import with a notice. An error on a single
        // file is logged and that file is skipped.
        if (!QDir().mkpath(directory)) throw UserError(QStringLiteral("无法创建目录 ") + directory);
        // The directory is restricted to the owner. Each copy below is likewise restricted to
        // owner read and write.
        QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        for (int i = 0; i < paths.size(); ++i) {
            const QString source = localPath(paths[i]);
            const QString name = QFileInfo(source).fileName();
            if (guard) setImporting(true, QStringLiteral("正在复制第 %1 / %2 个文件：%3").arg(i + 1).arg(paths.size()).arg(name));
            QString copy;
            try {
                // "<UTC ms>_<name>"; a later millisecond when that name is taken.
                qint64 stamp = QDateTime::currentMSecsSinceEpoch();
                // When a stamp's name is already taken, the stamp rises by one millisecond and the
                // name is tried again, until it is unused.
                do {
                    copy = directory + QLatin1Char('/') + QString::number(stamp++) + QLatin1Char('_') +
                           OssService::safePathComponent(name);
                } while (QFileInfo::exists(copy));
                QFile in(source);
                if (!in.copy(copy)) throw UserError(QStringLiteral("无法复制文件：") + in.errorString());
                QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                const std::optional<qint64> ms = co_await probe(copy);
                // For example, a probe of 61500 ms gives 61 seconds. A failed probe gives 0.
                const qint64 seconds = ms ? std::max<qint64>(*ms, 0) / 1000 : 0;
                added.push_back(c.audio->addAudioFile(seconds, name, copy, folderId));
            } catch (const std::exception &e) {
                qCWarning(lcLibrary).noquote() << "导入失败: " + name + ", 错误: " + QString::fromUtf8(e.what());
                // A copy that did not become the last added record, for example because the probe
                // or the record step failed, is removed again.
                if (!copy.isEmpty() && (added.empty() || added.back()->filePath != copy)) QFile::remove(copy);
            }
        }
    } catch (const std::exception &e) {
        failure = friendlyError(e);
    }
    if (!guard) co_return;   // the records are in; the screen and its host are gone
    setImporting(false);
    if (!failure.isEmpty()) {
        host->notice(QStringLiteral("导入失败"), QStringLiteral("导入失败: ") + failure);
        co_return;
    }
    host->showMessage(QStringLiteral("成功导入 %1 个音频文件").arg(added.size()));
    // Uploading is offered only when something was added and the user is signed in with a storage
    // service.
    if (added.empty() || !c.auth || !c.auth->isLoggedIn() || !c.oss) co_return;
    ConfirmRequest ask{QStringLiteral("立即上传"), QStringLiteral("是否将导入的 %1 个音频文件上传到云端？").arg(added.size()),
                       QStringLiteral("立即上传"), QStringLiteral("稍后"), false};
    const std::optional<bool> answer = co_await host->confirm(std::move(ask));
    if (!guard || answer != true) co_return;
    // Uploads run one after the other. The loop ends once the screen is gone.
    for (const auto &file : added) {
        if (!guard) co_return;
        if (!file->isInBox()) continue;   // deleted meanwhile
        co_await runUpload(file, true);
    }
}

void FileListPageController::importSubtitleDropped(const QString &fileId, const QString &pathOrUrl) {
    const QString path = localPath(pathOrUrl);
    // Only files with a suffix the subtitle parser supports are imported.
    if (SubtitleParser::supportedExtensions().contains(QFileInfo(path).suffix().toLower())) importSubtitlesFlow(fileId, path);
}

QCoro::Task<void> FileListPageController::importSubtitlesFlow(QString fileId, QString path) {
    const ScreenContext c = context();
    const auto file = c.storage ? c.storage->getAudioFile(fileId) : nullptr;
    if (!file || file->isDeleted) co_return;
    const auto guard = this->guard();
    const std::optional<int> imported = co_await quorvel::importSubtitles(ui(), *c.storage, file, path);
    if (!guard) co_return;
    // importSubtitles returns a count only when the import went through, and only then is the list
    // redrawn.
    if (imported) refresh();
}

} // namespace quorvel
