/*
 * Asks the host's fingerprint channel for the macOS fingerprint and turns any non-string answer
 * into an empty string.
 */
#include "platform/channel_fingerprint.h"

#include "platform/host_channels.h"

namespace quorvel {

QCoro::Task<QString> ChannelFingerprint::get() {
    const MethodChannel channel(MethodChannel::hostChannelName(QStringLiteral("fingerprint")), m_registry);
    const QVariant answer = co_await channel.invokeMethod(QStringLiteral("getMacOSFingerprint"));
    co_return answer.typeId() == QMetaType::QString ? answer.toString() : QString();
}

} // namespace quorvel
