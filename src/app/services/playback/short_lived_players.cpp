#include "services/playback/short_lived_players.h"

#include "services/playback/mpv_player.h"
#include "utils/log.h"

#include <QCoroSignal>
#include <QDebug>

#include <memory>

namespace quorvel {

namespace {

// Records how the one file of a short-lived player ended up.
class Outcome : public QObject {
    Q_OBJECT
public:
    bool done = false;
    bool ok = false;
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
        auto player = std::make_unique<MpvPlayer>(MpvPlayer::Options{{"keep-open", "no"}, {"pause", "no"}});
        auto outcome = std::make_shared<Outcome>();
        QObject::connect(player.get(), &MpvPlayer::endFile, outcome.get(),
                         [outcome](qint64, int reason, const QString &) { outcome->finish(reason == 0); });
        player->command(loadCommand(path));
        if (!outcome->done) co_await qCoro(outcome.get(), &Outcome::finished);
        co_return outcome->ok;
    } catch (const std::exception &e) {
        qCDebug(lcPlayer).noquote() << "[ShortLivedPlayers] playOnce:" << e.what();
        co_return false;
    }
}

QCoro::Task<std::optional<qint64>> ShortLivedPlayers::probeDuration(QString path) {
    try {
        // Paused and silent: only the container is opened.
        auto player = std::make_unique<MpvPlayer>(MpvPlayer::Options{{"pause", "yes"}, {"ao", "null"}});
        auto outcome = std::make_shared<Outcome>();
        QObject::connect(player.get(), &MpvPlayer::fileLoaded, outcome.get(), [outcome] { outcome->finish(true); });
        QObject::connect(player.get(), &MpvPlayer::endFile, outcome.get(),
                         [outcome](qint64, int, const QString &) { outcome->finish(false); });
        player->command(loadCommand(path));
        if (!outcome->done) co_await qCoro(outcome.get(), &Outcome::finished);
        if (!outcome->ok) co_return std::nullopt;
        const QVariant duration = player->get("duration");
        if (!duration.isValid()) co_return std::nullopt;
        co_return qint64(duration.toDouble() * 1000.0);
    } catch (const std::exception &e) {
        qCDebug(lcPlayer).noquote() << "[ShortLivedPlayers] probeDuration:" << e.what();
        co_return std::nullopt;
    }
}

} // namespace quorvel

#include "short_lived_players.moc"
