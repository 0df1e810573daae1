#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <exception>
#include <optional>

namespace quorvel {

// A failure of the HTTP layer. The kinds keep the order in which the error texts are
// chosen; a bad response carries the status code and the decoded body.
class HttpError : public std::exception {
public:
    enum class Kind {
        ConnectionTimeout,
        SendTimeout,
        ReceiveTimeout,
        BadCertificate,
        BadResponse,
        Cancelled,
        ConnectionError,
        Unknown,
    };

    // `reason` is the operating system's or TLS layer's own wording ("Connection refused").
    HttpError(Kind kind, std::optional<int> statusCode = std::nullopt, QJsonValue body = QJsonValue(),
              QString reason = QString());

    Kind kind() const { return m_kind; }
    std::optional<int> statusCode() const { return m_statusCode; }
    const QJsonValue &body() const { return m_body; }
    QString reason() const { return m_reason; }
    bool isTimeout() const;

    // "[<kind phrase>] ...": a bad response names its status and "Client error" or
    // "Server error"; a socket failure reads "SocketException: <reason>"; a receive
    // time-out carries "TimeoutException". Request paths and bodies are left out, so
    // nothing sent or received (and no digits of an id) can change what it says.
    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

    static QString kindPhrase(Kind kind);
    // Empty -> null, JSON object or array -> that value, anything else -> the text.
    static QJsonValue decodeBody(const QByteArray &raw);

private:
    Kind m_kind;
    std::optional<int> m_statusCode;
    QJsonValue m_body;
    QString m_reason;
    QString m_description;
    QByteArray m_what;
};

} // namespace quorvel
