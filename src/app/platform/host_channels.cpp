/*
 * Routes method calls between named channels and their handlers in-process. Handlers are
 * registered per channel name in a registry. Each call is posted to the event loop, answered
 * synchronously by the handler, and turned into a value or an exception for the awaiting caller. A
 * MethodChannel is a name bound to a given registry or to the process-wide one. Each call waits on
 * its own PendingCall, which the posted lambda fills before emitting answered.
 */
#include "platform/host_channels.h"

#include <QCoroSignal>

#include <deque>
#include <memory>

namespace quorvel {

namespace {

// One call in flight: the answer lands here and `answered` wakes the caller.
class PendingCall : public QObject {
    Q_OBJECT
public:
    // Replaced by the handler's answer before answered is emitted.
    MethodResult result = MethodResult::notImplemented();
signals:
    void answered();
};

} // namespace

MethodResult MethodResult::error(QString code, QString message, QVariant details) {
    MethodResult r(Kind::Error, std::move(details));
    r.m_code = std::move(code);
    r.m_message = std::move(message);
    return r;
}

PlatformException::PlatformException(QString c, QString m, QVariant d)
    : std::runtime_error(QStringLiteral("PlatformException(%1, %2)").arg(c, m).toStdString()),
      code(std::move(c)), message(std::move(m)), details(std::move(d)) {}

MissingPluginException::MissingPluginException(const QString &what) : std::runtime_error(what.toStdString()) {}

ChannelRegistry &ChannelRegistry::instance() {
    static ChannelRegistry registry;
    return registry;
}

void ChannelRegistry::setHandler(const QString &channel, MethodCallHandler handler) {
    // An empty handler removes the channel's registration.
    if (handler)
        m_handlers[channel] = std::move(handler);
    else
        m_handlers.erase(channel);
}

QCoro::Task<QVariant> ChannelRegistry::invoke(QString channel, MethodCall call) {
    // Shared with the queued lambda so the call object lives until both sides are done with it.
    auto pending = std::make_shared<PendingCall>();
    // A queued invocation per call: posted events run in the order they were posted,
    // so the calls of a channel are answered in the order they arrived.
    QMetaObject::invokeMethod(
        this,
        [this, channel, call, pending] {
            const auto it = m_handlers.find(channel);
            // A channel without a handler answers notImplemented, which becomes
            // MissingPluginException below.
            pending->result = it == m_handlers.end() ? MethodResult::notImplemented() : it->second(call);
            emit pending->answered();
        },
        Qt::QueuedConnection);
    // The lambda runs only once the event loop takes the posted call, after this wait has
    // connected to answered, so the signal is not missed.
    co_await qCoro(pending.get(), &PendingCall::answered);

    const MethodResult &r = pending->result;
    switch (r.kind()) {
    case MethodResult::Kind::Success:
        co_return r.value();
    case MethodResult::Kind::Error:
        throw PlatformException(r.errorCode(), r.errorMessage(), r.errorDetails());
    case MethodResult::Kind::NotImplemented:
        break;
    }
    throw MissingPluginException(
        QStringLiteral("No implementation found for method %1 on channel %2").arg(call.method, channel));
}

MethodChannel::MethodChannel(QString name, ChannelRegistry *registry) : m_name(std::move(name)), m_registry(registry) {}

// No registry given: the process-wide instance.
ChannelRegistry &MethodChannel::registry() const { return m_registry ? *m_registry : ChannelRegistry::instance(); }

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) { registry().setHandler(m_name, std::move(handler)); }

QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant arguments) const {
    MethodCall call{std::move(method), std::move(arguments)};
    return registry().invoke(m_name, std::move(call));
}

QString MethodChannel::hostChannelName(const QString &suffix) {
    // QUORVEL_APP_ID is a string literal joined at compile time, giving "<app id>/fingerprint" for
    // "fingerprint".
    return QStringLiteral(QUORVEL_APP_ID "/") + suffix;
}

} // namespace quorvel

#include "host_channels.moc"
