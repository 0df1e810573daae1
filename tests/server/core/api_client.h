/*
 * A thin synchronous wrapper over cpp-httplib for tests. ApiCaller keeps one keep-alive connection
 * to a loopback port. On every request it adds a time-zone header and, once token is set, a bearer
 * header, then turns the result into an ApiReply. An ApiReply keeps the status and the raw body
 * and parses the body as a JSON object only when asked.
 */
#pragma once

// A small synchronous client for the service's HTTP API, for tests and benches.
#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

struct ApiReply {
    int status = 0;   // 0: no answer
    std::string body;
    // Parses again on each call. A body that is not a JSON object yields an empty object, so
    // code() then returns an empty string.
    QJsonObject json() const { return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object(); }
    QString code() const { return json().value(QStringLiteral("code")).toString(); }
};

class ApiCaller {
public:
    explicit ApiCaller(int port) : m_client("127.0.0.1", port) {
        // Sixty-second read and write timeouts, so a stalled server makes a request fail rather
        // than hang.
        m_client.set_read_timeout(60);
        m_client.set_write_timeout(60);
        m_client.set_keep_alive(true);   // as the desktop client does
        m_client.set_tcp_nodelay(true);
    }
    // Empty until a test sets it; while empty, no Authorization header is sent.
    QString token;

    ApiReply get(const std::string &path, const httplib::Params &params = {}) {
        return wrap(m_client.Get(path, params, headers()));
    }
    ApiReply post(const std::string &path, const QJsonObject &body) {
        return postRaw(path, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString());
    }
    ApiReply postRaw(const std::string &path, const std::string &body) {
        return wrap(m_client.Post(path, headers(), body, "application/json"));
    }
    ApiReply del(const std::string &path) { return wrap(m_client.Delete(path, headers())); }
    // Sends a multipart form with enableAsr false, a folder id and the raw bytes in a part named
    // file under the given file name.
    ApiReply upload(const std::string &fileName, const std::string &bytes, const std::string &folderId = "folder-1") {
        httplib::MultipartFormDataItems items{{"filename", fileName, "", ""},
                                              {"enableAsr", "false", "", ""},
                                              {"folderId", folderId, "", ""},
                                              {"file", bytes, fileName, "application/octet-stream"}};
        return wrap(m_client.Post("/api/upload", headers(), items));
    }

private:
    httplib::Headers headers() const {
        httplib::Headers h{{"X-Timezone-Offset", "+08:00"}};
        if (!token.isEmpty()) h.emplace("Authorization", "Bearer " + token.toStdString());
        return h;
    }
    static ApiReply wrap(const httplib::Result &r) {
        // A request with no answer, such as a refused connection or a timeout, gives status 0 and
        // an empty body.
        if (!r) return {};
        return ApiReply{r->status, r->body};
    }
    httplib::Client m_client;
};
