#pragma once

#include "pages/list_model.h"
#include "pages/screen_controller.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class AudioFile;
class Flow;
struct PlaybackState;

// A folder's file list: its audio files as rows, importing audio and subtitles, single
// and batch uploads and downloads, reordering, deleting files, renaming and deleting the
// folder, and opening a file in the player. Batches run in the root's transfer flow and
// single transfers are kept on the root's transfer board, so both go on, and stay
// visible, when the user leaves the screen and comes back.
class FileListPageController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString folderId READ folderId WRITE setFolderId NOTIFY folderChanged)
    Q_PROPERTY(QString folderName READ folderName NOTIFY folderChanged)
    Q_PROPERTY(QString groupName READ groupName NOTIFY refreshed)
    Q_PROPERTY(quorvel::ListModel *files READ files CONSTANT)
    Q_PROPERTY(bool hasFiles READ hasFiles NOTIFY refreshed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY refreshed)
    Q_PROPERTY(bool reorderMode READ reorderMode WRITE setReorderMode NOTIFY reorderModeChanged)
    Q_PROPERTY(bool batchRunning READ batchRunning NOTIFY batchChanged)
    Q_PROPERTY(QString batchText READ batchText NOTIFY batchChanged)
    Q_PROPERTY(QString batchCounter READ batchCounter NOTIFY batchChanged)
    Q_PROPERTY(bool importing READ importing NOTIFY importChanged)
    Q_PROPERTY(QString importText READ importText NOTIFY importChanged)
public:
    enum Role {
        FileId = Qt::UserRole,
        FileName,
        Subtitle,        // "3:05 · 42 个句子 · 播放至 01:15", or the transfer's progress text
        Busy,            // an upload or download of this file runs
        HasState,        // a play button opens the player at the saved position
        Processed,
        UploadEnabled,
        UploadTip,
        DownloadEnabled,
        DownloadTip,
    };
    Q_ENUM(Role)

    static constexpr qint64 kUploadLimit = 10 * 1024 * 1024;

    explicit FileListPageController(QObject *parent = nullptr);
    ~FileListPageController() override;

    QString folderId() const { return m_folderId; }
    // Opening: checks every file's local copy, then reads the rows.
    void setFolderId(const QString &id);
    QString folderName() const;
    QString groupName() const { return m_groupName; }
    ListModel *files() { return &m_files; }
    bool hasFiles() const { return m_files.count() > 0; }
    bool signedIn() const { return m_signedIn; }
    bool reorderMode() const { return m_reorderMode; }
    void setReorderMode(bool on);
    bool batchRunning() const;
    QString batchText() const;
    QString batchCounter() const;
    bool importing() const { return m_importing; }
    QString importText() const { return m_importText; }

    // The length of the file duration a test's fake back end reports; the application
    // probes with a silent player of the media back end.
    using DurationProbe = std::function<QCoro::Task<std::optional<qint64>>(QString)>;
    void setDurationProbe(DurationProbe probe) { m_probe = std::move(probe); }

    Q_INVOKABLE void refresh();
    // Local copies that vanished make their records pending; copies that came back make
    // them internal again. True when a record changed.
    bool checkLocalCopies();

    Q_INVOKABLE void openFile(const QString &fileId) { openFileFlow(fileId); }
    QCoro::Task<void> openFileFlow(QString fileId);
    Q_INVOKABLE void importAudio() { importAudioFlow({}); }
    // Files dropped onto the list (local paths or file URLs): audio files are imported,
    // others ignored.
    Q_INVOKABLE void importDropped(const QStringList &pathsOrUrls);
    // `paths` empty: the user picks the files.
    QCoro::Task<void> importAudioFlow(QStringList paths);
    Q_INVOKABLE void importSubtitles(const QString &fileId) { importSubtitlesFlow(fileId, {}); }
    Q_INVOKABLE void importSubtitleDropped(const QString &fileId, const QString &pathOrUrl);
    QCoro::Task<void> importSubtitlesFlow(QString fileId, QString path);
    Q_INVOKABLE void upload(const QString &fileId) { uploadFlow(fileId); }
    QCoro::Task<void> uploadFlow(QString fileId);
    Q_INVOKABLE void download(const QString &fileId) { downloadFlow(fileId); }
    QCoro::Task<void> downloadFlow(QString fileId);
    Q_INVOKABLE void batchUpload() { batchUploadFlow(); }
    QCoro::Task<void> batchUploadFlow();
    Q_INVOKABLE void batchDownload() { batchDownloadFlow(); }
    QCoro::Task<void> batchDownloadFlow();
    Q_INVOKABLE void cancelBatch();
    Q_INVOKABLE void deleteFile(const QString &fileId) { deleteFileFlow(fileId); }
    QCoro::Task<void> deleteFileFlow(QString fileId);
    // False (nothing renamed) for an empty name or a missing folder.
    Q_INVOKABLE bool renameFolder(const QString &name);
    Q_INVOKABLE void deleteFolder() { deleteFolderFlow(); }
    QCoro::Task<void> deleteFolderFlow();
    // Drag-and-drop convention of the audio provider: `to` counts the gap before the move.
    Q_INVOKABLE void moveFile(int from, int to);
    Q_INVOKABLE int rowOf(const QString &fileId) const;

    // "512 B", "1.5 KB", "10.0 MB".
    static QString formatSize(qint64 bytes);
    // "3:05": minutes unpadded, seconds two digits.
    static QString shortDuration(qint64 seconds);

signals:
    void folderChanged();
    void refreshed();
    void reorderModeChanged();
    void batchChanged();
    void importChanged();
    // The page pushes the player; positionMs -1 = from the start.
    void openPlayerRequested(const QString &audioFileId, qint64 positionMs);
    // The folder was deleted: the page goes back to the library.
    void closeRequested();

private:
    ListModel::Row rowFor(const std::shared_ptr<AudioFile> &file) const;
    void redrawRow(const QString &fileId);
    std::shared_ptr<PlaybackState> stateFor(const AudioFile &file) const;
    QString targetDirectory() const;
    QCoro::Task<void> runUpload(std::shared_ptr<AudioFile> file, bool quiet);
    QCoro::Task<void> runDownload(std::shared_ptr<AudioFile> file);
    Flow *batch() const;
    void setImporting(bool on, const QString &text = QString());

    QString m_folderId;
    ListModel m_files;
    QString m_groupName;
    bool m_signedIn = false;
    bool m_reorderMode = false;
    bool m_importing = false;
    QString m_importText;
    DurationProbe m_probe;
    QMetaObject::Connection m_boardConnection;
};

} // namespace quorvel
