/*
 * Drives the sync tab. refresh reads the sign-in state, the latest sync time and the per-table
 * pending counts into properties and the pending list model. startSyncFlow checks its
 * preconditions, offers the waiting uploads, then hands a body to the shared sync flow. That body
 * uploads the chosen files, runs the record sync with throttled progress written to the shared
 * board, and on success offers to download files that exist only in the cloud. The body uses only
 * copied pointers and the board, testing the guard after each wait, and a finished run calls
 * refresh again.
 */
#include "pages/sync_page_controller.h"

#include "main/flow.h"
#include "main/friendly_error.h"
#include "models/audio_file.h"
#include "platform/keep_awake.h"
#include "providers/audio_provider.h"
#include "providers/sync_board.h"
#include "services/cloud/api_client.h"
#include "services/cloud/auth_service.h"
#include "services/cloud/oss_service.h"
#include "services/storage/storage_service.h"
#include "services/sync/sync_service.h"
#include "store/record_edit.h"
#include "utils/app_date_utils.h"
#include "utils/log.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace quorvel {

namespace {

using Files = std::vector<std::shared_ptr<AudioFile>>;

// Whole percent of `done` over `total`, clamped to 0..100, after the prefix: 512 of 1024 gives
// "上传中 50%". `total` must be above 0; both progress callbacks return early otherwise.
QString percent(const QString &prefix, qint64 done, qint64 total) {
    return prefix + QString::number(std::clamp<qint64>(done * 100 / total, 0, 100)) + QLatin1Char('%');
}

// Local files not yet uploaded: external storage and no object key.
Files waitingForUpload(StorageService &storage) {
    Files out;
    for (const auto &f : storage.getAllAudioFiles())
        if (f->storageType == StorageType::external && !f->objectKey) out.push_back(f);
    return out;
}

// Files known only in the cloud: storage pending but an object key present.
Files waitingForDownload(StorageService &storage) {
    Files out;
    for (const auto &f : storage.getAllAudioFiles())
        if (f->storageType == StorageType::pending && f->objectKey) out.push_back(f);
    return out;
}

// Fills the board's progress card from a sync report. A "push" phase reads as upload, any other as
// download. An unknown total (below 1) shows an empty bar and "..." for the count; 3 of 12 gives
// 0.25 and "3 / 12".
void setProgress(SyncBoard &board, const SyncProgress &p) {
    board.hasProgress = true;
    board.progressTitle = (p.phase == QLatin1String("push") ? QStringLiteral("上传中") : QStringLiteral("下载中")) +
                          QStringLiteral(": ") + SyncPageController::tableLabel(p.table);
    board.progressValue = p.total < 1 ? 0.0 : std::clamp(double(p.current) / double(p.total), 0.0, 1.0);
    board.progressCount = QString::number(p.current) + QStringLiteral(" / ") +
                          (p.total < 1 ? QStringLiteral("...") : QString::number(p.total));
    board.notify();
}

// Hides the transfer card and clears its file, status and counters; both the upload loop and the
// download loop end with it.
void endTransfer(SyncBoard &board) {
    board.transferActive = false;
    board.transferStatus.clear();
    board.transferFile.clear();
    board.transferCurrent = board.transferTotal = 0;
    board.notify();
}

} // namespace

// m_last starts at -1, so the first report always passes. With a 200 ms interval and a pass at
// 1000, a report at 1150 is dropped and one at 1200 passes; dropped reports do not move m_last.
bool ReportThrottle::pass(qint64 nowMs) {
    if (m_last >= 0 && nowMs - m_last < m_interval) return false;
    m_last = nowMs;
    return true;
}

// The pending list exposes the Label and CountText roles to QML as "label" and "countText"; the
// clock defaults to wall-clock milliseconds.
SyncPageController::SyncPageController(QObject *parent)
    : ScreenController(parent), m_pending({{Label, "label"}, {CountText, "countText"}}, this) {
    m_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QString SyncPageController::tableLabel(const QString &table) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("folders"), QStringLiteral("目录")},
        {QStringLiteral("audio_files"), QStringLiteral("音频文件")},
        {QStringLiteral("groups"), QStringLiteral("复习分组")},
        {QStringLiteral("sentences"), QStringLiteral("句子")},
        {QStringLiteral("words"), QStringLiteral("单词")},
        {QStringLiteral("sentence_words"), QStringLiteral("句子单词关联")},
        {QStringLiteral("review_histories"), QStringLiteral("复习记录")},
    };
    return labels.value(table, table);
}

QStringList SyncPageController::nameLines(const Files &files, int shown) {
    QStringList lines;
    for (int i = 0; i < int(files.size()) && i < shown; ++i) lines << QStringLiteral("  • ") + files[size_t(i)]->fileName;
    // The summary line gives the total count, not the remainder: 7 files with `shown` 5 give five
    // names and "等共 7 个".
    if (int(files.size()) > shown) lines << QStringLiteral("  • ... 等共 %1 个").arg(files.size());
    return lines;
}

QStringList SyncPageController::resultLines(const QList<QPair<QString, int>> &counts) {
    int sum = 0;
    for (const auto &c : counts) sum += c.second;
    QStringList lines;
    // With no positive total the card gets no lines at all.
    if (sum <= 0) return lines;
    lines << QStringLiteral("共同步 %1 条记录").arg(sum);
    for (const auto &[name, count] : counts) {
        if (count <= 0) continue;
        const bool push = name.startsWith(QLatin1String("push_"));
        // The table is everything after the first underscore: "pull_audio_files" gives
        // "audio_files" and a download line; only a "push_" prefix counts as upload.
        const QString table = name.mid(name.indexOf(QLatin1Char('_')) + 1);
        lines << (push ? QStringLiteral("上传 ") : QStringLiteral("下载 ")) + tableLabel(table) + QStringLiteral(": %1 条").arg(count);
    }
    return lines;
}

void SyncPageController::setShowStats(bool on) {
    if (m_showStats == on) return;
    m_showStats = on;
    emit changed();
}

QStringList SyncPageController::statsLines() const {
    StorageService *storage = context().storage;
    if (!m_showStats || !storage) return {};
    QStringList lines;
    try {
        // Counts every record of a box and those marked deleted, giving total, deleted and live.
        auto line = [&](const QString &name, const auto &box) {
            int total = 0, deleted = 0;
            box.forEach([&](const auto &r) {
                ++total;
                if (r.isDeleted) ++deleted;
            });
            lines << QStringLiteral("%1: 总%2 / 删%3 / 活%4").arg(name).arg(total).arg(deleted).arg(total - deleted);
        };
        line(QStringLiteral("folders"), storage->folders());
        line(QStringLiteral("audio_files"), storage->audioFiles());
        line(QStringLiteral("sentences"), storage->sentences());
        line(QStringLiteral("words"), storage->words());
        int links = 0;
        // Links get only a total, without the deleted split.
        storage->sentenceWords().forEach([&](const auto &) { ++links; });
        lines << QStringLiteral("sentence_words: 总%1").arg(links);
        line(QStringLiteral("review_history"), storage->reviewHistory());
        line(QStringLiteral("groups"), storage->groups());
    } catch (const std::exception &e) {
        // Any exception while reading replaces all lines with a single failure line.
        return {QStringLiteral("统计失败: ") + QString::fromUtf8(e.what())};
    }
    return lines;
}

void SyncPageController::refresh() {
    const ScreenContext &c = context();
    if (!c.storage) return;
    const auto settings = c.storage->getSettings();
    m_signedIn = settings->isLoggedIn();
    m_email = settings->userEmail.value_or(QString());
    QDateTime latest;
    // lastSyncAt holds several times; the latest valid one is shown in local time, and unparsable
    // entries are skipped.
    if (settings->lastSyncAt)
        for (const QString &text : *settings->lastSyncAt)
            if (const QDateTime t = AppDateUtils::parseApiTime(text); t.isValid() && (!latest.isValid() || t > latest)) latest = t;
    m_lastSync = latest.isValid() ? latest.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("从未同步");
    std::vector<ListModel::Row> rows;
    // Pending counts are read only when signed in and a sync service exists; zero counts get no
    // row.
    if (m_signedIn && c.sync) {
        for (const auto &[table, count] : c.sync->getPendingSyncCounts())
            if (count > 0) rows.push_back({tableLabel(table), QStringLiteral("%1 条").arg(count)});
    }
    // Signed out, rows is always empty here, so the list is cleared.
    if (m_signedIn || rows.empty()) m_pending.reset(std::move(rows));
    emit changed();
}

QCoro::Task<void> SyncPageController::startSyncFlow(bool full) {
    // A copy of the context: the flow body keeps these pointers after the controller is gone.
    const ScreenContext c = context();
    // Does nothing while a run is under way or the board is busy, or when a needed service is
    // missing.
    if (!c.storage || !c.sync || !c.syncRun || !c.syncBoard || c.syncRun->running() || c.syncBoard->busy()) co_return;
    if (!c.storage->getSettings()->isLoggedIn()) {
        emit loginRequested();
        co_return;
    }
    // The full-sync reset happens before any dialog; cancelling below does not undo it.
    if (full) c.sync->resetForFullSync();
    // Tested after each wait: steps that follow a suspension run only while it still holds.
    const auto guard = this->guard();

    // Files not yet in cloud storage may go up first.
    Files uploads = waitingForUpload(*c.storage);
    bool upload = false;
    if (!uploads.empty()) {
        QStringList message{QStringLiteral("待上传文件 (%1)：").arg(uploads.size())};
        message << nameLines(uploads, 5);
        ConfirmRequest ask{QStringLiteral("同步前检查"), message.join(QLatin1Char('\n')), QStringLiteral("上传并同步"),
                           QStringLiteral("取消返回"), false, QStringLiteral("暂不上传，继续同步")};
        // Nothing or 0 ends the flow here; 2 turns the uploads on, and any other answer syncs
        // without them.
        const std::optional<int> answer = co_await ui().choose(std::move(ask));
        if (!guard || !answer || *answer == 0) co_return;
        upload = *answer == 2;
    }

    // The body captures copies and this host pointer, never `this`, because the sync flow may run
    // it after the controller is destroyed.
    UiHost *host = &ui();
    const auto clock = m_clock;
    Flow::Body body = [c, guard, host, uploads, upload, clock](Flow &) -> QCoro::Task<void> {
        SyncBoard &board = *c.syncBoard;
        // Uploads run only when chosen and a cloud storage service exists; a failed file is logged
        // and the loop goes on with the next.
        if (upload && c.oss) {
            board.transferActive = true;
            board.transferTotal = int(uploads.size());
            board.notify();
            for (int i = 0; i < int(uploads.size()); ++i) {
                if (!guard) break;
                const auto file = uploads[size_t(i)];
                board.transferCurrent = i + 1;
                board.transferStatus = QStringLiteral("上传中 0%");
                board.transferFile = file->fileName;
                board.notify();
                SyncBoard *b = &board;
                // Reports with an unknown total are dropped, which also keeps percent from
                // dividing by zero.
                ProgressCallback progress = [b](qint64 done, qint64 total) {
                    if (total <= 0) return;
                    b->transferStatus = percent(QStringLiteral("上传中 "), done, total);
                    b->notify();
                };
                try {
                    const UploadResult result = co_await c.oss->uploadAudio(file->filePath, file->folderId, progress);
                    // The object key is stored only after a successful upload, so a failed file
                    // still counts as waiting next time.
                    store::editRecord(file, [&](AudioFile &f) {
                        f.objectKey = result.objectKey;
                        f.updatedAt = AppDateUtils::now();
                    });
                } catch (const std::exception &e) {
                    qCWarning(lcSync).noquote() << "上传/处理失败: " + file->fileName + ", " + QString::fromUtf8(e.what());
                }
            }
            if (c.api) c.api->resetConnection();
            endTransfer(board);
        }

        // Clears the previous result and error so the card shows only this run.
        board.syncing = true;
        board.hasProgress = false;
        board.hasResult = false;
        board.resultLines.clear();
        board.errorText.clear();
        board.notify();
        // Keep-awake is held under the "sync" name until the end of the body, downloads included.
        if (c.keepAwake) c.keepAwake->setEnabled(QStringLiteral("sync"), true);
        // Shared so that copies of the progress callback use one throttle; the injected clock lets
        // tests drive the 200 ms rule.
        auto throttle = std::make_shared<ReportThrottle>(200);
        SyncBoard *b = &board;
        SyncService::ProgressCallback onProgress = [b, throttle, clock](const SyncProgress &p) {
            if (throttle->pass(clock())) setProgress(*b, p);
        };
        bool succeeded = false;
        try {
            // Success gives result lines; a failed result gives its message; a thrown error gives
            // a friendly text and leaves hasResult false. Only success goes on to the downloads.
            const SyncResult result = co_await c.sync->sync(onProgress);
            board.hasResult = true;
            board.resultSuccess = result.success;
            board.resultLines = result.success ? resultLines(result.counts) : QStringList();
            if (!result.success) board.errorText = result.errorMessage;
            succeeded = result.success;
        } catch (const std::exception &e) {
            board.errorText = friendlyError(e);
        }
        board.notify();

        // Files that exist only in cloud storage may come down now.
        if (succeeded && guard) {
            const Files downloads = waitingForDownload(*c.storage);
            if (downloads.empty()) {
                host->notice(QStringLiteral("同步"), QStringLiteral("同步完成"));
            } else {
                QStringList message{QStringLiteral("同步完成，有 %1 个音频文件尚未下载到本地，是否立即下载？").arg(downloads.size()),
                                    QStringLiteral("文件列表：")};
                message << nameLines(downloads, 10);
                ConfirmRequest ask{QStringLiteral("发现待下载文件"), message.join(QLatin1Char('\n')), QStringLiteral("立即下载"),
                                   QStringLiteral("稍后下载"), false};
                const std::optional<bool> answer = co_await host->confirm(std::move(ask));
                // Downloads start only on an explicit confirm; a dismissal is treated like
                // "later".
                if (answer == true && guard && c.oss) {
                    board.transferActive = true;
                    board.transferTotal = int(downloads.size());
                    board.transferStatus = QStringLiteral("下载中");
                    board.notify();
                    int ok = 0, failed = 0;
                    for (const auto &file : downloads) {
                        if (!guard) break;
                        // The position counts files tried so far, successes and failures alike.
                        board.transferCurrent = ok + failed + 1;
                        board.transferFile = file->fileName;
                        board.transferStatus = QStringLiteral("下载中");
                        board.notify();
                        ProgressCallback progress = [b](qint64 done, qint64 total) {
                            if (total <= 0) return;
                            b->transferStatus = percent(QStringLiteral("下载中 "), done, total);
                            b->notify();
                        };
                        // A deleted folder still names the directory its files go to.
                        const auto folder = c.storage->getFolder(file->folderId);
                        try {
                            // "audio" names the directory when no folder record is found.
                            const QString path = co_await c.oss->downloadAudio(
                                *file->objectKey, folder ? folder->name : QStringLiteral("audio"), file->fileName, progress, file->id);
                            store::editRecord(file, [&](AudioFile &f) {
                                f.filePath = path;
                                f.storageType = StorageType::internal;
                            });
                            // Written out after each file, so every finished download's new path
                            // is stored before the next one starts.
                            c.storage->audioFiles().flush();
                            ++ok;
                        } catch (const std::exception &e) {
                            qCWarning(lcSync).noquote() << "下载失败: " + file->fileName + ", " + QString::fromUtf8(e.what());
                            ++failed;
                        }
                    }
                    // The report appears only when the loop went through every file; a loop cut
                    // short by the guard ends without it.
                    if (guard && ok + failed == int(downloads.size())) {
                        // The transfer card stays until the report is closed.
                        const QString title = QStringLiteral("下载完成");
                        const QString report = QStringLiteral("下载完成：成功 %1 个，失败 %2 个").arg(ok).arg(failed);
                        co_await host->notice(title, report);
                    }
                    endTransfer(board);
                    // Tells the audio provider its files changed, since paths and storage types
                    // were edited.
                    if (c.audio) c.audio->notifyChanged();
                } else if (guard) {
                    // Declined or dismissed: a notice only, with the count still waiting.
                    host->notice(QStringLiteral("同步完成"), QStringLiteral("同步完成，有 %1 个文件待下载").arg(downloads.size()));
                }
            }
        }
        // Keep-awake is released and the board leaves the syncing state whatever the result.
        if (c.keepAwake) c.keepAwake->setEnabled(QStringLiteral("sync"), false);
        board.syncing = false;
        board.notify();
    };
    // The sync flow takes ownership of the body; start is not awaited here.
    c.syncRun->start(std::move(body));
    // The screen shows the run's end through the board; a finished run updates the counts.
    if (!guard) co_return;
    // UniqueConnection keeps repeated starts from connecting refresh more than once.
    connect(c.syncRun, &Flow::finished, this, &SyncPageController::refresh, Qt::UniqueConnection);
}

} // namespace quorvel
