/*
 * Answers the host's method channels. For now_playing, updateAll copies the title, subtitle, album
 * and position into the now-playing centre. For fingerprint, the platform id comes from an
 * injected reader. Any other method name gets notImplemented. registerHostChannels binds both
 * handlers under host channel names in the given registry.
 */
#include "host_channel_handlers.h"

namespace quorvel {

namespace {

// Only integer types count, so a position sent as a double is read as 0.
bool isInteger(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

QString textOf(const QVariantMap &args, const QString &key) {
    const QVariant v = args.value(key);
    // A missing key or a non-string value gives an empty string, so that field is overwritten with
    // an empty value, not kept.
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

} // namespace

MethodResult handleNowPlayingCall(const MethodCall &call, NowPlayingCentre &centre) {
    if (call.method != QLatin1String("updateAll")) return MethodResult::notImplemented();
    QVariantMap args;
    if (call.arguments.typeId() == QMetaType::QVariantMap) {
        args = call.arguments.toMap();
    } else if (call.arguments.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = call.arguments.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it) args.insert(it.key(), it.value());
    } else {
        // Arguments that are neither a map nor a hash are answered with success, and nothing in
        // the centre changes.
        return MethodResult::success();
    }
    const QVariant position = args.value(QStringLiteral("positionMs"));
    // Milliseconds are turned into seconds below; for example, 1500 becomes 1.5.
    const qint64 positionMs = isInteger(position) ? position.toLongLong() : 0;

    // Starting from the centre's current info keeps every key this handler does not set.
    QVariantMap info = centre.nowPlayingInfo();
    info.insert(NowPlayingKey::title, textOf(args, QStringLiteral("title")));
    info.insert(NowPlayingKey::artist, textOf(args, QStringLiteral("subtitle")));
    info.insert(NowPlayingKey::album, textOf(args, QStringLiteral("album")));
    info.insert(NowPlayingKey::elapsedSeconds, double(positionMs) / 1000.0);
    centre.setNowPlayingInfo(info);
    return MethodResult::success();
}

MethodResult handleFingerprintCall(const MethodCall &call, const PlatformIdReader &readPlatformId) {
    if (call.method != QLatin1String("getMacOSFingerprint")) return MethodResult::notImplemented();
    // An empty reader function and a reader that returns nothing both answer with an empty string.
    const std::optional<QString> id = readPlatformId ? readPlatformId() : std::nullopt;
    return MethodResult::success(id.value_or(QString()));
}

void registerHostChannels(NowPlayingCentre &centre, PlatformIdReader readPlatformId, ChannelRegistry *registry) {
    MethodChannel nowPlaying(MethodChannel::hostChannelName(QStringLiteral("now_playing")), registry);
    // centre is captured by reference, so it must outlive any call that reaches this handler.
    nowPlaying.setMethodCallHandler([&centre](const MethodCall &call) { return handleNowPlayingCall(call, centre); });
    MethodChannel fingerprint(MethodChannel::hostChannelName(QStringLiteral("fingerprint")), registry);
    // The reader is moved into the handler, so the handler keeps its own copy of the function.
    fingerprint.setMethodCallHandler([reader = std::move(readPlatformId)](const MethodCall &call) {
        return handleFingerprintCall(call, reader);
    });
}

} // namespace quorvel
