/*
 * Runs a small HTTP/1.1 server on a loopback port picked by the system. It parses each request
 * from a per-connection buffer, records it in `requests` and answers it from routes the test
 * installs. Routing tries one-shot responses for the exact method and path first, then an exact
 * handler, then the longest slash-terminated route that prefixes the key, else 404. Each
 * connection answers one request at a time: pipelined requests wait in its buffer until the
 * current answer finishes. An in-memory sync store, kept per authorization header and table, backs
 * the push and pull routes.
 */
#include "support/fake_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

const QString FakeService::kToken = QStringLiteral("tok-7f3a9c1e5b");
const QString FakeService::kUserId = QStringLiteral("user-1");
const QString FakeService::kDeviceId = QStringLiteral("device-1");
const QString FakeService::kCreatedAt = QStringLiteral("2024-02-03T04:05:06.789Z");

namespace {

// Unknown statuses still get a phrase, so the status line keeps three parts.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Finds name=value among semicolon-separated pieces and strips one pair of surrounding quotes: for
// `form-data; name="file"` and name it returns file. A piece must start with `name=`, so
// `filename=` does not match name. A missing parameter gives an empty array.
QByteArray headerParam(const QByteArray &header, const QByteArray &name) {
    const QByteArray key = name + '=';
    for (QByteArray piece : header.split(';')) {
        piece = piece.trimmed();
        if (!piece.startsWith(key)) continue;
        QByteArray value = piece.mid(key.size());
        if (value.startsWith('"') && value.endsWith('"') && value.size() >= 2) value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

} // namespace

// A body that is not a JSON object, or not valid JSON, yields an empty object.
QJsonObject FakeRequest::json() const { return QJsonDocument::fromJson(body).object(); }

// Splits the body on the boundary from content-type, returning nothing without one. Each part's
// headers end at a blank line, and its body runs up to the CRLF before the next boundary. Only
// name and filename are taken from Content-Disposition. Parsing stops at the closing boundary or
// at the first malformed part.
QList<FakeRequest::Part> FakeRequest::multipart() const {
    QList<Part> parts;
    const QByteArray boundary = "--" + headerParam(header("content-type"), "boundary");
    if (boundary.size() <= 2) return parts;
    qsizetype pos = body.indexOf(boundary);
    while (pos >= 0) {
        pos += boundary.size();
        if (body.mid(pos, 2) == "--") break;   // closing boundary
        pos += 2;                              // CRLF after the boundary
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
        const qsizetype next = body.indexOf("\r\n" + boundary, headersEnd);
        if (headersEnd < 0 || next < 0) break;
        Part part;
        for (const QByteArray &line : body.mid(pos, headersEnd - pos).split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("content-disposition:")) {
                part.name = headerParam(l, "name");
                part.filename = headerParam(l, "filename");
            }
        }
        part.body = body.mid(headersEnd + 4, next - headersEnd - 4);
        parts << part;
        // next points at the CRLF before the boundary, so this lands on the boundary itself for
        // the next round.
        pos = next + 2;
    }
    return parts;
}

// Any value other than an object or array, e.g. null, leaves the body empty.
FakeResponse FakeResponse::json(int status, const QJsonValue &value) {
    FakeResponse r;
    r.status = status;
    if (value.isObject()) r.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray()) r.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return r;
}

FakeResponse FakeResponse::text(int status, const QByteArray &body) {
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.contentType = "text/plain";
    return r;
}

FakeResponse FakeResponse::bytes(const QByteArray &body) {
    FakeResponse r;
    r.body = body;
    r.contentType = "application/octet-stream";
    return r;
}

// The QPointer goes null once the socket deletes itself, and every callback checks it before
// touching the socket.
struct FakeService::Connection {
    int id = 0;
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool busy = false;   // an answer is still going out
};

FakeService::FakeService() {
    connect(&m_server, &QTcpServer::newConnection, this, &FakeService::accept);
    // Port 0 lets the system choose a free port, which baseUrl() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    installDefaults();
}

FakeService::~FakeService() {
    // Connections are freed only here, even those whose sockets are already gone.
    for (Connection *c : std::as_const(m_connections)) {
        if (c->socket) c->socket->abort();
        delete c;
    }
}

QUrl FakeService::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

void FakeService::on(const QByteArray &method, const QString &path, FakeResponse response) {
    on(method, path, [response](const FakeRequest &) { return response; });
}

void FakeService::on(const QByteArray &method, const QString &path, Handler handler) {
    // A later route for the same method and path replaces the earlier one.
    m_handlers[method + ' ' + path.toUtf8()] = std::move(handler);
}

void FakeService::once(const QByteArray &method, const QString &path, FakeResponse response) {
    // One-shot answers for a key queue up in order and are used before any handler for that key.
    m_once[method + ' ' + path.toUtf8()].push_back(std::move(response));
}

// The first notReady requests get a 501 job-pending error and every later one gets `ready`:
// notReady 2 gives 501, 501, ready, ready. The counter is shared, so copies of the handler count
// together.
void FakeService::readyAfter(const QByteArray &method, const QString &path, int notReady, FakeResponse ready) {
    auto asked = std::make_shared<int>(0);
    on(method, path, [asked, notReady, ready](const FakeRequest &) {
        if ((*asked)++ < notReady) return FakeResponse::json(501, QJsonObject{{"error", "任务处理中"}});
        return ready;
    });
}

QList<FakeRequest> FakeService::requestsTo(const QString &path) const {
    QList<FakeRequest> out;
    for (const FakeRequest &r : requests)
        if (r.path == path) out << r;
    return out;
}

void FakeService::accept() {
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *c = new Connection;
        c->id = m_nextConnectionId++;
        c->socket = socket;
        // Answers go out at once: with Nagle's algorithm on, each answer written after the
        // client's delayed acknowledgement waits ~40 ms on loopback.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_connections << c;
        connect(socket, &QTcpSocket::readyRead, this, [this, c] {
            if (!c->socket) return;
            c->buffer += c->socket->readAll();
            process(c);
        });
        // The socket deletes itself on disconnect, while its Connection stays with a null
        // QPointer.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FakeService::process(Connection *c) {
    // Loops so several requests already buffered are all handled, but stops while an answer is
    // out. Any incomplete part returns and waits for more data.
    while (!c->busy) {
        const qsizetype headerEnd = c->buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) return;
        FakeRequest request;
        request.connectionId = c->id;
        const QList<QByteArray> lines = c->buffer.left(headerEnd).split('\n');
        // A line such as "GET /api/x?y=1 HTTP/1.1" split on spaces gives the method and the
        // target.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Names are lowercased, so header() lookups use lowercase names.
            if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        qsizetype consumed = headerEnd + 4;
        // A chunked body is rebuilt from hex sizes, e.g. "5\r\nhello\r\n0\r\n\r\n" gives hello.
        // Nothing is consumed before the zero chunk arrives, so a partial body is parsed again
        // from the start next time.
        if (request.header("transfer-encoding").toLower() == "chunked") {
            QByteArray body;
            qsizetype pos = consumed;
            for (;;) {
                const qsizetype lineEnd = c->buffer.indexOf("\r\n", pos);
                if (lineEnd < 0) return;
                bool ok = false;
                const qsizetype size = c->buffer.mid(pos, lineEnd - pos).trimmed().toLongLong(&ok, 16);
                if (!ok) return;
                if (c->buffer.size() < lineEnd + 2 + size + 2) return;
                if (size == 0) {
                    // Skips the CRLF after the zero-size line and the blank line after it, so no
                    // trailer headers are expected.
                    pos = lineEnd + 4;
                    break;
                }
                body += c->buffer.mid(lineEnd + 2, size);
                pos = lineEnd + 2 + size + 2;
            }
            request.body = body;
            consumed = pos;
        } else {
            // Without content-length the body is empty; otherwise the request waits until every
            // declared byte is buffered.
            const qsizetype length = request.header("content-length").toLongLong();
            if (c->buffer.size() < consumed + length) return;
            request.body = c->buffer.mid(consumed, length);
            consumed += length;
        }
        c->buffer.remove(0, consumed);

        const QUrl url(QString::fromLatin1(request.target));
        // The path is decoded for routing, while the query stays encoded for QUrlQuery to decode.
        request.path = url.path(QUrl::FullyDecoded);
        request.query = QUrlQuery(url.query(QUrl::FullyEncoded));
        requests << request;
        // Emitted after recording, so a slot already finds the request in `requests`.
        emit requestReceived();
        respond(c, answer(request));
    }
}

FakeResponse FakeService::answer(const FakeRequest &request) {
    const QByteArray key = request.method + ' ' + request.path.toUtf8();
    // An emptied one-shot queue stays in the map and falls through to the handlers.
    if (auto it = m_once.find(key); it != m_once.end() && !it->empty()) {
        FakeResponse r = it->front();
        it->pop_front();
        return r;
    }
    if (auto it = m_handlers.find(key); it != m_handlers.end()) return it->second(request);
    // The longest matching prefix route ("/api/user/devices/").
    const Handler *best = nullptr;
    qsizetype bestLength = 0;
    for (const auto &[route, handler] : m_handlers)
        if (route.endsWith('/') && key.startsWith(route) && route.size() > bestLength) {
            best = &handler;
            bestLength = route.size();
        }
    if (best) return (*best)(request);
    return FakeResponse::json(404, QJsonObject{{"error", "not found"}});
}

void FakeService::respond(Connection *c, const FakeResponse &response) {
    // A hanging answer sends nothing and leaves the connection busy, so later requests on it stay
    // unanswered.
    if (response.hang) {
        c->busy = true;
        return;
    }
    c->busy = true;
    auto send = [this, c, response] {
        if (!c->socket) return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        head += "Content-Type: " + response.contentType + "\r\n";
        for (const auto &[name, value] : response.headers) head += name + ": " + value + "\r\n";
        // Without an announced length, the end of the body is marked by closing the connection, so
        // finish() disconnects instead of reading on.
        if (response.announceLength) head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        else head += "Connection: close\r\n";
        head += "\r\n";
        c->socket->write(head);

        auto finish = [this, c, announce = response.announceLength] {
            if (!c->socket) return;
            if (!announce) {
                c->socket->disconnectFromHost();
                return;
            }
            // After a length-delimited answer, the connection is free and parsing resumes on
            // whatever is already buffered.
            c->busy = false;
            process(c);
        };
        // A chunkSize of 0 or less sends the whole body in one write.
        if (response.chunkSize <= 0) {
            c->socket->write(response.body);
            finish();
            return;
        }
        // Pieces apart in time, so the client sees several progress reports.
        auto offset = std::make_shared<qsizetype>(0);
        // The step holds itself only weakly; the pending timer holds it, so a client that
        // hangs up half-way (the timer dies with the socket) frees it too.
        auto step = std::make_shared<std::function<void()>>();
        *step = [c, response, offset, self = std::weak_ptr(step), finish] {
            if (!c->socket) return;
            c->socket->write(response.body.mid(*offset, response.chunkSize));
            c->socket->flush();
            *offset += response.chunkSize;
            // A 10-byte body with chunkSize 4 goes out as 4, 4, then 2 bytes, chunkDelayMs apart.
            if (*offset >= response.body.size()) {
                finish();
                return;
            }
            if (auto next = self.lock())
                QTimer::singleShot(response.chunkDelayMs, c->socket.data(), [next] { (*next)(); });
        };
        (*step)();
    };
    // The delayed send is also tied to the socket and never runs once the socket is gone.
    if (response.delayMs > 0) QTimer::singleShot(response.delayMs, c->socket.data(), send);
    else send();
}

void FakeService::installDefaults() {
    // Tests can override any default with on() or once() for the same method and path.
    const auto ok = FakeResponse::json(QJsonObject{{"success", true}});
    on("POST", "/api/auth/send-code", ok);
    on("POST", "/api/auth/login",
       FakeResponse::json(QJsonObject{{"token", kToken}, {"userId", kUserId}, {"deviceId", kDeviceId}}));
    on("GET", "/api/user/profile", [](const FakeRequest &r) {
        // Only checks that a Bearer token is present, not which one.
        if (!r.header("authorization").startsWith("Bearer ")) return FakeResponse::json(401, QJsonObject{{"code", "TOKEN_EXPIRED"}});
        return FakeResponse::json(QJsonObject{{"userId", kUserId}, {"email", "learner@example.com"}, {"createdAt", kCreatedAt}});
    });
    on("GET", "/api/user/devices",
       FakeResponse::json(QJsonObject{{"devices", QJsonArray{
           QJsonObject{{"id", kDeviceId}, {"deviceName", "studio (Linux)"}, {"lastActiveAt", "2024-05-01T10:00:00.000Z"}, {"isCurrent", true}},
           QJsonObject{{"id", "device-2"}, {"deviceName", QJsonValue()}, {"lastActiveAt", "2024-04-01T10:00:00.000Z"}, {"isCurrent", false}},
       }}}));
    // The trailing slash makes this a prefix route for any device id.
    on("DELETE", "/api/user/devices/", ok);
    on("POST", "/api/upload", FakeResponse::json(QJsonObject{{"objectKey", "audio/user-1/a1.mp3"}, {"taskId", QJsonValue()}}));
    on("GET", "/api/download", FakeResponse::bytes(QByteArray("ID3-fake-audio")));
    on("GET", "/api/file/info", FakeResponse::json(QJsonObject{{"fileSize", 14}, {"md5", "0123456789abcdef0123456789abcdef"}}));
    on("POST", "/api/asr-trigger", FakeResponse::json(QJsonObject{{"taskId", "task-1"}}));
    on("GET", "/api/asr-query", FakeResponse::json(QJsonObject{
        {"sentences", QJsonArray{QJsonObject{{"text", "Hello there."}, {"startTime", 0}, {"endTime", 1200}}}},
        {"translations", QJsonArray{"你好。"}}}));
    on("GET", "/api/ecdict/query", [](const FakeRequest &r) {
        if (r.queryValue("word") != QLatin1String("hello")) return FakeResponse::json(404, QJsonObject{{"error", "not found"}});
        return FakeResponse::json(QJsonObject{{"word", "hello"}, {"phonetic", "hə'ləʊ"}, {"translation", "int. 你好"}, {"collins", 3}});
    });
    on("GET", "/api/ecdict/tts", FakeResponse::bytes(QByteArray("ID3-pronunciation")));
    on("POST", "/api/sync/push", [this](const FakeRequest &r) { return syncPush(r); });
    on("POST", "/api/sync/pull", [this](const FakeRequest &r) { return syncPull(r); });
}

namespace {

// Accounts are keyed by the whole authorization header. syncRecords() adds "Bearer " to a token to
// find the same account.
QString syncAccount(const FakeRequest &r) { return QString::fromUtf8(r.header("authorization")); }

// Row keys per table: a sentenceId s1 with word cat gives s1_cat for sentence_words.
QString syncKey(const QString &table, const QJsonObject &o) {
    if (table == QLatin1String("words")) return o.value("word").toString();
    if (table == QLatin1String("sentence_words")) return o.value("sentenceId").toString() + '_' + o.value("word").toString();
    return o.value("id").toString();
}

// Always UTC with milliseconds and a trailing Z, a form that parseStamp reads back.
QString stampText(const QDateTime &t) { return t.toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzz") + 'Z'; }
QDateTime parseStamp(const QJsonValue &v) { return QDateTime::fromString(v.toString(), Qt::ISODateWithMs); }

// What the service keeps when a second copy of a sentence or word arrives: the larger
// interval and ease, the earlier due date, the content of the newer copy.
QJsonObject mergeProgress(const QString &table, const QJsonObject &held, const QJsonObject &incoming) {
    // newer needs a strictly later updatedAt, so on a tie the held copy's content is kept.
    const bool newer = parseStamp(incoming.value("updatedAt")) > parseStamp(held.value("updatedAt"));
    QJsonObject out = newer ? incoming : held;
    // Held interval 3 with ease 2.5 and incoming interval 1 with ease 2.6 give 3 and 2.6.
    out["interval"] = qMax(held.value("interval").toInteger(), incoming.value("interval").toInteger());
    out["easeFactor"] = qMax(held.value("easeFactor").toDouble(), incoming.value("easeFactor").toDouble());
    const QDateTime a = parseStamp(held.value("nextReview")), b = parseStamp(incoming.value("nextReview"));
    // If one side has no valid nextReview, the other side's value is kept as is.
    const QJsonValue earlier = !a.isValid() ? incoming.value("nextReview")
                               : !b.isValid() ? held.value("nextReview")
                               : (b < a ? incoming.value("nextReview") : held.value("nextReview"));
    out["nextReview"] = earlier;
    Q_UNUSED(table);
    return out;
}

} // namespace

// Returns an empty list for an unknown account or table.
QList<QJsonObject> FakeService::syncRecords(const QString &token, const QString &table) const {
    QList<QJsonObject> out;
    auto account = m_sync.find(QStringLiteral("Bearer ") + token);
    if (account == m_sync.end()) return out;
    auto t = account->second.find(table);
    if (t == account->second.end()) return out;
    for (const auto &[key, entry] : t->second) out << entry.record;
    return out;
}

FakeResponse FakeService::syncPush(const FakeRequest &request) {
    const QJsonObject body = request.json();
    const QString table = body.value("table").toString();
    auto &rows = m_sync[syncAccount(request)][table];
    // Any push drops the cached pull order, so the next pull rebuilds it.
    m_pullQuery.clear();
    for (const QJsonValue &v : body.value("records").toArray()) {
        const QJsonObject record = v.toObject();
        const QString key = syncKey(table, record);
        // syncClock lets a test fix the server time.
        QDateTime stamp = syncClock ? syncClock() : QDateTime::currentDateTimeUtc();
        // Two records pushed within the same millisecond get stamps t and t+1 ms, so pulls ordered
        // by stamp see every change in a single order.
        if (m_lastStamp.isValid() && stamp <= m_lastStamp) stamp = m_lastStamp.addMSecs(1);   // strictly increasing
        auto it = rows.find(key);
        if (it == rows.end()) {
            rows[key] = SyncEntry{record, stamp};
        } else {
            // Once a row is deleted, later pushes for its key are skipped without a new stamp.
            if (it->second.record.value("isDeleted").toBool()) continue;   // a deletion is final
            const bool progress = table == QLatin1String("sentences") || table == QLatin1String("words");
            const bool deletion = record.value("isDeleted").toBool();
            // Only sentences and words are merged. Other tables, and any deletion, replace the
            // record outright.
            it->second.record = progress && !deletion ? mergeProgress(table, it->second.record, record) : record;
            it->second.stamp = stamp;
        }
        m_lastStamp = stamp;
    }
    return FakeResponse::json(QJsonObject{{"success", true}});
}

FakeResponse FakeService::syncPull(const FakeRequest &request) {
    const QJsonObject body = request.json();
    const QString table = body.value("table").toString();
    // Without lastSyncAt, every row of the table counts as changed.
    const QDateTime since = body.value("lastSyncAt").isString() ? parseStamp(body.value("lastSyncAt")) : QDateTime();
    const int offset = body.value("offset").toInt();
    const int limit = body.value("limit").toInt(50);
    const QString query = syncAccount(request) + '\n' + table + '\n' + body.value("lastSyncAt").toString();
    // The ordered list is cached per account, table and lastSyncAt, so paging through one query
    // sees a stable snapshot until the next push. The list holds pointers into m_sync.
    if (query != m_pullQuery) {
        m_pullOrder.clear();
        for (const auto &[key, entry] : m_sync[syncAccount(request)][table])
            if (!since.isValid() || entry.stamp > since) m_pullOrder.push_back(&entry);
        // stable_sort keeps map order among equal stamps.
        std::stable_sort(m_pullOrder.begin(), m_pullOrder.end(), [](const SyncEntry *a, const SyncEntry *b) { return a->stamp < b->stamp; });
        m_pullQuery = query;
    }
    const std::vector<const SyncEntry *> &changed = m_pullOrder;
    QJsonArray records;
    // offset 50 with limit 50 over 120 changes returns items 50 to 99, and hasMore is true.
    for (int i = offset; i < int(changed.size()) && i < offset + limit; ++i) records.append(changed[i]->record);
    // This is the newest stamp of the whole query, not of the page, and null when nothing changed.
    const QJsonValue newest = changed.empty() ? QJsonValue() : QJsonValue(stampText(changed.back()->stamp));
    return FakeResponse::json(QJsonObject{{"records", records},
                                          {"hasMore", offset + limit < int(changed.size())},
                                          {"maxUpdatedAt", newest}});
}
