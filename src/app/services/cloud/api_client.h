#pragma once

#include "services/cloud/http_transport.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

namespace quorvel {

class StorageService;

using QueryItems = QList<QPair<QString, QString>>;   // kept in the order given

struct ApiResponse {
    int statusCode = 0;
    QJsonValue body;   // decoded JSON (object or array), the text of any other body, null when empty
};

// The one HTTP client of the service. Every request carries the signed-in user's token
// (read from the settings record as it goes out) and the local time-zone offset; any
// 401 answer signs this installation out. Failures reach the caller as HttpError.
class ApiClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        QUrl baseUrl;
        HttpTimeouts timeouts;
    };

    static ApiClient &instance();
    explicit ApiClient(StorageService &storage, QObject *parent = nullptr);
    ~ApiClient() override;

    // Applies the configuration to the current connection. Throws UserError (a ready
    // sentence for the start-up message) when the base URL is a plain-HTTP remote one.
    void init();
    void init(Options options);
    bool isInitialized() const { return m_initialized; }
    QUrl baseUrl() const { return m_options.baseUrl; }
    HttpTimeouts timeouts() const { return m_options.timeouts; }

    QCoro::Task<ApiResponse> get(QString path, QueryItems query = {});
    QCoro::Task<ApiResponse> post(QString path, QJsonObject data);
    // A body already written as JSON (one whose key order matters).
    QCoro::Task<ApiResponse> postJson(QString path, QByteArray json);
    QCoro::Task<ApiResponse> deleteResource(QString path);

    QCoro::Task<ApiResponse> sendCode(QString email);
    QCoro::Task<ApiResponse> login(QString email, QString code, QString deviceName, std::optional<QString> deviceId,
                                   QString fingerprint);
    // Multipart POST "/api/upload": "filename", then `fields` in order, then "file".
    QCoro::Task<ApiResponse> uploadFile(QueryItems fields, QString filename, QString localPath,
                                        ProgressCallback onSendProgress);
    // The raw bytes of a GET, with the receive progress.
    QCoro::Task<QByteArray> getBytes(QString path, QueryItems query, ProgressCallback onReceiveProgress);
    // The object's description; nothing when the service does not know the key (404).
    QCoro::Task<std::optional<QJsonObject>> getFileInfo(QString objectKey);

    // Drops the pooled connections: later requests use a fresh connection object;
    // requests already under way finish on the old one.
    void resetConnection();
    QNetworkAccessManager *connection() const { return m_connection; }

signals:
    // A 401 answer cleared the session (token, user id, device id).
    void signedOutByService();

private:
    // The request hook (URL, headers) and the error hook (401) around one request.
    QCoro::Task<HttpResponse> send(QString path, QueryItems query, HttpCall call);
    std::optional<QString> prepareRequest(QNetworkRequest &request, const QString &path, const QueryItems &query);
    void handleUnauthorized(const QJsonValue &body, const std::optional<QString> &sentToken);
    void retire(QNetworkAccessManager *manager);

    StorageService &m_storage;
    Options m_options;
    bool m_initialized = false;
    QNetworkAccessManager *m_connection = nullptr;
};

} // namespace quorvel
