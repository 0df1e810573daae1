#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <stdexcept>

namespace quorvel {

// The library reaches services only the host executable can offer (system media
// controls, machine identity) through named method channels. Both ends live in one
// process: the host installs a handler per channel name, the library invokes methods on
// it and awaits the answer. Calls are delivered through the event loop, never inside the
// caller's stack, and each channel answers in the order the calls arrived.

struct MethodCall {
    QString method;
    QVariant arguments;
};

// What a handler answers: a value (possibly none), an error, or "not implemented".
class MethodResult {
public:
    enum class Kind { Success, Error, NotImplemented };

    static MethodResult success(QVariant value = {}) { return MethodResult(Kind::Success, std::move(value)); }
    static MethodResult error(QString code, QString message, QVariant details = {});
    static MethodResult notImplemented() { return MethodResult(Kind::NotImplemented, {}); }

    Kind kind() const { return m_kind; }
    const QVariant &value() const { return m_value; }
    const QString &errorCode() const { return m_code; }
    const QString &errorMessage() const { return m_message; }
    const QVariant &errorDetails() const { return m_value; }

private:
    MethodResult(Kind kind, QVariant value) : m_kind(kind), m_value(std::move(value)) {}
    Kind m_kind;
    QVariant m_value;
    QString m_code, m_message;
};

// The host reported a failure of its platform service.
class PlatformException : public std::runtime_error {
public:
    PlatformException(QString code, QString message, QVariant details = {});
    QString code;
    QString message;
    QVariant details;
};

// Nobody serves the channel, or the handler does not know the method.
class MissingPluginException : public std::runtime_error {
public:
    explicit MissingPluginException(const QString &what);
};

using MethodCallHandler = std::function<MethodResult(const MethodCall &)>;

// Where handlers are installed. One per process; tests may make their own.
class ChannelRegistry : public QObject {
    Q_OBJECT
public:
    static ChannelRegistry &instance();
    using QObject::QObject;

    // An empty handler removes the channel's handler.
    void setHandler(const QString &channel, MethodCallHandler handler);
    bool hasHandler(const QString &channel) const { return m_handlers.count(channel) > 0; }

    // Answers on the next turn of the event loop. Throws PlatformException for an error
    // answer and MissingPluginException for a missing handler or method.
    QCoro::Task<QVariant> invoke(QString channel, MethodCall call);

private:
    std::map<QString, MethodCallHandler> m_handlers;
};

class MethodChannel {
public:
    explicit MethodChannel(QString name, ChannelRegistry *registry = nullptr);

    const QString &name() const { return m_name; }
    void setMethodCallHandler(MethodCallHandler handler);
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {}) const;

    // The application identifier + "/" + suffix, the naming of every host channel.
    static QString hostChannelName(const QString &suffix);

private:
    ChannelRegistry &registry() const;
    QString m_name;
    ChannelRegistry *m_registry;
};

} // namespace quorvel
