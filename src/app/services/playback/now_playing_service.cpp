/*
 * Sends now-playing texts to the host over a method channel. Each updateAll() opens the host's
 * now_playing channel on the stored registry, packs its four values under fixed keys and awaits
 * the call. A PlatformException is logged and swallowed, so the coroutine still completes; any
 * other exception reaches the awaiting caller.
 */
#include "services/playback/now_playing_service.h"

#include "platform/host_channels.h"
#include "utils/log.h"

#include <QDebug>
#include <QVariantMap>

namespace quorvel {

NowPlayingService &NowPlayingService::instance() {
    static NowPlayingService service;
    return service;
}

NowPlayingService::NowPlayingService(ChannelRegistry *registry) : m_registry(registry) {}

QCoro::Task<void> NowPlayingService::updateAll(QString title, QString subtitle, QString album, qint64 positionMs) {
    const MethodChannel channel(MethodChannel::hostChannelName(QStringLiteral("now_playing")), m_registry);
    QVariantMap arguments;
    arguments.insert(QStringLiteral("title"), title);
    arguments.insert(QStringLiteral("subtitle"), subtitle);
    arguments.insert(QStringLiteral("album"), album);
    arguments.insert(QStringLiteral("positionMs"), positionMs);
    try {
        co_await channel.invokeMethod(QStringLiteral("updateAll"), arguments);
    } catch (const PlatformException &e) {
        qCWarning(lcPlayer).noquote() << "更新锁屏失败: " + e.message;
    }
}

} // namespace quorvel
