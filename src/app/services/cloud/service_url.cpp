/*
 * Chooses the service base URL and decides whether it may be used. configured() prefers the
 * environment variable over the build-time value, refusal() accepts https to any host and http
 * only to a loopback host, requireSafe() turns a refusal into a UserError, and join() builds each
 * request URL from the base.
 */
#include "services/cloud/service_url.h"

#include "utils/user_error.h"

#include <QHostAddress>

namespace quorvel {

QUrl ServiceUrl::configured() {
    const QString overridden = qEnvironmentVariable("QUORVEL_API_BASE_URL");
    // StrictMode parsing turns malformed text into an invalid URL, which refusal() then rejects.
    return QUrl(overridden.isEmpty() ? QStringLiteral(QUORVEL_API_BASE_URL) : overridden, QUrl::StrictMode);
}

bool ServiceUrl::isLoopback(const QUrl &url) {
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

std::optional<QString> ServiceUrl::refusal(const QUrl &baseUrl) {
    // User info, query and fragment are dropped from the shown address, so credentials in the URL
    // never appear in the message.
    const QString shown = baseUrl.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (!baseUrl.isValid() || baseUrl.host().isEmpty())
        return QStringLiteral("服务地址无效：%1").arg(shown);
    const QString scheme = baseUrl.scheme().toLower();
    if (scheme == QLatin1String("https")) return std::nullopt;
    if (scheme == QLatin1String("http") && isLoopback(baseUrl)) return std::nullopt;
    if (scheme == QLatin1String("http"))
        return QStringLiteral("服务地址不安全：%1 未使用 HTTPS 加密连接，已拒绝连接。请改用以 https:// 开头的地址。").arg(shown);
    // Reached for any other scheme, such as ftp.
    return QStringLiteral("服务地址无效：%1（只支持 https:// 地址）").arg(shown);
}

void ServiceUrl::requireSafe(const QUrl &baseUrl) {
    if (auto why = refusal(baseUrl)) throw UserError(*why);
}

QUrl ServiceUrl::join(const QUrl &baseUrl, const QString &path, const QList<QPair<QString, QString>> &query) {
    QUrl url = baseUrl;
    // Trailing slashes are removed, so base "/api/" plus "/x" gives "/api/x" rather than
    // "/api//x".
    QString basePath = url.path(QUrl::FullyEncoded);
    while (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
    url.setPath(basePath + path, QUrl::TolerantMode);
    if (!query.isEmpty()) {
        // Encoded here rather than by QUrlQuery, which leaves "+" alone: servers read a
        // bare "+" as a space, so "c++" would arrive as "c  ".
        QString text;
        for (const auto &[key, value] : query) {
            if (!text.isEmpty()) text += QLatin1Char('&');
            // toPercentEncoding escapes everything except unreserved characters, so "c++" is sent
            // as "c%2B%2B".
            text += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                    QString::fromLatin1(QUrl::toPercentEncoding(value));
        }
        url.setQuery(text, QUrl::TolerantMode);
    } else {
        // The base URL's own query is dropped even when none is given, and its fragment always is.
        url.setQuery(QString());
    }
    url.setFragment(QString());
    return url;
}

} // namespace quorvel
