#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace quorvel {

// Where the service lives: the build-time QUORVEL_API_BASE_URL, replaced at run time by
// the environment variable of the same name (tests, self-hosting).
class ServiceUrl {
public:
    static QUrl configured();

    // The bearer token and the users' data travel to this address, so anything that is
    // not this machine must be reached over HTTPS (certificates are always verified).
    // Returns the Chinese sentence that explains a refusal, or nothing when acceptable.
    static std::optional<QString> refusal(const QUrl &baseUrl);
    // Throws UserError with that sentence.
    static void requireSafe(const QUrl &baseUrl);

    static bool isLoopback(const QUrl &url);

    // baseUrl + path (kept percent-encoded as given) + "?" + the encoded query.
    static QUrl join(const QUrl &baseUrl, const QString &path,
                     const QList<QPair<QString, QString>> &query = {});
};

} // namespace quorvel
