/*
 * Sends every request of the service through one lazily configured network manager. Each public
 * call fills an HttpCall, and send passes it through prepareRequest (URL, bearer token, time-zone
 * header) to sendHttp. send remembers which token went out, so a 401 answer can end that same
 * session in handleUnauthorized. resetConnection swaps in a new manager and leaves the old one
 * alive until its replies are gone. Answers come back as ApiResponse, their bytes decoded by
 * HttpError::decodeBody.
 */
#include "services/cloud/api_client.h"

#include "services/cloud/direct_http.h"
#include "services/cloud/service_url.h"
#include "services/storage/storage_service.h"
#include "utils/app_date_utils.h"
#include "utils/user_error.h"
#include "utils/log.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace quorvel {

namespace {

// A Content-Disposition value: quotes and line breaks escaped as browsers do, so a file
// name cannot end the header or add one of its own.
QByteArray dispositionName(const QString &name) {
    // Percent-escapes only the quote and the two line-break characters, so a name such as a"b
    // becomes a%22b and every other byte stays as UTF-8.
    QByteArray out = name.toUtf8();
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return out;
}

// One plain form field: its name is escaped into the header, and its value becomes the UTF-8 body
// unchanged.
QHttpPart textPart(const QString &name, const QString &value) {
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=\"" + dispositionName(name) + '"');
    part.setBody(value.toUtf8());
    return part;
}


} // namespace

// A function-local static, built on the first call around the shared StorageService; it is not
// configured until init runs or the first request calls it.
ApiClient &ApiClient::instance() {
    static ApiClient client(StorageService::instance());
    return client;
}

// The manager is a child of the client; its redirect policy and timeout are set only by init.
ApiClient::ApiClient(StorageService &storage, QObject *parent)
    : QObject(parent), m_storage(storage), m_connection(new DirectHttpManager(this)) {}

ApiClient::~ApiClient() = default;

// Starts from the current options so the timeouts are kept, and replaces only the base URL with
// the configured one.
void ApiClient::init() {
    Options options = m_options;
    options.baseUrl = ServiceUrl::configured();
    init(options);
}

void ApiClient::init(Options options) {
    // Checked before anything is assigned: when it throws, the old options and m_initialized stay
    // as they were.
    ServiceUrl::requireSafe(options.baseUrl);
    m_options = std::move(options);
    // Redirects are refused per request (sendHttp); certificates are verified by the
    // default TLS configuration, which nothing here relaxes.
    m_connection->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Zero turns off the manager's own transfer timeout; each request's limits come from
    // m_options.timeouts, passed to sendHttp.
    m_connection->setTransferTimeout(0);
    m_initialized = true;
}

// The new manager is configured at once only when init ran before; otherwise the first request
// configures it.
void ApiClient::resetConnection() {
    retire(m_connection);
    m_connection = new DirectHttpManager(this);
    if (m_initialized) init(m_options);
}

// Every reply still a direct child of the manager queues a check when it is destroyed, and the
// manager is deleted once the check finds no child reply. With two replies running, the first
// one's check leaves the manager, and the second one's check deletes it. The queued connection
// lets the check run after the dying reply has left the children list. The final direct call
// deletes a manager that has no replies at once.
void ApiClient::retire(QNetworkAccessManager *manager) {
    // Deleting a manager would destroy the replies still awaited; it goes once they are done.
    QPointer<QNetworkAccessManager> guard(manager);
    auto dropWhenIdle = [guard] {
        if (guard && guard->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly).isEmpty()) guard->deleteLater();
    };
    const auto replies = manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    for (QNetworkReply *r : replies) connect(r, &QObject::destroyed, manager, dropWhenIdle, Qt::QueuedConnection);
    dropWhenIdle();
}

// Returns the token that went out, or nothing when signed out; send keeps it to judge a later 401.
std::optional<QString> ApiClient::prepareRequest(QNetworkRequest &request, const QString &path, const QueryItems &query) {
    if (!m_initialized) init();   // throws for an unusable base URL before anything is sent
    request.setUrl(ServiceUrl::join(m_options.baseUrl, path, query));
    // The settings record is read as the request leaves, so a sign-in or sign-out counts
    // from the next request on. A record that cannot be read fails the request here.
    const auto settings = m_storage.getSettings();
    std::optional<QString> sentToken;
    if (settings->isLoggedIn()) {
        request.setRawHeader("Authorization", "Bearer " + settings->token->toUtf8());
        sentToken = settings->token;
    }
    request.setRawHeader("X-Timezone-Offset", AppDateUtils::getTimeZoneOffset().toLatin1());
    return sentToken;
}

QCoro::Task<HttpResponse> ApiClient::send(QString path, QueryItems query, HttpCall call) {
    // Runs before the first await, so a missing or unsafe configuration or an unreadable settings
    // record throws before any request is sent.
    const std::optional<QString> sentToken = prepareRequest(call.request, path, query);
    // The manager and timeouts are copied now, so a resetConnection or init during the wait does
    // not touch this request.
    QNetworkAccessManager *connection = m_connection;
    const HttpTimeouts timeouts = m_options.timeouts;
    QPointer<ApiClient> self(this);
    try {
        co_return co_await sendHttp(connection, std::move(call), timeouts);
    } catch (const HttpError &e) {
        // Only the HTTP status 401 counts, and only while the client still exists; the error is
        // rethrown in every case, so the caller sees the 401 too.
        if (self && e.kind() == HttpError::Kind::BadResponse && e.statusCode() == 401)
            handleUnauthorized(e.body(), sentToken);
        throw;
    }
}

// With token A sent and a sign-in with token B before the answer, current is B, differs from A,
// and the answer is ignored. When nothing was sent and nobody is signed in, both are empty, so the
// fields are cleared again and the signal still fires.
void ApiClient::handleUnauthorized(const QJsonValue &body, const std::optional<QString> &sentToken) {
    const auto settings = m_storage.getSettings();
    // An answer to a request sent under an earlier session must not end a newer one.
    const std::optional<QString> current = settings->isLoggedIn() ? settings->token : std::nullopt;
    if (current != sentToken) return;
    QString code;
    // Read only for the log line; toVariant lets a numeric code print as well.
    if (body.isObject()) code = body.toObject().value(QStringLiteral("code")).toVariant().toString();
    // Expired token, revoked device or anything else: the session is over either way.
    qCInfo(lcApi).noquote() << "ApiClient: 401 received, signing out" << (code.isEmpty() ? QString() : QStringLiteral("(code=%1)").arg(code));
    try {
        m_storage.editSettings([](AppSettings &s) {
            s.token.reset();
            s.userId.reset();
            s.deviceId.reset();
        });
    } catch (const std::exception &e) {
        // Not written: memory keeps the session as the file has it, and the next request
        // meets the same answer.
        qCWarning(lcApi).noquote() << "ApiClient: sign-out not saved:" << e.what();
        return;
    }
    // Emitted only after the cleared session was saved.
    emit signedOutByService();
}

QCoro::Task<ApiResponse> ApiClient::get(QString path, QueryItems query) {
    HttpCall call;
    call.verb = "GET";
    const HttpResponse r = co_await send(path, query, std::move(call));
    // The status and decoded body of an answer that sendHttp did not turn into an HttpError.
    co_return ApiResponse{r.statusCode, HttpError::decodeBody(r.raw)};
}

QCoro::Task<ApiResponse> ApiClient::post(QString path, QJsonObject data) {
    // Compacts the object and goes through postJson, so its debug line applies.
    return postJson(std::move(path), QJsonDocument(data).toJson(QJsonDocument::Compact));
}

QCoro::Task<ApiResponse> ApiClient::postJson(QString path, QByteArray json) {
    HttpCall call;
    call.verb = "POST";
    call.body = std::move(json);
    // The body carries study data (a push sends 50 records): only with quorvel.api's
    // debug output turned on, never by default.
    if (lcApi().isDebugEnabled())
        qCDebug(lcApi).noquote() << "ApiClient.post: path=" + path + ", data=" + QString::fromUtf8(call.body);
    call.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const HttpResponse r = co_await send(path, QueryItems(), std::move(call));
    co_return ApiResponse{r.statusCode, HttpError::decodeBody(r.raw)};
}

QCoro::Task<ApiResponse> ApiClient::deleteResource(QString path) {
    HttpCall call;
    call.verb = "DELETE";
    const HttpResponse r = co_await send(path, QueryItems(), std::move(call));
    co_return ApiResponse{r.statusCode, HttpError::decodeBody(r.raw)};
}

// Built inline like postJson, without its debug line.
QCoro::Task<ApiResponse> ApiClient::sendCode(QString email) {
    QJsonObject data;
    data.insert(QStringLiteral("email"), email);
    HttpCall call;
    call.verb = "POST";
    call.body = QJsonDocument(data).toJson(QJsonDocument::Compact);
    call.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const HttpResponse r = co_await send(QStringLiteral("/api/auth/send-code"), QueryItems(), std::move(call));
    co_return ApiResponse{r.statusCode, HttpError::decodeBody(r.raw)};
}

QCoro::Task<ApiResponse> ApiClient::login(QString email, QString code, QString deviceName,
                                          std::optional<QString> deviceId, QString fingerprint) {
    // Not through post(): its diagnostic line would write the one-time code to the log.
    QJsonObject data;
    data.insert(QStringLiteral("email"), email);
    data.insert(QStringLiteral("code"), code);
    data.insert(QStringLiteral("deviceName"), deviceName);
    // The optional device id and fingerprint are sent only when non-empty.
    if (deviceId && !deviceId->isEmpty()) data.insert(QStringLiteral("deviceId"), *deviceId);
    if (!fingerprint.isEmpty()) data.insert(QStringLiteral("fingerprint"), fingerprint);
    HttpCall call;
    call.verb = "POST";
    call.body = QJsonDocument(data).toJson(QJsonDocument::Compact);
    call.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const HttpResponse r = co_await send(QStringLiteral("/api/auth/login"), QueryItems(), std::move(call));
    co_return ApiResponse{r.statusCode, HttpError::decodeBody(r.raw)};
}

QCoro::Task<ApiResponse> ApiClient::uploadFile(QueryItems fields, QString filename, QString localPath,
                                               ProgressCallback onSendProgress) {
    auto file = std::make_unique<QFile>(localPath);
    // The file is opened before anything is built, so an unreadable path fails with a UserError
    // naming it and nothing is sent.
    if (!file->open(QIODevice::ReadOnly)) throw UserError(QStringLiteral("无法读取文件: ") + localPath);

    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    // Part order: "filename" first, then the caller's fields as given, the file part last.
    multipart->append(textPart(QStringLiteral("filename"), filename));
    for (const auto &[name, value] : fields) multipart->append(textPart(name, value));
    QHttpPart filePart;
    filePart.setRawHeader("Content-Disposition",
                          "form-data; name=\"file\"; filename=\"" + dispositionName(filename) + '"');
    filePart.setRawHeader("Content-Type", "application/octet-stream");
    filePart.setBodyDevice(file.get());
    // After the body device is set, the file leaves its unique_ptr and becomes a child of the
    // multipart, so it is destroyed with it.
    file.release()->setParent(multipart.get());
    multipart->append(filePart);

    HttpCall call;
    call.verb = "POST";
    // The multipart leaves its unique_ptr here; from now on the call holds the only pointer to it.
    call.multipart = multipart.release();
    call.onSendProgress = std::move(onSendProgress);
    const HttpResponse r = co_await send(QStringLiteral("/api/upload"), QueryItems(), std::move(call));
    co_return ApiResponse{r.statusCode, HttpError::decodeBody(r.raw)};
}

QCoro::Task<QByteArray> ApiClient::getBytes(QString path, QueryItems query, ProgressCallback onReceiveProgress) {
    HttpCall call;
    call.verb = "GET";
    call.onReceiveProgress = std::move(onReceiveProgress);
    const HttpResponse r = co_await send(path, query, std::move(call));
    // The bytes as received, with no JSON decoding.
    co_return r.raw;
}

// A 404 and any non-200 success status or empty body give nothing; other failures are rethrown,
// and a body that is not an object throws ResponseFormatError.
QCoro::Task<std::optional<QJsonObject>> ApiClient::getFileInfo(QString objectKey) {
    QueryItems query;
    query.append({QStringLiteral("objectKey"), objectKey});
    ApiResponse response;
    try {
        response = co_await get(QStringLiteral("/api/file/info"), query);
    } catch (const HttpError &e) {
        if (e.kind() == HttpError::Kind::BadResponse && e.statusCode() == 404) co_return std::nullopt;
        throw;
    }
    if (response.statusCode != 200 || response.body.isNull()) co_return std::nullopt;
    if (!response.body.isObject()) throw ResponseFormatError(QStringLiteral("file info is not an object"));
    co_return response.body.toObject();
}

} // namespace quorvel
