/*
 * Plays one file on a throwaway player, and measures file durations on one shared player that
 * stays paused and silent, both apart from the main player. Both paths make their players with the
 * static factory. Each waits on an Outcome, which turns the first deciding player event into one
 * finished signal that the coroutine awaits with a timeout. Probes queue on the Prober's busy
 * flag. setPlayerFactory swaps the factory and drops the probe player, so the next probe builds a
 * new one.
 */
#include "services/playback/short_lived_players.h"

#include "services/playback/mpv_player.h"
#include "utils/log.h"

#include <QCoroSignal>
#include <QDebug>

#include <memory>

namespace quorvel {

namespace {

// A function-local static, built on first use. setPlayerFactory replaces it, and every player in
// this file is made with it.
PlayerFactory &factory() {
    static PlayerFactory f = mpvPlayerFactory();
    return f;
}

// Records how the one file of a short-lived player ended up.
class Outcome : public QObject {
    Q_OBJECT
public:
    // Checked before awaiting, so an event that arrived during the command does not leave the
    // coroutine waiting for a signal that has already passed.
    bool done = false;
    bool ok = false;
    // Only the first call counts, so a later event can neither overturn the result nor emit a
    // second signal.
    void finish(bool success) {
        if (done) return;
        done = true;
        ok = success;
        emit finished();
    }
signals:
    void finished();
};

QVariantMap loadCommand(const QString &path) {
    return {{QStringLiteral("name"), QStringLiteral("loadfile")},
            {QStringLiteral("url"), path},
            {QStringLiteral("flags"), QStringLiteral("replace")}};
}

} // namespace

QCoro::Task<bool> ShortLivedPlayers::playOnce(QString path) {
    try {
        auto player = factory()(PlayerBackend::Options{{"keep-open", "no"}, {"pause", "no"}});
        // Shared ownership keeps the Outcome alive inside the lambda. It is also the connection's
        // context object, so the connection ends when the Outcome is destroyed.
        auto outcome = std::make_shared<Outcome>();
        QObject::connect(player.get(), &PlayerBackend::endFile, outcome.get(),
                         [outcome](qint64, int reason, const QString &) { outcome->finish(reason == 0); });
        player->command(loadCommand(path));
        // A pronunciation lasts seconds; a player that never reports the end is given up.
        if (!outcome->done) co_await qCoro(outcome.get(), &Outcome::finished, kPlayTimeout);
        co_return outcome->ok;
    } catch (const std::exception &e) {
        qCDebug(lcPlayer).noquote() << "[ShortLivedPlayers] playOnce:" << e.what();
        co_return false;
    }
}

namespace {

// One paused, silent player answers every duration probe, one probe at a time: creating a
// whole back end per imported file costs far more than the probe itself.
class Prober : public QObject {
    Q_OBJECT
public:
    std::unique_ptr<PlayerBackend> player;
    // True while a probe owns the player. Waiters loop on freed, because another waiter may take
    // the player first.
    bool busy = false;
signals:
    void freed();
};

Prober &prober() {
    static Prober p;
    return p;
}

} // namespace

QCoro::Task<std::optional<qint64>> ShortLivedPlayers::probeDuration(QString path) {
    Prober &p = prober();
    while (p.busy) co_await qCoro(&p, &Prober::freed);
    p.busy = true;
    // Destroyed with the coroutine frame, so it clears busy and wakes waiters on every exit,
    // including co_return and a caught exception.
    struct Release {
        Prober &p;
        ~Release() {
            p.busy = false;
            emit p.freed();
        }
    } release{p};
    try {
        if (!p.player) p.player = factory()(PlayerBackend::Options{{"pause", "yes"}, {"ao", "null"}});
        PlayerBackend *player = p.player.get();
        auto outcome = std::make_shared<Outcome>();
        // Holds -1 until the load command returns this file's playlist entry id. -1 matches no
        // event.
        auto entry = std::make_shared<qint64>(-1);
        auto started = std::make_shared<bool>(false);
        // Events of an earlier probe may still be queued: only this file's count.
        QObject::connect(player, &PlayerBackend::startFile, outcome.get(), [entry, started](qint64 id) {
            // fileLoaded carries no id, so only a startFile for this entry arms it. A fileLoaded
            // left from an earlier probe is then ignored.
            if (id == *entry) *started = true;
        });
        QObject::connect(player, &PlayerBackend::fileLoaded, outcome.get(), [outcome, started] {
            if (*started) outcome->finish(true);
        });
        QObject::connect(player, &PlayerBackend::endFile, outcome.get(), [outcome, entry](qint64 id, int, const QString &) {
            if (id == *entry) outcome->finish(false);
        });
        *entry = player->command(loadCommand(path)).toMap().value(QStringLiteral("playlist_entry_id")).toLongLong();
        if (!outcome->done) co_await qCoro(outcome.get(), &Outcome::finished, kProbeTimeout);
        std::optional<qint64> result;
        if (outcome->ok) {
            const QVariant duration = player->get("duration");
            // Seconds become milliseconds by truncation: 12.3456 s gives 12345.
            if (duration.isValid()) result = qint64(duration.toDouble() * 1000.0);
        } else if (!outcome->done) {
            qCInfo(lcPlayer).noquote() << "[ShortLivedPlayers] probeDuration: no answer in time";
        }
        // Unloads the file so the paused player holds nothing between probes. The player itself is
        // kept for the next probe.
        player->command(QStringList{QStringLiteral("stop")});
        co_return result;
    } catch (const std::exception &e) {
        qCDebug(lcPlayer).noquote() << "[ShortLivedPlayers] probeDuration:" << e.what();
        co_return std::nullopt;
    }
}

void ShortLivedPlayers::setPlayerFactory(PlayerFactory f) {
    factory() = f ? std::move(f) : mpvPlayerFactory();
    // The probe player was made by the old factory, so it is dropped and rebuilt on the next
    // probe.
    prober().player.reset();
}

} // namespace quorvel

#include "short_lived_players.moc"
