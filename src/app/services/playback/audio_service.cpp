#include "services/playback/audio_service.h"

#include "platform/audio_output.h"
#include "services/playback/mpv_player.h"
#include "services/playback/now_playing_service.h"
#include "utils/log.h"

#include <QCoroSignal>
#include <QDebug>

#include <mpv/client.h>

#include <clocale>
#include <cmath>

namespace quorvel {

// A load that a caller awaits: settled by the back end's "file loaded" for the awaited
// entry, by its end-of-file with an error, or by another load taking its place.
class AudioService::LoadWait : public QObject {
    Q_OBJECT
public:
    qint64 entryId = -1;
    bool done = false;
    bool ok = false;
    QString error;
    std::optional<qint64> durationMs;
signals:
    void settled();
};

namespace {

QString seconds(qint64 ms) { return QString::number(double(ms) / 1000.0, 'f', 3); }

QCoro::Task<void> sendNowPlaying(NowPlayingService *service, QString title, QString subtitle, QString album,
                                 qint64 positionMs) {
    try {
        co_await service->updateAll(title, subtitle, album, positionMs);
    } catch (const std::exception &e) {
        qCDebug(lcPlayer).noquote() << "[AudioService] now playing not shown:" << e.what();
    }
}

} // namespace

AudioService &AudioService::instance() {
    static AudioService service;
    return service;
}

void AudioService::initBackend() {
    // Only the process-wide precondition: mpv parses numbers the C way. libmpv itself
    // (and FFmpeg behind it) is loaded by the first player, on first playback, so the
    // first frame does not wait for it; a missing library is logged then and the
    // playback that needed it fails like any other back-end error.
    std::setlocale(LC_NUMERIC, "C");
    MpvPlayer::setAudioOutput(audioOutputFromEnvironment());
}

AudioService::AudioService(NowPlayingService *nowPlaying, QObject *parent)
    : AudioService(mpvPlayerFactory(), nowPlaying, parent) {}

AudioService::AudioService(PlayerFactory factory, NowPlayingService *nowPlaying, QObject *parent)
    : QObject(parent), m_factory(std::move(factory)),
      m_nowPlaying(nowPlaying ? nowPlaying : &NowPlayingService::instance()) {}

AudioService::~AudioService() = default;

PlayerBackend &AudioService::player() {
    if (m_player) return *m_player;
    // Keep the source loaded at its end: "completed" then still allows a seek back.
    // Paused until someone resumes, so a freshly loaded source waits to be played.
    m_player = m_factory(PlayerBackend::Options{{"keep-open", "yes"}, {"pause", "yes"}});
    PlayerBackend *p = m_player.get();
    connect(p, &PlayerBackend::propertyChanged, this, &AudioService::onProperty);
    connect(p, &PlayerBackend::startFile, this, &AudioService::onStartFile);
    connect(p, &PlayerBackend::fileLoaded, this, &AudioService::onFileLoaded);
    connect(p, &PlayerBackend::endFile, this, &AudioService::onEndFile);
    connect(p, &PlayerBackend::seekStarted, this, [this] { m_positionMayGoBack = true; });
    using F = PlayerBackend::Format;
    p->observe("pause", F::Flag);
    p->observe("idle-active", F::Flag);
    p->observe("eof-reached", F::Flag);
    p->observe("paused-for-cache", F::Flag);
    p->observe("time-pos", F::Double);
    p->observe("duration", F::Double);
    p->observe("playlist-pos", F::Int64);
    applyLoopMode();
    p->set("speed", m_speed);
    return *p;
}

void AudioService::run(const char *what, const std::function<void(PlayerBackend &)> &operation) {
    if (!m_player) return;   // nothing was ever loaded: nothing to control
    try {
        operation(*m_player);
    } catch (const std::exception &e) {
        qCDebug(lcPlayer).noquote() << "[AudioService]" << what << "failed:" << e.what();
    }
}

// ---- sources ----

MediaItem AudioService::describeSingle(const QString &path, const QString &fileName,
                                       const std::optional<QString> &currentSentence,
                                       const std::optional<qint64> &durationMs) {
    return MediaItem{path, fileName, currentSentence.value_or(fileName), currentSentence.value_or(QString()),
                     durationMs, true, currentSentence.value_or(QString())};
}

std::vector<MediaItem> AudioService::describePlaylist(const QStringList &paths, const QStringList &fileNames,
                                                      const std::optional<qint64> &durationMs,
                                                      const std::optional<QString> &currentSentence,
                                                      int initialIndex) {
    std::vector<MediaItem> items;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString name = i < fileNames.size() ? fileNames[i] : paths[i];
        if (i == initialIndex)
            items.push_back(describeSingle(paths[i], name, currentSentence, durationMs));
        else
            items.push_back(MediaItem{paths[i], name, name, QString(), std::nullopt, true, std::nullopt});
    }
    return items;
}

std::shared_ptr<AudioService::LoadWait> AudioService::beginLoad() {
    if (m_wait && !m_wait->done) settleLoad(false, QStringLiteral("replaced by another source"));
    m_wait = std::make_shared<LoadWait>();
    ++m_generation;
    m_loading = true;
    m_loadingEntry = -1;
    m_pendingSeek.reset();
    setPosition(0);
    setDuration(std::nullopt);
    publishState();
    return m_wait;
}

void AudioService::settleLoad(bool ok, const QString &error) {
    auto wait = m_wait;
    if (!wait || wait->done) return;
    wait->done = true;
    wait->ok = ok;
    wait->error = error;
    wait->durationMs = m_duration;
    emit wait->settled();
}

void AudioService::abandonLoad(const std::shared_ptr<LoadWait> &wait) {
    // A load that failed before the back end took it over; one replaced by a newer
    // load leaves the newer one alone.
    if (!wait || wait != m_wait) return;
    settleLoad(false, QStringLiteral("failed"));
    if (wait->entryId >= 0) return;   // the back end's own events say how it went on
    m_loading = false;
    publishState();
}

QCoro::Task<std::optional<qint64>> AudioService::loadAndWait(std::shared_ptr<LoadWait> wait) {
    // A back end that never answers must not leave the caller waiting for ever.
    if (!wait->done) co_await qCoro(wait.get(), &LoadWait::settled, m_loadTimeout);
    if (!wait->done) throw MpvError(MPV_ERROR_LOADING_FAILED, QStringLiteral("no answer from the player in time"));
    if (!wait->ok) throw MpvError(MPV_ERROR_LOADING_FAILED, wait->error);
    co_return wait->durationMs;
}

QCoro::Task<void> AudioService::untilBackendSettled(std::shared_ptr<LoadWait> wait) {
    // A new core resets the playlist position once on its way into its idle loop: a
    // source given to it before that starts at its first entry whatever was asked, and
    // the entry awaited never opens. The player's constructor waits for that moment only
    // briefly (a slow or busy machine takes longer), so the first source waits here for
    // it, through the event loop, bounded like a load.
    PlayerBackend *p = &player();
    if (!p->isSettled()) co_await qCoro(p, &PlayerBackend::settled, m_loadTimeout);
    if (wait->done) throw MpvError(MPV_ERROR_LOADING_FAILED, wait->error);   // replaced meanwhile
    if (!p->isSettled()) throw MpvError(MPV_ERROR_LOADING_FAILED, QStringLiteral("no answer from the player in time"));
}

QCoro::Task<std::optional<qint64>> AudioService::setAudioSource(QString path, QString fileName,
                                                                std::optional<QString> currentSentence,
                                                                std::optional<qint64> audioDurationMs) {
    std::shared_ptr<LoadWait> wait;
    try {
        wait = beginLoad();
        m_paths = QStringList{path};
        m_items = {describeSingle(path, fileName, currentSentence, audioDurationMs)};
        m_isPlaylist = false;
        co_await untilBackendSettled(wait);
        QVariantMap load{{QStringLiteral("name"), QStringLiteral("loadfile")},
                         {QStringLiteral("url"), path},
                         {QStringLiteral("flags"), QStringLiteral("replace")}};
        const QVariant result = player().command(load);
        wait->entryId = m_loadingEntry = result.toMap().value(QStringLiteral("playlist_entry_id")).toLongLong();
        m_entryIds = {wait->entryId};
        const std::optional<qint64> duration = co_await loadAndWait(wait);
        co_return duration;
    } catch (const std::exception &e) {
        qCWarning(lcPlayer).noquote() << QStringLiteral("setAudioSource 失败: ") + QString::fromUtf8(e.what());
        abandonLoad(wait);
        co_return std::nullopt;
    }
}

QCoro::Task<void> AudioService::setPlaylistSource(QStringList paths, QStringList fileNames,
                                                  std::optional<qint64> durationMs,
                                                  std::optional<QString> currentSentence, int initialIndex) {
    std::shared_ptr<LoadWait> wait;
    try {
        if (initialIndex < 0 || initialIndex >= paths.size())
            throw std::out_of_range(QStringLiteral("index %1 outside a playlist of %2")
                                        .arg(initialIndex).arg(paths.size()).toStdString());
        wait = beginLoad();
        m_paths = paths;
        m_items = describePlaylist(paths, fileNames, durationMs, currentSentence, initialIndex);
        m_isPlaylist = true;
        m_entryIds.assign(size_t(paths.size()), -1);
        co_await untilBackendSettled(wait);
        PlayerBackend &p = player();
        auto load = [&](int i, const char *flags) {
            const QVariantMap command{{QStringLiteral("name"), QStringLiteral("loadfile")},
                                      {QStringLiteral("url"), paths[i]},
                                      {QStringLiteral("flags"), QString::fromLatin1(flags)}};
            m_entryIds[size_t(i)] = p.command(command).toMap().value(QStringLiteral("playlist_entry_id")).toLongLong();
        };
        // The initial item replaces the old source first, so the back end never starts
        // on another item; the items before it are appended and moved to the front.
        const int n = int(paths.size());
        load(initialIndex, "replace");
        wait->entryId = m_loadingEntry = m_entryIds[size_t(initialIndex)];
        for (int i = initialIndex + 1; i < n; ++i) load(i, "append");
        for (int i = 0; i < initialIndex; ++i) load(i, "append");
        for (int k = 0; k < initialIndex; ++k)
            p.command(QStringList{QStringLiteral("playlist-move"), QString::number(n - initialIndex + k),
                                  QString::number(k)});
        co_await loadAndWait(wait);
    } catch (const std::exception &e) {
        qCWarning(lcPlayer).noquote() << QStringLiteral("setPlaylistSource 失败: ") + QString::fromUtf8(e.what());
        abandonLoad(wait);
    }
}

QCoro::Task<std::optional<qint64>> AudioService::setClip(std::optional<qint64> startMs, std::optional<qint64> endMs) {
    std::shared_ptr<LoadWait> wait;
    try {
        if (m_isPlaylist || m_paths.size() != 1)
            throw std::logic_error("only a single loaded file can be clipped");
        const QString path = m_paths.first();
        wait = beginLoad();
        QVariantMap options;
        if (startMs) options.insert(QStringLiteral("start"), seconds(*startMs));
        if (endMs) options.insert(QStringLiteral("end"), seconds(*endMs));
        co_await untilBackendSettled(wait);
        // Per-file start/end: reaching the end finishes the file, which ab-loop would not.
        const QVariantMap load{{QStringLiteral("name"), QStringLiteral("loadfile")},
                               {QStringLiteral("url"), path},
                               {QStringLiteral("flags"), QStringLiteral("replace")},
                               {QStringLiteral("options"), options}};
        wait->entryId = m_loadingEntry =
            player().command(load).toMap().value(QStringLiteral("playlist_entry_id")).toLongLong();
        m_entryIds = {wait->entryId};
        const std::optional<qint64> duration = co_await loadAndWait(wait);
        co_return duration;
    } catch (const std::exception &e) {
        qCWarning(lcPlayer).noquote() << QStringLiteral("setClip 失败: ") + QString::fromUtf8(e.what());
        abandonLoad(wait);
        co_return std::nullopt;
    }
}

// ---- control ----

void AudioService::resume() {
    run("resume", [](PlayerBackend &p) { p.set("pause", false); });
}

void AudioService::pause() {
    run("pause", [](PlayerBackend &p) { p.set("pause", true); });
}

void AudioService::seek(qint64 positionMs) {
    run("seek", [positionMs](PlayerBackend &p) {
        p.command(QStringList{QStringLiteral("seek"), seconds(std::max<qint64>(0, positionMs)),
                              QStringLiteral("absolute+exact")});
    });
}

void AudioService::seekInItem(qint64 positionMs, int index) {
    if (m_index && *m_index == index) return seek(positionMs);
    if (index < 0 || size_t(index) >= m_entryIds.size()) return;
    // The position applies once the item is open.
    m_pendingSeek = std::make_pair(m_entryIds[size_t(index)], positionMs);
    run("seekInItem", [index](PlayerBackend &p) {
        p.command(QStringList{QStringLiteral("playlist-play-index"), QString::number(index)});
    });
}

void AudioService::seekToNext() {
    const int n = int(m_entryIds.size());
    if (!m_index || n == 0) return;
    if (*m_index + 1 < n)
        seekInItem(0, *m_index + 1);
    else if (m_loopMode == PlaybackLoopMode::all)
        seekInItem(0, 0);
}

void AudioService::seekToPrevious() {
    const int n = int(m_entryIds.size());
    if (!m_index || n == 0) return;
    if (*m_index > 0)
        seekInItem(0, *m_index - 1);
    else if (m_loopMode == PlaybackLoopMode::all)
        seekInItem(0, n - 1);
}

void AudioService::setLoopMode(PlaybackLoopMode mode) {
    m_loopMode = mode;
    if (m_player) applyLoopMode();
}

void AudioService::applyLoopMode() {
    run("setLoopMode", [this](PlayerBackend &p) {
        p.set("loop-file", m_loopMode == PlaybackLoopMode::one ? "inf" : "no");
        p.set("loop-playlist", m_loopMode == PlaybackLoopMode::all ? "inf" : "no");
    });
}

void AudioService::setSpeed(double speed) {
    if (!(speed > 0) || speed == m_speed) return;
    m_speed = speed;
    run("setSpeed", [speed](PlayerBackend &p) { p.set("speed", speed); });
    emit speedChanged();
}

void AudioService::updateNowPlaying(std::optional<QString> currentSentence, std::optional<QString> nextFileName,
                                    std::optional<QString> nextSentence, qint64 positionMs,
                                    std::optional<QString> previousSentence) {
    const std::optional<QString> next = nextSentence ? nextSentence : nextFileName;
    sendNowPlaying(m_nowPlaying, previousSentence.value_or(QString()), currentSentence.value_or(QString()),
                   next.value_or(QString()), positionMs);
}

// ---- back-end events ----

void AudioService::onProperty(const QByteArray &name, const QVariant &value) {
    if (name == "time-pos") {
        if (value.isValid()) setPositionSeconds(value.toDouble());
    } else if (name == "duration") {
        setDuration(value.isValid() ? std::optional<qint64>(qint64(value.toDouble() * 1000.0)) : std::nullopt);
    } else if (name == "playlist-pos") {
        const qint64 pos = value.isValid() ? value.toLongLong() : -1;
        const std::optional<int> index = pos >= 0 ? std::optional<int>(int(pos)) : std::nullopt;
        if (index != m_index) {
            m_index = index;
            emit currentIndexChanged();
        }
    } else {
        const bool flag = value.isValid() && value.toBool();
        if (name == "pause") m_paused = flag;
        else if (name == "idle-active") m_idle = flag;
        else if (name == "eof-reached") m_eof = flag;
        else if (name == "paused-for-cache") m_pausedForCache = flag;
        // Position reports come a few times a second; a listener of the state (the
        // last save at the end, a pause) must see where the player stopped.
        if (m_player && flag && (name == "pause" || name == "eof-reached")) {
            const QVariant now = m_player->get("time-pos");
            if (now.isValid()) setPositionSeconds(now.toDouble());
        }
        publishState();
    }
}

void AudioService::onStartFile(qint64 entryId) {
    m_currentEntry = m_loadingEntry = entryId;
    m_loading = true;
    m_eof = false;
    m_positionMayGoBack = false;
    setPosition(0);
    setDuration(std::nullopt);
    publishState();
}

void AudioService::onFileLoaded() {
    m_loading = false;
    const QVariant d = m_player->get("duration");
    if (d.isValid()) setDuration(qint64(d.toDouble() * 1000.0));
    if (m_wait && !m_wait->done && m_currentEntry == m_wait->entryId) settleLoad(true, {});
    if (m_pendingSeek && m_pendingSeek->first == m_currentEntry) {
        const qint64 ms = m_pendingSeek->second;
        m_pendingSeek.reset();
        if (ms > 0) seek(ms);
    }
    publishState();
}

void AudioService::noteAudioOutput() {
    // Looked at once per process, when sound first plays (the output is open by then):
    // a machine without sound keeps playing, silently and in time, and the log says so.
    static bool looked = false;
    if (looked || !m_player) return;
    looked = true;
    if (MpvPlayer::audioOutput() == "null") return;
    const QVariant output = m_player->get("current-ao");
    if (output.isValid() && output.toString() == QLatin1String("null"))
        qCWarning(lcPlayer).noquote() << "[AudioService] no audio device works; playing on the null output";
}

void AudioService::onEndFile(qint64 entryId, int reason, const QString &error) {
    if (entryId == m_loadingEntry) m_loading = false;
    if (m_wait && !m_wait->done && entryId == m_wait->entryId)
        settleLoad(false, reason == MPV_END_FILE_REASON_ERROR ? error : QStringLiteral("loading was stopped"));
    publishState();
}

void AudioService::setPositionSeconds(double seconds) {
    // When the audio (re)starts, the back end briefly reports a position up to a tenth
    // of a second behind where it stands, even below 0: a transient, not a place in the
    // file. Only a seek (or a file starting over) really moves the position back.
    const qint64 ms = qint64(seconds * 1000.0);
    if (seconds < 0 || (ms < m_position && !m_positionMayGoBack)) return;
    m_positionMayGoBack = false;
    setPosition(ms);
    if (ms > 0) noteAudioOutput();
}

void AudioService::setPosition(qint64 ms) {
    // At the end of a file the back end reports a little past its length.
    if (m_duration) ms = std::min(ms, *m_duration);
    if (ms == m_position) return;
    m_position = ms;
    emit positionChanged();
}

void AudioService::setDuration(std::optional<qint64> ms) {
    if (ms == m_duration) return;
    m_duration = ms;
    emit durationChanged();
}

PlayerState AudioService::playerState() const { return m_published; }

void AudioService::publishState() {
    ProcessingState s = ProcessingState::ready;
    if (m_loading) s = ProcessingState::loading;
    else if (m_idle) s = ProcessingState::idle;
    else if (m_eof) s = ProcessingState::completed;
    else if (m_pausedForCache) s = ProcessingState::buffering;
    const PlayerState state{!m_paused, s};
    if (state == m_published) return;
    m_published = state;
    emit playerStateChanged();
}

// ---- streams ----

QMetaObject::Connection AudioService::listenPlayerState(QObject *context, std::function<void(PlayerState)> listener) {
    listener(playerState());
    return connect(this, &AudioService::playerStateChanged, context, [this, listener] { listener(playerState()); });
}

QMetaObject::Connection AudioService::listenPosition(QObject *context, std::function<void(qint64)> listener) {
    listener(m_position);
    return connect(this, &AudioService::positionChanged, context, [this, listener] { listener(m_position); });
}

QMetaObject::Connection AudioService::listenDuration(QObject *context,
                                                     std::function<void(std::optional<qint64>)> listener) {
    listener(m_duration);
    return connect(this, &AudioService::durationChanged, context, [this, listener] { listener(m_duration); });
}

QMetaObject::Connection AudioService::listenCurrentIndex(QObject *context,
                                                         std::function<void(std::optional<int>)> listener) {
    listener(m_index);
    return connect(this, &AudioService::currentIndexChanged, context, [this, listener] { listener(m_index); });
}

} // namespace quorvel

#include "audio_service.moc"
