#pragma once

#include "models/playback_loop_mode.h"
#include "services/playback/player_backend.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class NowPlayingService;

// "completed": the end of the loaded source was reached (the last item with loop off,
// or the end of a clip). The source stays loaded, so a seek brings the player back.
enum class ProcessingState { idle, loading, buffering, ready, completed };

struct PlayerState {
    bool playing = false;
    ProcessingState processingState = ProcessingState::idle;
    bool operator==(const PlayerState &) const = default;
};

// The description every loaded item carries; the path doubles as its id.
struct MediaItem {
    QString id;
    QString title;
    QString album;
    QString artist;
    std::optional<qint64> durationMs;
    bool playable = true;
    std::optional<QString> displaySubtitle;
    bool operator==(const MediaItem &) const = default;
};

// The one audio player of the process, over a single libmpv player that is created on
// first use and kept until the process ends. The player screen, the review screen and
// the library's continue card all drive it, so sound goes on when a screen closes.
//
// Its four streams (player state, position, duration, current index) are Qt signals
// plus the latest values; listen*() gives a new listener the latest value at once and
// then every change. Everything runs on the Qt thread.
class AudioService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playerStateChanged)
    Q_PROPERTY(int processingState READ processingStateValue NOTIFY playerStateChanged)
    Q_PROPERTY(qint64 position READ position NOTIFY positionChanged)
    Q_PROPERTY(qint64 duration READ durationOrZero NOTIFY durationChanged)
    Q_PROPERTY(int currentIndex READ currentIndexOrNone NOTIFY currentIndexChanged)
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)
public:
    // The longest a load waits for the back end to open a file.
    static constexpr std::chrono::milliseconds kLoadTimeout{15000};
    void setLoadTimeout(std::chrono::milliseconds timeout) { m_loadTimeout = timeout; }
    static AudioService &instance();
    // Start-up step: the back end's process-wide preconditions, set once; cheap (the
    // library is loaded on first playback).
    static void initBackend();

    explicit AudioService(NowPlayingService *nowPlaying = nullptr, QObject *parent = nullptr);
    // Over another back end than libmpv (tests drive a fake whose clock they control).
    explicit AudioService(PlayerFactory factory, NowPlayingService *nowPlaying = nullptr, QObject *parent = nullptr);
    ~AudioService() override;

    // Loads one local file; the duration the back end reports (ms), or none on failure.
    QCoro::Task<std::optional<qint64>> setAudioSource(QString path, QString fileName,
                                                      std::optional<QString> currentSentence = std::nullopt,
                                                      std::optional<qint64> audioDurationMs = std::nullopt);
    // Loads the paths in order as one playlist, positioned at the start of `initialIndex`.
    QCoro::Task<void> setPlaylistSource(QStringList paths, QStringList fileNames, std::optional<qint64> durationMs,
                                        std::optional<QString> currentSentence, int initialIndex);
    // Limits the loaded single file to [start, end] (ms; none = that end of the file),
    // reloading it; playing to `end` completes the source. Returns the file's duration.
    QCoro::Task<std::optional<qint64>> setClip(std::optional<qint64> startMs, std::optional<qint64> endMs);

    Q_INVOKABLE void resume();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void seek(qint64 positionMs);
    // A position in the item at `index` of the playlist.
    Q_INVOKABLE void seekInItem(qint64 positionMs, int index);
    Q_INVOKABLE void seekToNext();
    Q_INVOKABLE void seekToPrevious();
    void setLoopMode(PlaybackLoopMode mode);
    PlaybackLoopMode loopMode() const { return m_loopMode; }
    void setSpeed(double speed);
    double speed() const { return m_speed; }

    // Sends the texts to the host (not awaited): title = previous sentence, subtitle =
    // current sentence, album = next sentence, else next file name; "" for none.
    void updateNowPlaying(std::optional<QString> currentSentence, std::optional<QString> nextFileName,
                          std::optional<QString> nextSentence, qint64 positionMs,
                          std::optional<QString> previousSentence);

    PlayerState playerState() const;
    bool isPlaying() const { return playerState().playing; }
    qint64 position() const { return m_position; }             // whole ms
    std::optional<qint64> duration() const { return m_duration; }   // whole ms
    std::optional<int> currentIndex() const { return m_index; }
    const std::vector<MediaItem> &mediaItems() const { return m_items; }
    // Changes whenever another source is loaded, so a holder can tell that the source
    // it follows was replaced.
    quint64 sourceGeneration() const { return m_generation; }

    // The listener gets the latest value now, then each change, until `context` is
    // destroyed or the returned connection is disconnected.
    QMetaObject::Connection listenPlayerState(QObject *context, std::function<void(PlayerState)> listener);
    QMetaObject::Connection listenPosition(QObject *context, std::function<void(qint64)> listener);
    QMetaObject::Connection listenDuration(QObject *context, std::function<void(std::optional<qint64>)> listener);
    QMetaObject::Connection listenCurrentIndex(QObject *context, std::function<void(std::optional<int>)> listener);

    static MediaItem describeSingle(const QString &path, const QString &fileName,
                                    const std::optional<QString> &currentSentence,
                                    const std::optional<qint64> &durationMs);
    static std::vector<MediaItem> describePlaylist(const QStringList &paths, const QStringList &fileNames,
                                                   const std::optional<qint64> &durationMs,
                                                   const std::optional<QString> &currentSentence, int initialIndex);

signals:
    void playerStateChanged();
    void positionChanged();
    void durationChanged();
    void currentIndexChanged();
    void speedChanged();

private:
    class LoadWait;
    PlayerBackend &player();
    void applyLoopMode();
    QCoro::Task<std::optional<qint64>> loadAndWait(std::shared_ptr<LoadWait> wait);
    QCoro::Task<void> untilBackendSettled(std::shared_ptr<LoadWait> wait);
    std::shared_ptr<LoadWait> beginLoad();
    void settleLoad(bool ok, const QString &error);
    void abandonLoad(const std::shared_ptr<LoadWait> &wait);
    void onProperty(const QByteArray &name, const QVariant &value);
    void onStartFile(qint64 entryId);
    void onFileLoaded();
    void noteAudioOutput();
    void onEndFile(qint64 entryId, int reason, const QString &error);
    void setPosition(qint64 ms);
    void setPositionSeconds(double seconds);
    void setDuration(std::optional<qint64> ms);
    void publishState();
    int processingStateValue() const { return int(playerState().processingState); }
    qint64 durationOrZero() const { return m_duration.value_or(0); }
    int currentIndexOrNone() const { return m_index.value_or(-1); }
    void run(const char *what, const std::function<void(PlayerBackend &)> &operation);

    PlayerFactory m_factory;
    NowPlayingService *m_nowPlaying;
    std::unique_ptr<PlayerBackend> m_player;
    std::chrono::milliseconds m_loadTimeout = kLoadTimeout;

    // What the back end last reported.
    bool m_paused = true;
    bool m_idle = true;
    bool m_loading = false;
    bool m_eof = false;
    bool m_pausedForCache = false;
    qint64 m_position = 0;
    bool m_positionMayGoBack = false;   // a seek began since the last position
    std::optional<qint64> m_duration;
    std::optional<int> m_index;
    PlayerState m_published;

    // The loaded source.
    quint64 m_generation = 0;
    QStringList m_paths;
    std::vector<MediaItem> m_items;
    std::vector<qint64> m_entryIds;   // back-end ids of the items, in playlist order
    bool m_isPlaylist = false;
    qint64 m_loadingEntry = -1;       // the entry being opened
    qint64 m_currentEntry = -1;
    std::shared_ptr<LoadWait> m_wait; // the load a caller awaits
    std::optional<std::pair<qint64, qint64>> m_pendingSeek;   // entry id, ms

    PlaybackLoopMode m_loopMode = PlaybackLoopMode::off;
    double m_speed = 1.0;
};

} // namespace quorvel

Q_DECLARE_METATYPE(quorvel::PlayerState)
