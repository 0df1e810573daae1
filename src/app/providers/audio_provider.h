#pragma once

#include "models/audio_file.h"
#include "models/playback_state.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class AudioService;
class StorageService;

// Audio files and where listening stopped in each folder. While a folder's playlist is
// tracked, its position is saved every second, at once when the playlist moves to
// another file, and a last time when playback completes. Emits changed() after every
// change, so screens listening to it redraw at least once a second while tracking runs.
class AudioProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root owns the state holders")
public:
    using Files = std::vector<std::shared_ptr<AudioFile>>;

    AudioProvider(StorageService &storage, AudioService &audio, QObject *parent = nullptr);

    // 1 s in the application; tests shorten it.
    void setSaveInterval(std::chrono::milliseconds interval);

    void startPlaybackTracking(const QString &folderId, const Files &files, int index);
    void stopPlaybackTracking();
    bool isTracking() const { return m_trackedFolderId.has_value(); }
    void savePlaybackPosition();

    void updatePlaybackStateCache(const QString &folderId, std::shared_ptr<PlaybackState> state);
    std::shared_ptr<PlaybackState> getPlaybackStateCached(const QString &folderId);
    std::shared_ptr<PlaybackState> getMostRecentPlaybackStateCached() const;

    Files getAudioFiles(const QString &folderId) const;
    // durationSeconds: whole seconds.
    std::shared_ptr<AudioFile> addAudioFile(qint64 durationSeconds, const QString &fileName, const QString &filePath,
                                            const QString &folderId);
    void deleteAudioFile(const QString &id);
    // Drag-and-drop convention: newIndex counts the gap before the move.
    void reorderAudioFiles(const QString &folderId, int oldIndex, int newIndex);

    // For screens that changed audio records themselves (downloads, sync).
    Q_INVOKABLE void notifyChanged() { emit changed(); }

signals:
    void changed();

private:
    StorageService &m_storage;
    AudioService &m_audio;
    std::map<QString, std::shared_ptr<PlaybackState>> m_cache;
    std::shared_ptr<PlaybackState> m_mostRecent;

    std::optional<QString> m_trackedFolderId;
    Files m_trackedFiles;
    int m_trackedIndex = 0;
    quint64 m_trackedSource = 0;   // the player's source generation when tracking began
    QMetaObject::Connection m_indexSubscription;
    QMetaObject::Connection m_stateSubscription;
    QTimer m_saveTimer;
};

} // namespace quorvel
