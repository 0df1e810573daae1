/*
 * Commands change the playlist and player state at once, while every observable effect goes
 * through post() into one queue. That queue is drained by deliver(), either from a single queued
 * event-loop call or directly inside advance(). Property notifications go out only for names
 * registered with observe(), and they carry the value captured when notify() ran, not at delivery.
 * A load takes two steps: loadEntry() resets state and queues startFile, then a later queued
 * callback opens or fails the file. The clock moves only inside advance(), which first settles a
 * late-settling core.
 */
#include "support/fake_player.h"

#include "services/playback/mpv_player.h"

#include <mpv/client.h>

#include <algorithm>

using namespace quorvel;

// A late-settling core starts unsettled, so markSettled() waits for settle(). Options other than
// keep-open and pause are ignored.
FakePlayer::FakePlayer(const Media &media, const Options &options) : m_media(media), m_settled(!media.settlesLate) {
    if (m_settled) markSettled();
    for (const auto &[name, value] : options) {
        if (name == "keep-open") m_keepOpen = value == "yes";
        else if (name == "pause") m_pause = value == "yes";
    }
}

// At most one queued deliver() is outstanding, however many events pile up before it runs.
void FakePlayer::post(std::function<void()> event) {
    m_queue.push_back(std::move(event));
    if (m_deliveryPosted) return;
    m_deliveryPosted = true;
    QMetaObject::invokeMethod(this, &FakePlayer::deliver, Qt::QueuedConnection);
}

// Events posted while draining are appended and run in the same pass, so one call empties the
// queue, including the load result that loadEntry() queues.
void FakePlayer::deliver() {
    m_deliveryPosted = false;
    while (!m_queue.empty()) {
        auto event = std::move(m_queue.front());
        m_queue.pop_front();
        event();
    }
}

// Positions are kept in ms and reported in seconds, e.g. 1500 ms reports 1.5. time-pos is empty
// until the entry is open, and duration is empty until it is known.
QVariant FakePlayer::value(const QByteArray &name) const {
    if (name == "time-pos") return m_loaded ? QVariant(double(m_position) / 1000.0) : QVariant();
    if (name == "duration") return m_duration ? QVariant(double(*m_duration) / 1000.0) : QVariant();
    if (name == "playlist-pos") return qlonglong(m_current);
    if (name == "pause") return m_pause;
    if (name == "idle-active") return m_idle;
    if (name == "eof-reached") return m_eof;
    if (name == "paused-for-cache") return false;
    if (name == "speed") return m_speed;
    return {};
}

void FakePlayer::notify(const QByteArray &name) {
    if (!m_observed.contains(name)) return;
    const QVariant v = value(name);
    post([this, name, v] { emit propertyChanged(name, v); });
}

void FakePlayer::observe(const char *name, Format) {
    m_observed.insert(QByteArray(name));
    notify(QByteArray(name));   // mpv reports the current value first
}

QVariant FakePlayer::get(const char *name) const { return value(QByteArray(name)); }

// Notifies only on a real change, so setting pause to its current value produces no event.
void FakePlayer::setFlag(const char *name, bool &field, bool v) {
    if (field == v) return;
    field = v;
    notify(QByteArray(name));
}

// Only pause is observable. Speed and the loop options change silently, and the loop options count
// as on only for the string inf. Any other name throws property-not-found.
void FakePlayer::set(const char *name, const QVariant &v) {
    const QByteArray n(name);
    if (n == "pause") setFlag("pause", m_pause, v.toBool());
    else if (n == "speed") m_speed = v.toDouble();
    else if (n == "loop-file") m_loopFile = v.toString() == QLatin1String("inf");
    else if (n == "loop-playlist") m_loopPlaylist = v.toString() == QLatin1String("inf");
    else throw MpvError(MPV_ERROR_PROPERTY_NOT_FOUND, QString::fromLatin1(n));
}

void FakePlayer::loadEntry(int index) {
    m_current = index;
    m_loaded = false;
    m_position = 0;
    m_duration.reset();
    // Taken by value, because the posted callback keeps its own copy while m_playlist may be
    // replaced or reordered before it runs.
    const Entry entry = m_playlist[size_t(index)];
    post([this, id = entry.id] { emit startFile(id); });
    setFlag("idle-active", m_idle, false);
    setFlag("eof-reached", m_eof, false);
    notify("playlist-pos");
    notify("duration");
    notify("time-pos");
    if (m_media.silent.contains(entry.url)) return;   // never answers
    const auto length = m_media.lengths.find(entry.url);
    const bool known = length != m_media.lengths.end();
    const qint64 ms = known ? *length : 0;
    // Opening happens "later", as it does in the back end's own thread.
    post([this, entry, known, ms] {
        if (m_current < 0 || m_playlist[size_t(m_current)].id != entry.id) return;   // replaced meanwhile
        // An unregistered path fails like a missing file: endFile with an error reason, then idle
        // with no current entry.
        if (!known) {
            emit endFile(entry.id, MPV_END_FILE_REASON_ERROR, QStringLiteral("loading failed"));
            m_current = -1;
            setFlag("idle-active", m_idle, true);
            notify("playlist-pos");
            return;
        }
        m_loaded = true;
        m_duration = ms;
        m_position = entry.startMs.value_or(0);
        emit fileLoaded();
        notify("duration");
        notify("time-pos");
    });
}

void FakePlayer::finishEntry(int reason) {
    if (m_current < 0) return;
    post([this, id = m_playlist[size_t(m_current)].id, reason] { emit endFile(id, reason, QString()); });
}

// Only loadfile is accepted. Its start and end options are seconds given as strings and are
// rounded to whole ms, e.g. "0.25" gives 250. An empty or missing option stays unset.
QVariant FakePlayer::command(const QVariantMap &named) {
    if (named.value(QStringLiteral("name")).toString() != QLatin1String("loadfile"))
        throw MpvError(MPV_ERROR_INVALID_PARAMETER, named.value(QStringLiteral("name")).toString());
    ++loads;
    const QVariantMap options = named.value(QStringLiteral("options")).toMap();
    auto ms = [&](const char *key) -> std::optional<qint64> {
        const QString s = options.value(QString::fromLatin1(key)).toString();
        if (s.isEmpty()) return std::nullopt;
        return qint64(std::llround(s.toDouble() * 1000.0));
    };
    // Ids come from a counter that is never reset, so they stay unique across playlist
    // replacements.
    Entry entry{m_nextId++, named.value(QStringLiteral("url")).toString(), ms("start"), ms("end")};
    const QString flags = named.value(QStringLiteral("flags")).toString();
    // append only extends the playlist and starts nothing. Any other flag ends the current entry,
    // replaces the playlist and loads entry 0 at once. On an unsettled core, settle() does that
    // load instead.
    if (flags == QLatin1String("append")) {
        m_playlist.push_back(entry);
    } else {
        finishEntry(MPV_END_FILE_REASON_STOP);
        m_playlist = {entry};
        if (m_settled) loadEntry(0);
    }
    return QVariantMap{{QStringLiteral("playlist_entry_id"), entry.id}};
}

void FakePlayer::command(const QStringList &args) {
    const QString name = args.value(0);
    if (name == QLatin1String("seek")) {
        if (!m_loaded) throw MpvError(MPV_ERROR_COMMAND, name);
        post([this] { emit seekStarted(); });
        setFlag("eof-reached", m_eof, false);
        positionTo(qint64(std::llround(args.value(1).toDouble() * 1000.0)), true);
    } else if (name == QLatin1String("playlist-play-index")) {
        const int index = args.value(1).toInt();
        if (index < 0 || size_t(index) >= m_playlist.size()) throw MpvError(MPV_ERROR_COMMAND, name);
        finishEntry(MPV_END_FILE_REASON_STOP);
        if (m_settled) loadEntry(index);
    } else if (name == QLatin1String("playlist-move")) {
        const int from = args.value(1).toInt(), to = args.value(2).toInt();
        // `to` may equal the size, meaning the end. Because the entry is removed first, a target
        // after `from` shifts down by one: moving 0 to 3 in three entries puts it at index 2.
        if (from < 0 || to < 0 || size_t(from) >= m_playlist.size() || size_t(to) > m_playlist.size())
            throw MpvError(MPV_ERROR_COMMAND, name);
        const qint64 currentId = m_current >= 0 ? m_playlist[size_t(m_current)].id : -1;
        const Entry moved = m_playlist[size_t(from)];
        m_playlist.erase(m_playlist.begin() + from);
        m_playlist.insert(m_playlist.begin() + (to > from ? to - 1 : to), moved);
        // The current entry keeps playing; only its index follows it, with playlist-pos notified
        // if it changed.
        for (size_t i = 0; i < m_playlist.size(); ++i)
            if (m_playlist[i].id == currentId && int(i) != m_current) {
                m_current = int(i);
                notify("playlist-pos");
            }
    } else if (name == QLatin1String("stop")) {
        finishEntry(MPV_END_FILE_REASON_STOP);
        m_playlist.clear();
        m_current = -1;
        m_loaded = false;
        setFlag("idle-active", m_idle, true);
        notify("playlist-pos");
    } else {
        throw MpvError(MPV_ERROR_COMMAND, name);
    }
}

// Clamped to [0, duration], where an unknown duration clamps to 0.
void FakePlayer::positionTo(qint64 ms, bool) {
    m_position = std::clamp<qint64>(ms, 0, m_duration.value_or(0));
    notify("time-pos");
}

// Precedence at an entry's end: loop-file restarts at its start option, then the next entry, then
// loop-playlist wraps to 0, then keep-open, else idle.
void FakePlayer::reachEnd() {
    const Entry &entry = m_playlist[size_t(m_current)];
    if (m_loopFile) {
        post([this] { emit seekStarted(); });
        positionTo(entry.startMs.value_or(0), true);
    } else if (size_t(m_current) + 1 < m_playlist.size()) {
        finishEntry(MPV_END_FILE_REASON_EOF);
        loadEntry(m_current + 1);
    } else if (m_loopPlaylist) {
        finishEntry(MPV_END_FILE_REASON_EOF);
        loadEntry(0);
    } else if (m_keepOpen) {
        // Like mpv with keep-open: the last file stays open, paused at its end.
        setFlag("eof-reached", m_eof, true);
        setFlag("pause", m_pause, true);
    } else {
        finishEntry(MPV_END_FILE_REASON_EOF);
        m_current = -1;
        m_loaded = false;
        setFlag("idle-active", m_idle, true);
        notify("playlist-pos");
    }
}

void FakePlayer::settle() {
    m_settled = true;
    if (!m_playlist.empty()) loadEntry(0);   // the core's reset of the playlist position
    post([this] { markSettled(); });
}

void FakePlayer::advance(qint64 ms, qint64 stepMs) {
    if (!m_settled) settle();
    deliver();
    for (qint64 done = 0; done < ms; done += stepMs) {
        if (m_loaded && !m_pause && !m_eof && m_current >= 0) {
            const Entry &entry = m_playlist[size_t(m_current)];
            // An entry ends at its end option or at the file's duration, whichever is earlier.
            const qint64 end = std::min(entry.endMs.value_or(*m_duration), *m_duration);
            m_position += qint64(std::llround(double(std::min(stepMs, ms - done)) * m_speed));
            // Overshoot is trimmed, so the last position reported before reachEnd() is exactly the
            // end.
            if (m_position >= end) {
                m_position = end;
                notify("time-pos");
                reachEnd();
            } else {
                notify("time-pos");
            }
        }
        deliver();
    }
}

// Every player holds `media` by reference, so this FakePlayers must outlive them. `last` is a
// non-owning pointer to the newest player.
PlayerFactory FakePlayers::factory() {
    return [this](const PlayerBackend::Options &options) -> std::unique_ptr<PlayerBackend> {
        auto player = std::make_unique<FakePlayer>(media, options);
        last = player.get();
        ++created;
        return player;
    };
}
