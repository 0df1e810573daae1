/*
 * Keeps each folder's listening position in step with the shared audio player and the store, and
 * edits the folder's audio file list. startPlaybackTracking subscribes to the player's current
 * index and state, and a timer saves the position periodically. Each save goes to storage and then
 * to the in-memory cache, which emits changed(). Tracking ends when it is stopped, when playback
 * completes, or when the player's source generation no longer matches the one recorded at the
 * start.
 */
#include "providers/audio_provider.h"

#include "services/playback/audio_service.h"
#include "services/storage/storage_service.h"
#include "utils/app_date_utils.h"

#include <QUuid>

namespace quorvel {

AudioProvider::AudioProvider(StorageService &storage, AudioService &audio, QObject *parent)
    : QObject(parent), m_storage(storage), m_audio(audio) {
    m_saveTimer.setInterval(std::chrono::seconds(1));
    connect(&m_saveTimer, &QTimer::timeout, this, &AudioProvider::savePlaybackPosition);
}

void AudioProvider::setSaveInterval(std::chrono::milliseconds interval) { m_saveTimer.setInterval(interval); }

void AudioProvider::startPlaybackTracking(const QString &folderId, const Files &files, int index) {
    // Ending any earlier tracking first means only one folder's subscriptions and timer are ever
    // live.
    stopPlaybackTracking();
    m_trackedFolderId = folderId;
    m_trackedFiles = files;
    m_trackedIndex = index;
    m_trackedSource = m_audio.sourceGeneration();

    m_indexSubscription = m_audio.listenCurrentIndex(this, [this](std::optional<int> current) {
        // m_trackedIndex is updated before saving so that it serves as the fallback if the
        // player's index is out of range at save time.
        if (!current || *current == m_trackedIndex) return;
        m_trackedIndex = *current;
        savePlaybackPosition();
    });
    m_stateSubscription = m_audio.listenPlayerState(this, [this](PlayerState state) {
        // The isTracking check stops a completion that arrives after tracking has ended from
        // saving a second time.
        if (state.processingState != ProcessingState::completed || !isTracking()) return;
        savePlaybackPosition();
        stopPlaybackTracking();
    });
    if (!isTracking()) return;   // the source had already completed
    // Ticks whether or not the player is playing.
    m_saveTimer.start();
    // Saves once at the start rather than waiting a full interval.
    savePlaybackPosition();
}

void AudioProvider::stopPlaybackTracking() {
    disconnect(m_indexSubscription);
    disconnect(m_stateSubscription);
    m_saveTimer.stop();
    // Clearing the folder id is what makes later saves and timer ticks do nothing; the file list
    // is kept until the next start replaces it.
    m_trackedFolderId.reset();
}

void AudioProvider::savePlaybackPosition() {
    if (!m_trackedFolderId || m_trackedFiles.empty()) return;
    // The shared player may have been given another source since (the review screen
    // plays its clips on it): its positions no longer belong to this folder, and saving
    // them would overwrite where the user stopped listening here.
    if (m_audio.sourceGeneration() != m_trackedSource) {
        stopPlaybackTracking();
        return;
    }
    const std::optional<int> current = m_audio.currentIndex();
    const int count = int(m_trackedFiles.size());
    // The player's index is used when it lies within the tracked list. With three files and a
    // reported index of 5, it falls back to the last tracked index; if that is also outside 0..2,
    // nothing is saved.
    const int index = current && *current >= 0 && *current < count ? *current : m_trackedIndex;
    if (index < 0 || index >= count) return;

    const auto &file = m_trackedFiles[size_t(index)];
    const QString folderId = *m_trackedFolderId;
    // A missing duration is stored as 0.
    auto state = PlaybackState::create(folderId, file->id, file->fileName, m_audio.position(),
                                       m_audio.duration().value_or(0), AppDateUtils::now());
    m_storage.savePlaybackStateDirect(state);
    updatePlaybackStateCache(folderId, state);
}

void AudioProvider::updatePlaybackStateCache(const QString &folderId, std::shared_ptr<PlaybackState> state) {
    m_cache[folderId] = state;
    m_mostRecent = std::move(state);
    emit changed();
}

std::shared_ptr<PlaybackState> AudioProvider::getPlaybackStateCached(const QString &folderId) {
    // A miss reads the store. A null result is not cached, so the next call asks the store again.
    if (const auto it = m_cache.find(folderId); it != m_cache.end()) return it->second;
    auto stored = m_storage.getPlaybackState(folderId);
    if (stored) m_cache[folderId] = stored;
    return stored;
}

std::shared_ptr<PlaybackState> AudioProvider::getMostRecentPlaybackStateCached() const {
    // Only saves through updatePlaybackStateCache set m_mostRecent; until one happens, every call
    // reads the store.
    return m_mostRecent ? m_mostRecent : m_storage.getMostRecentPlaybackState();
}

AudioProvider::Files AudioProvider::getAudioFiles(const QString &folderId) const {
    return m_storage.getAudioFilesByFolder(folderId);
}

std::shared_ptr<AudioFile> AudioProvider::addAudioFile(qint64 durationSeconds, const QString &fileName,
                                                       const QString &filePath, const QString &folderId) {
    const QDateTime now = AppDateUtils::now();
    auto file = AudioFile::create(QUuid::createUuid().toString(QUuid::WithoutBraces), folderId, filePath, fileName,
                                  durationSeconds, now, m_storage.getMaxSortOrder(folderId) + 1);
    m_storage.addAudioFile(file);
    emit changed();
    return file;
}

void AudioProvider::deleteAudioFile(const QString &id) {
    m_storage.deleteAudioFile(id);
    emit changed();
}

void AudioProvider::reorderAudioFiles(const QString &folderId, int oldIndex, int newIndex) {
    Files files = m_storage.getAudioFilesByFolder(folderId);
    const int count = int(files.size());
    // newIndex may equal count, which moves the file to the end. Out-of-range indices leave the
    // order unchanged and emit nothing.
    if (oldIndex < 0 || oldIndex >= count || newIndex < 0 || newIndex > count) return;
    auto moved = files[size_t(oldIndex)];
    files.erase(files.begin() + oldIndex);
    // Removing the file first shifts later gaps down by one. For A,B,C with oldIndex 0 and
    // newIndex 2, target is 1 and the result is B,A,C; with oldIndex 2 and newIndex 0 the result
    // is C,A,B.
    const int target = oldIndex < newIndex ? newIndex - 1 : newIndex;
    files.insert(files.begin() + target, moved);
    m_storage.updateAudioFilesOrder(files);   // each gets its position as its order
    emit changed();
}

} // namespace quorvel
