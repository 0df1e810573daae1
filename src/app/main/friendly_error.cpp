/*
 * Turns any caught exception into one Chinese sentence for the screens. HTTP-layer failures are
 * mapped by kind. Bad responses prefer the service's own text, then fall back to the status code.
 * UserError and StoreError give their message, and any other exception gives its what() text with
 * a leading "Exception:" removed. The exception_ptr overload rethrows to reach the same mapping.
 */
#include "main/friendly_error.h"

#include "services/cloud/http_error.h"
#include "store/store_error.h"
#include "utils/json_text.h"
#include "utils/user_error.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace quorvel {

namespace {

const QString kTimeout = QStringLiteral("网络连接超时，请检查网络后重试");
const QString kNetwork = QStringLiteral("网络异常，请检查网络后重试");
const QString kNoConnection = QStringLiteral("无法连接到服务器，请检查网络设置");

// Checked in order: the device-limit code, then the body's "error" or "message" text, then the
// status. For example, a body without text and status 429 gives the "too frequent" sentence, 503
// gives "server unavailable", and 404 gives the generic retry sentence.
QString badResponseText(const HttpError &e) {
    if (e.body().isObject()) {
        const QJsonObject body = e.body().toObject();
        if (jsonText(body.value(QStringLiteral("code"))) == QStringLiteral("DEVICE_LIMIT_REACHED"))
            return QStringLiteral("已达到设备数量上限，请先在其他设备上解绑后再登录");
        // "message" stands in only for a missing "error"; an empty "error" is not replaced.
        std::optional<QString> candidate = jsonText(body.value(QStringLiteral("error")));
        if (!candidate) candidate = jsonText(body.value(QStringLiteral("message")));
        if (candidate && !candidate->isEmpty()) return *candidate;
    }
    const std::optional<int> status = e.statusCode();
    if (status == 429) return QStringLiteral("操作过于频繁，请稍后再试");
    // A response with no status code at all is treated like a client error, not a server one.
    if (!status || *status < 500) return QStringLiteral("请求失败，请重试");
    return QStringLiteral("服务器暂时不可用，请稍后再试");
}

QString httpText(const HttpError &e) {
    switch (e.kind()) {
    case HttpError::Kind::ConnectionTimeout:
    case HttpError::Kind::SendTimeout:
    case HttpError::Kind::ReceiveTimeout:
        return kTimeout;
    case HttpError::Kind::BadCertificate:
        return kNetwork;
    case HttpError::Kind::BadResponse:
        return badResponseText(e);
    case HttpError::Kind::Cancelled:
        return kNetwork;
    case HttpError::Kind::ConnectionError:
        return kNoConnection;
    case HttpError::Kind::Unknown:
        return kNetwork;
    }
    // Reached only when the kind holds a value outside the listed enumerators.
    return kNetwork;
}

} // namespace

QString friendlyError(const std::exception &error) {
    if (const auto *http = dynamic_cast<const HttpError *>(&error)) return httpText(*http);
    QString description;
    if (const auto *user = dynamic_cast<const UserError *>(&error)) description = user->message();
    else if (const auto *store = dynamic_cast<const store::StoreError *>(&error)) description = store->message();
    else description = QString::fromUtf8(error.what());
    static const QRegularExpression prefix(QStringLiteral("^Exception:\\s*"));
    // Only a prefix at the very start is removed: "Exception: disk full" becomes "disk full". HTTP
    // texts returned above never pass through here.
    return description.remove(prefix);
}

QString friendlyError(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return friendlyError(e);
    } catch (...) {
    }
    // Reached for a null pointer or for a thrown value that is not a std::exception.
    return kNetwork;
}

} // namespace quorvel
