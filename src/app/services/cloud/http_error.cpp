/*
 * Builds the whole description of an HTTP failure once, in the constructor, and keeps a UTF-8 copy
 * for what(), so both stay valid as long as the error lives. The text is the bracketed kind phrase
 * followed by one sentence per kind. Only connection errors, unknown failures and certificate
 * errors take the reason into it, and a bad response adds just its status and class. decodeBody
 * turns raw answer bytes into the JSON value a bad response carries.
 */
#include "services/cloud/http_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorvel {

HttpError::HttpError(Kind kind, std::optional<int> statusCode, QJsonValue body, QString reason)
    : m_kind(kind), m_statusCode(statusCode), m_body(std::move(body)), m_reason(std::move(reason)) {
    QString text = QLatin1Char('[') + kindPhrase(kind) + QStringLiteral("] ");
    switch (kind) {
    case Kind::ConnectionTimeout:
        text += QStringLiteral("The connection to the server could not be set up in time");
        break;
    case Kind::SendTimeout:
        text += QStringLiteral("The request could not be sent in time");
        break;
    case Kind::ReceiveTimeout:
        text += QStringLiteral("TimeoutException: the server sent no data in time");
        break;
    case Kind::BadCertificate:
        text += QStringLiteral("The server's certificate was not accepted");
        break;
    case Kind::BadResponse:
        if (m_statusCode) {
            text += QStringLiteral("HTTP status %1").arg(*m_statusCode);
            // For example 404 gives "[bad response] HTTP status 404 Client error", 503 ends in
            // "Server error", and 302 gets no class at all.
            if (*m_statusCode >= 400 && *m_statusCode <= 499) text += QStringLiteral(" Client error");
            else if (*m_statusCode >= 500 && *m_statusCode <= 599) text += QStringLiteral(" Server error");
        } else {
            // A bad response with no status, such as an answer whose status line could not be
            // read.
            text += QStringLiteral("The server's answer could not be used");
        }
        break;
    case Kind::Cancelled:
        text += QStringLiteral("The request was cancelled");
        break;
    case Kind::ConnectionError:
        text += QStringLiteral("SocketException: ");
        // With reason "Connection refused" this reads "[connection error] SocketException:
        // Connection refused".
        text += m_reason.isEmpty() ? QStringLiteral("the connection failed") : m_reason;
        break;
    case Kind::Unknown:
        text += m_reason.isEmpty() ? QStringLiteral("An unexpected network failure") : m_reason;
        break;
    }
    // The certificate reason goes after the sentence, after a colon; for every other kind the
    // reason is used only where the switch above puts it.
    if (!m_reason.isEmpty() && kind == Kind::BadCertificate) text += QStringLiteral(": ") + m_reason;
    m_description = text;
    // what() hands out a pointer into m_what, so the bytes must live in the object rather than be
    // built on each call.
    m_what = text.toUtf8();
}

bool HttpError::isTimeout() const {
    return m_kind == Kind::ConnectionTimeout || m_kind == Kind::SendTimeout || m_kind == Kind::ReceiveTimeout;
}

QString HttpError::kindPhrase(Kind kind) {
    switch (kind) {
    case Kind::ConnectionTimeout: return QStringLiteral("connection timeout");
    case Kind::SendTimeout: return QStringLiteral("send timeout");
    case Kind::ReceiveTimeout: return QStringLiteral("receive timeout");
    case Kind::BadCertificate: return QStringLiteral("bad certificate");
    case Kind::BadResponse: return QStringLiteral("bad response");
    case Kind::Cancelled: return QStringLiteral("request cancelled");
    case Kind::ConnectionError: return QStringLiteral("connection error");
    case Kind::Unknown: return QStringLiteral("unknown");
    }
    // Reached only for a value outside the enumerators, such as one made by a cast.
    return QStringLiteral("unknown");
}

QJsonValue HttpError::decodeBody(const QByteArray &raw) {
    // An empty body, as after a bodiless error status, becomes null rather than an empty string.
    if (raw.isEmpty()) return QJsonValue();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(raw, &error);
    if (error.error == QJsonParseError::NoError) {
        if (doc.isObject()) return doc.object();
        if (doc.isArray()) return doc.array();
    }
    // Anything that did not parse as an object or array, scalars included, comes back as its raw
    // UTF-8 text.
    return QString::fromUtf8(raw);
}

} // namespace quorvel
