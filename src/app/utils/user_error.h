#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace quorvel {

// A failure the user is meant to read: its message is already the Chinese sentence a
// screen shows, so friendlyError hands it on unchanged.
class UserError : public std::exception {
public:
    explicit UserError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}

    QString message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

protected:
    UserError(QString message, const QString &description)
        : m_message(std::move(message)), m_what(description.toUtf8()) {}

private:
    QString m_message;
    QByteArray m_what;
};

// An answer of the service that does not have the shape the client relies on. The user
// reads a plain sentence; the description also names the offending value with "type
// cast", the phrase the sync error texts look for.
class ResponseFormatError : public UserError {
public:
    explicit ResponseFormatError(const QString &detail)
        : UserError(QStringLiteral("服务器返回的数据格式不正确"),
                    QStringLiteral("服务器返回的数据格式不正确 (type cast: %1)").arg(detail)) {}
};

} // namespace quorvel
