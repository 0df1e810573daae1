#pragma once

#include "services/playback/player_backend.h"

#include <QHash>
#include <QSet>

#include <deque>
#include <functional>
#include <optional>

// A playback back end that behaves like mpv for what the app asks of it (playlist,
// per-file start/end, loop-file, loop-playlist, keep-open, speed, pause, seek) but
// whose clock only moves when the test calls advance(). Events are queued and delivered
// from the event loop, as mpv's are; advance() delivers what it caused before it returns.
class FakePlayer : public quorvel::PlayerBackend {
    Q_OBJECT
public:
    // Media the fake can "open", by path, with their lengths in ms; any other path fails
    // to load like a missing file. `silent` paths never answer a load at all.
    struct Media {
        QHash<QString, qint64> lengths;
        QSet<QString> silent;
        // Like a core that takes its time to reach its idle loop: it settles on the first
        // advance(), and then starts a playlist given to it before at its first entry.
        bool settlesLate = false;
    };

    FakePlayer(const Media &media, const Options &options);

    QVariant command(const QVariantMap &named) override;
    void command(const QStringList &args) override;
    void set(const char *name, const QVariant &value) override;
    QVariant get(const char *name) const override;
    void observe(const char *name, Format format) override;

    // Plays `ms` of wall time in steps of `stepMs`, reporting the position after each.
    void advance(qint64 ms, qint64 stepMs = 20);
    // Delivers the queued events now.
    void deliver();

    int loads = 0;   // loadfile commands
    double speed() const { return m_speed; }

private:
    struct Entry {
        qint64 id;
        QString url;
        std::optional<qint64> startMs, endMs;
    };
    void loadEntry(int index);
    void finishEntry(int reason);
    void reachEnd();
    void settle();
    void setFlag(const char *name, bool &field, bool value);
    void positionTo(qint64 ms, bool seek);
    void post(std::function<void()> event);
    QVariant value(const QByteArray &name) const;
    void notify(const QByteArray &name);

    const Media &m_media;
    QSet<QByteArray> m_observed;
    std::deque<std::function<void()>> m_queue;
    bool m_deliveryPosted = false;

    std::vector<Entry> m_playlist;
    int m_current = -1;
    qint64 m_nextId = 1;
    bool m_loaded = false;   // the current entry is open
    bool m_settled = true;
    bool m_keepOpen = false;
    bool m_pause = false;
    bool m_idle = true;
    bool m_eof = false;
    bool m_loopFile = false;
    bool m_loopPlaylist = false;
    double m_speed = 1.0;
    qint64 m_position = 0;       // ms into the file
    std::optional<qint64> m_duration;
};

// Makes fake players over one set of media and remembers the last one made.
struct FakePlayers {
    FakePlayer::Media media;
    FakePlayer *last = nullptr;
    int created = 0;
    quorvel::PlayerFactory factory();
    // Registers a file of that length (ms) under `path`; returns the path.
    QString add(const QString &path, qint64 lengthMs) {
        media.lengths.insert(path, lengthMs);
        return path;
    }
};
