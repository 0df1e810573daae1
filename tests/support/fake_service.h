#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <deque>
#include <functional>
#include <map>
#include <vector>

// One request as the fake service received it.
struct FakeRequest {
    int connectionId = 0;                  // same number = same TCP connection
    QByteArray method;
    QByteArray target;                     // the request target exactly as sent
    QString path;                          // decoded
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;

    bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QString queryValue(const QString &key) const { return query.queryItemValue(key, QUrl::FullyDecoded); }
    QJsonObject json() const;

    struct Part {
        QByteArray name;
        QByteArray filename;   // empty for text parts
        QByteArray body;
    };
    QList<Part> multipart() const;
};

// How the fake answers one request.
struct FakeResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;   // further response headers
    int delayMs = 0;              // before the status line goes out
    bool hang = false;            // never answers
    bool announceLength = true;   // false: no Content-Length, the connection closes at the end
    int chunkSize = 0;            // > 0: the body goes out in pieces of this size ...
    int chunkDelayMs = 0;         // ... this far apart

    static FakeResponse json(int status, const QJsonValue &value);
    static FakeResponse json(const QJsonValue &value) { return json(200, value); }
    static FakeResponse text(int status, const QByteArray &body);
    static FakeResponse bytes(const QByteArray &body);
};

// An HTTP/1.1 server on 127.0.0.1 that stands in for the service in tests. It answers
// every endpoint the client uses with a plausible default; a test replaces answers per
// route (persistent or one-shot), and reads back what the client sent.
class FakeService : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeResponse(const FakeRequest &)>;

    FakeService();
    ~FakeService() override;

    QUrl baseUrl() const;
    quint16 port() const { return m_server.serverPort(); }

    // A path ending in "/" also matches every path below it.
    void on(const QByteArray &method, const QString &path, FakeResponse response);
    void on(const QByteArray &method, const QString &path, Handler handler);
    // Answers the next request of the route once, before the persistent answer.
    void once(const QByteArray &method, const QString &path, FakeResponse response);
    // `notReady` answers of 501 (a task still running), then `ready` for ever.
    void readyAfter(const QByteArray &method, const QString &path, int notReady, FakeResponse ready);

    QList<FakeRequest> requests;
    QList<FakeRequest> requestsTo(const QString &path) const;
    int connectionCount() const { return m_nextConnectionId - 1; }

    // Values of the default answers.
    static const QString kToken, kUserId, kDeviceId, kCreatedAt;

    // Sync bookkeeping, per account (the bearer token) and table: pushed records are kept
    // by key and stamped on arrival; a pull answers, in stamp order, what was stamped
    // after its "lastSyncAt", by offset and limit. Review progress of sentences and words
    // is merged on push as the clients merge it; a deletion is final.
    std::function<QDateTime()> syncClock;   // the stamps' clock; the real one when unset
    QList<QJsonObject> syncRecords(const QString &token, const QString &table) const;

signals:
    void requestReceived();

private:
    struct Connection;
    void accept();
    void process(Connection *c);
    FakeResponse answer(const FakeRequest &request);
    void respond(Connection *c, const FakeResponse &response);
    void installDefaults();
    FakeResponse syncPush(const FakeRequest &request);
    FakeResponse syncPull(const FakeRequest &request);

    struct SyncEntry {
        QJsonObject record;
        QDateTime stamp;
    };
    // account -> table -> key -> entry
    std::map<QString, std::map<QString, std::map<QString, SyncEntry>>> m_sync;
    QDateTime m_lastStamp;
    // The records of the last pull's query in stamp order, kept until the next push, so
    // the pages of one table are not sorted again each time.
    QString m_pullQuery;
    std::vector<const SyncEntry *> m_pullOrder;

    QTcpServer m_server;
    std::map<QByteArray, Handler> m_handlers;   // "METHOD path"
    QHash<QByteArray, std::deque<FakeResponse>> m_once;
    QList<Connection *> m_connections;
    int m_nextConnectionId = 1;
};
