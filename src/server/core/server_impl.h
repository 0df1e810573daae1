#pragma once

// What the route files share: the server's state and the reply helpers.
#include "database.h"
#include "server.h"

#include <httplib.h>

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qserver {

// The signed-in caller of a request.
struct Session {
    QString userId;
    QString deviceId;
};

struct Server::Impl {
    ServerConfig config;
    Database &db;
    std::unique_ptr<httplib::Server> http;

    // Recognition workers wait here for work.
    std::mutex asrMutex;
    std::condition_variable asrWake;
    std::atomic<bool> stopping{false};
    std::vector<std::thread> asrWorkers;
    std::mutex ttsMutex;   // one synthesis at a time per word file
    int listenSocket = -1;

    Impl(ServerConfig c, Database &d) : config(std::move(c)), db(d) {}

    void installAccountRoutes();
    void installFileRoutes();
    void installRecognitionRoutes();
    void installDictionaryRoutes();
    void installSyncRoutes();
    void startRecognitionWorkers();
    void stopRecognitionWorkers();

    // The caller's session from the bearer token; answers 401 and returns nothing otherwise.
    std::optional<Session> authenticate(const httplib::Request &req, httplib::Response &res);
    QString filesDir() const { return config.dataDir + QStringLiteral("/files"); }
};

qint64 nowMs();
QString apiTime(qint64 ms);                           // 2024-02-03T04:05:06.789Z
std::optional<qint64> parseApiTime(const QString &text);
QString sha256Hex(const QByteArray &data);
QString randomId();                                   // 32 lower-case hex digits

void replyJson(httplib::Response &res, int status, const QJsonObject &body);
void replyRaw(httplib::Response &res, int status, const std::string &json);
// The error body the clients read: "code" (when there is one) and "error", a sentence for the user.
void replyError(httplib::Response &res, int status, const char *code, const QString &message);
// The request's JSON object; answers 400 and returns nothing when the body is not one.
std::optional<QJsonObject> jsonBody(const httplib::Request &req, httplib::Response &res);
QString queryText(const httplib::Request &req, const char *name);

// Counts an event and tells whether `limit` events of this kind and subject already
// happened within `windowMs` (the event is counted either way).
bool overLimit(QSqlDatabase &db, const QString &kind, const QString &subject, int limit, qint64 windowMs);

} // namespace qserver
