#pragma once

#include "pages/list_model.h"
#include "pages/screen_controller.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quorvel {

struct PlaybackState;

// The library tab: the folders as cards, the "继续播放" card of the most recently played
// folder and the daily goal card's counts. Every number is read afresh on refresh(),
// which the page calls whenever the folders, the audio files or the application's
// foreground state change.
class LibraryPageController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quorvel::ListModel *folders READ folders CONSTANT)
    Q_PROPERTY(bool hasFolders READ hasFolders NOTIFY refreshed)
    Q_PROPERTY(bool showContinue READ showContinue NOTIFY refreshed)
    Q_PROPERTY(QString continueFileName READ continueFileName NOTIFY refreshed)
    Q_PROPERTY(QString continueTimes READ continueTimes NOTIFY continueTimesChanged)
    Q_PROPERTY(bool playerPlaying READ playerPlaying NOTIFY continueTimesChanged)
    Q_PROPERTY(int dueWords READ dueWords NOTIFY refreshed)
    Q_PROPERTY(int dueSentences READ dueSentences NOTIFY refreshed)
    Q_PROPERTY(int pendingUploads READ pendingUploads NOTIFY refreshed)
public:
    enum Role {
        FolderId = Qt::UserRole,
        Name,
        HasState,       // the folder has a playback state: a play button, the state's lines
        StateFileName,
        StateTimes,     // "03:07 / 45:00"
        FileCountText,  // "2 个音频"
        LengthText,     // "1小时5分钟"
        DatesText,      // "创建：12/01 · 更新：12/03"
        FileCount,
    };
    Q_ENUM(Role)

    explicit LibraryPageController(QObject *parent = nullptr);

    ListModel *folders() { return &m_folders; }
    bool hasFolders() const { return m_folders.count() > 0; }
    bool showContinue() const { return bool(m_continue); }
    QString continueFileName() const;
    QString continueTimes() const;
    bool playerPlaying() const;
    int dueWords() const { return m_dueWords; }
    int dueSentences() const { return m_dueSentences; }
    int pendingUploads() const { return m_pendingUploads; }

    Q_INVOKABLE void refresh();
    // Everything but the due counts: what a change of the audio files or a saved position
    // (every second while playing) can alter, without reading every word and sentence.
    Q_INVOKABLE void refreshPlayback();
    // False (and nothing made) for an empty name; a name of spaces is kept as typed.
    Q_INVOKABLE bool createFolder(const QString &name);
    Q_INVOKABLE bool renameFolder(const QString &folderId, const QString &name);
    Q_INVOKABLE QString folderName(const QString &folderId) const;
    // Asks first; deletes the folder with its files on confirmation.
    Q_INVOKABLE void deleteFolder(const QString &folderId) { deleteFolderAfterConfirm(folderId); }
    QCoro::Task<void> deleteFolderAfterConfirm(QString folderId);
    Q_INVOKABLE void openFolder(const QString &folderId);
    // The folder's last file at its position; nothing when that file is gone.
    Q_INVOKABLE void playFolder(const QString &folderId);
    Q_INVOKABLE void continuePlaying();
    Q_INVOKABLE void togglePlayPause();

    // "03:07": two-digit minutes (more than two past 99) and seconds.
    static QString clock(qint64 ms);
    // "1小时5分钟", "59分钟", "0分钟".
    static QString totalLength(qint64 seconds);

signals:
    void refreshed();
    void continueTimesChanged();
    // The page pushes the player over the tab (the player screen arrives with its issue).
    void openPlayerRequested(const QString &audioFileId, qint64 positionMs);

private:
    void read(bool counts);
    void openPlayerFor(const std::shared_ptr<PlaybackState> &state);
    std::shared_ptr<PlaybackState> continueState() const;
    void followPlayer();

    ListModel m_folders;
    std::shared_ptr<PlaybackState> m_continue;   // the most recent state when its file exists
    int m_dueWords = 0, m_dueSentences = 0, m_pendingUploads = 0;
    bool m_following = false;
};

} // namespace quorvel
