/*
 * Provides the HTTP service's shared helpers (times, hashes, random ids, JSON replies and rate
 * limits kept in the database), the sign-in and device routes, and the Server wrapper around the
 * httplib server. A client asks for a code for an email address. The code's salted hash goes into
 * login_codes, and the plain code goes to config.sendCode. Logging in with that code finds or
 * creates the user and a device, then returns a random bearer token whose SHA-256 hash is stored
 * on the device row. Every later request passes through authenticate(), which looks up that hash.
 * The expected order of calls is construction, then bind(), then serve(), with stop() ending serve
 * and the recognition workers.
 */
#include "server_impl.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>

namespace qserver {

// Wall-clock milliseconds since the epoch. Every stored time in this file uses this unit: code
// expiry, device activity and rate events.
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Always UTC, always with three millisecond digits, and always ending in Z.
QString apiTime(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// Accepts ISO text with optional milliseconds. Text without a zone, which Qt reads as local time,
// is treated as UTC, so a time with or without the trailing Z gives the same value. Text that
// cannot be parsed gives nullopt.
std::optional<qint64> parseApiTime(const QString &text) {
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    if (t.timeSpec() == Qt::LocalTime && !text.endsWith(QLatin1Char('Z'))) t.setTimeSpec(Qt::UTC);
    return t.toMSecsSinceEpoch();
}

QString sha256Hex(const QByteArray &data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// 128 bits from the system generator, written as 32 hex characters. Used for new user and device
// ids.
QString randomId() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

void replyRaw(httplib::Response &res, int status, const std::string &json) {
    res.status = status;
    res.set_content(json, "application/json; charset=utf-8");
}

void replyJson(httplib::Response &res, int status, const QJsonObject &body) {
    replyRaw(res, status, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString());
}

// The body always has "error" holding the message, and has "code" only when one is given.
void replyError(httplib::Response &res, int status, const char *code, const QString &message) {
    QJsonObject body{{QStringLiteral("error"), message}};
    if (code) body.insert(QStringLiteral("code"), QString::fromLatin1(code));
    replyJson(res, status, body);
}

// On failure this writes the 400 reply itself, so the caller only has to return when it gets
// nullopt. JSON arrays and empty bodies also fail, because the document must be an object.
std::optional<QJsonObject> jsonBody(const httplib::Request &req, httplib::Response &res) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        replyError(res, 400, "BAD_REQUEST", QStringLiteral("请求格式错误"));
        return std::nullopt;
    }
    return doc.object();
}

// Returns an empty string when the parameter is absent.
QString queryText(const httplib::Request &req, const char *name) {
    return req.has_param(name) ? QString::fromStdString(req.get_param_value(name)) : QString();
}

// Counts this kind's events for the subject inside the window, then records the current attempt
// whatever the result, so refused attempts count as well. It must run inside a write. For example,
// with limit 1 and a 60 s window, the first call sees 0 and passes; a second call within the
// minute sees 1 and is refused.
bool overLimit(QSqlDatabase &db, const QString &kind, const QString &subject, int limit, qint64 windowMs) {
    const qint64 now = nowMs();
    QSqlQuery q = Database::exec(db, QStringLiteral("SELECT COUNT(*) FROM rate_events WHERE kind = ? AND subject = ? AND at > ?"),
                                 {kind, subject, now - windowMs});
    const int count = q.next() ? q.value(0).toInt() : 0;
    Database::exec(db, QStringLiteral("INSERT INTO rate_events (kind, subject, at) VALUES (?, ?, ?)"), {kind, subject, now});
    return count >= limit;
}

bool isLoopbackHost(const std::string &host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

namespace {

const qint64 kMinute = 60 * 1000;
const qint64 kHour = 60 * kMinute;
// A code expires ten minutes after it is stored and accepts at most kCodeTries attempts.
const qint64 kCodeLifetime = 10 * kMinute;
const int kCodeTries = 5;

// An address the code mail can go to, and nothing that could smuggle a mail header in.
bool plausibleEmail(const QString &email) {
    // The length must be between 5 and 254. Control characters, '<', '>' and ',' are rejected
    // before the pattern is tried. The pattern requires exactly one '@', a dot after it, and no
    // whitespace.
    static const QRegularExpression shape(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (email.size() < 5 || email.size() > 254) return false;
    for (QChar c : email)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char(','))
            return false;
    return shape.match(email).hasMatch();
}

// Control characters are dropped, then the name is trimmed and cut to 100 characters. A name that
// ends up empty is stored as NULL by the login route.
QString cleanDeviceName(const QString &name) {
    QString out;
    for (QChar c : name)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f) out += c;
    return out.trimmed().left(100);
}

// 32 random bytes written as URL-safe base64 without padding, which gives 43 characters. The
// server stores only the token's SHA-256.
QString newToken() {
    quint32 words[8];   // 256 bits
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

// The header needs "Bearer " followed by at least one character. An unknown hash is also looked up
// in revoked_tokens, so that a removed device can be told apart from an old or unknown token; both
// cases get a 401. When this returns nullopt, the reply has already been written.
std::optional<Session> Server::Impl::authenticate(const httplib::Request &req, httplib::Response &res) {
    const std::string header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) {
        replyError(res, 401, "TOKEN_EXPIRED", QStringLiteral("请先登录"));
        return std::nullopt;
    }
    const QString hash = sha256Hex(QByteArray::fromStdString(header.substr(prefix.size())));
    QSqlDatabase c = db.connection();
    QSqlQuery q = Database::exec(c, QStringLiteral("SELECT user_id, id, last_active_at FROM devices WHERE token_hash = ?"), {hash});
    if (!q.next()) {
        QSqlQuery revoked = Database::exec(c, QStringLiteral("SELECT 1 FROM revoked_tokens WHERE token_hash = ?"), {hash});
        if (revoked.next()) replyError(res, 401, "DEVICE_REVOKED", QStringLiteral("该设备已被注销，请重新登录"));
        else replyError(res, 401, "TOKEN_EXPIRED", QStringLiteral("登录已过期，请重新登录"));
        return std::nullopt;
    }
    // The session is copied out of the row before the statement is finished.
    Session s{q.value(0).toString(), q.value(1).toString()};
    const qint64 lastActive = q.value(2).toLongLong();
    // An open statement keeps SQLite's read snapshot, which a write cannot upgrade from.
    q.finish();
    // The last-active time moves at most once a minute, so reads stay reads. It is only
    // shown in the device list: a busy database does not fail the request for it.
    if (lastActive < nowMs() - kMinute) {
        try {
            Database::exec(c, QStringLiteral("UPDATE devices SET last_active_at = ? WHERE id = ?"), {nowMs(), s.deviceId});
        } catch (const DatabaseError &e) {
            // Any other database error propagates to the exception handler and becomes a 500.
            if (!e.busy) throw;
        }
    }
    return s;
}

void Server::Impl::installAccountRoutes() {
    http->Post("/api/auth/send-code", [this](const httplib::Request &req, httplib::Response &res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        // The address is trimmed and lowercased, so rate limits and stored codes are keyed by one
        // spelling of each address.
        const QString email = body->value(QStringLiteral("email")).toString().trimmed().toLower();
        if (!plausibleEmail(email)) return replyError(res, 400, "INVALID_EMAIL", QStringLiteral("邮箱地址格式不正确"));
        const QString client = QString::fromStdString(req.remote_addr);
        // Six digits padded with zeros; for example, 4271 becomes "004271".
        const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
        bool limited = false;
        // The limit checks and storing the code happen in one write. The checks short-circuit:
        // once one refuses, the later ones run no count and record no event.
        db.write([&](QSqlDatabase &c) {
            // One code a minute and ten an hour per address; a hundred an hour per client address
            // (a classroom behind one router signs in together).
            limited = (config.codeIntervalSeconds > 0 &&
                       overLimit(c, QStringLiteral("code-minute"), email, 1, config.codeIntervalSeconds * qint64(1000))) ||
                      overLimit(c, QStringLiteral("code-hour"), email, 10, kHour) ||
                      overLimit(c, QStringLiteral("code-client"), client, 100, kHour);
            // When a limit refuses, nothing is stored, and any code sent earlier stays valid.
            if (limited) return;
            // Replaces any earlier code, which also resets the attempt counter to 0.
            Database::exec(c, QStringLiteral("DELETE FROM login_codes WHERE email = ?"), {email});
            // The hash includes the email, so the same six digits sent to two addresses produce
            // different hashes.
            Database::exec(c, QStringLiteral("INSERT INTO login_codes (email, code_hash, expires_at, attempts) VALUES (?, ?, ?, 0)"),
                           {email, sha256Hex((email + QLatin1Char(':') + code).toUtf8()), nowMs() + kCodeLifetime});
            // The longest window is an hour, so rate events older than a day are deleted.
            Database::exec(c, QStringLiteral("DELETE FROM rate_events WHERE at < ?"), {nowMs() - 24 * kHour});
        });
        if (limited) return replyError(res, 429, "TOO_MANY_REQUESTS", QStringLiteral("验证码发送过于频繁，请稍后再试"));
        try {
            // The send runs after the write, so the code is already stored and the send has
            // already counted against the limits. A failed send still returns 502.
            config.sendCode(email, code);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "[quorvel-server] the sign-in code could not be sent: %s\n", e.what());
            return replyError(res, 502, "MAIL_FAILED", QStringLiteral("验证码发送失败，请稍后再试"));
        }
        replyJson(res, 200, QJsonObject{{QStringLiteral("success"), true}});
    });

    http->Post("/api/auth/login", [this](const httplib::Request &req, httplib::Response &res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        const QString email = body->value(QStringLiteral("email")).toString().trimmed().toLower();
        const QString code = body->value(QStringLiteral("code")).toString().trimmed();
        const QString deviceName = cleanDeviceName(body->value(QStringLiteral("deviceName")).toString());
        const QString wantedDevice = body->value(QStringLiteral("deviceId")).toString();
        // The fingerprint is cut to 200 characters before it is compared or stored.
        const QString fingerprint = body->value(QStringLiteral("fingerprint")).toString().left(200);
        if (email.isEmpty() || code.isEmpty()) return replyError(res, 400, "BAD_REQUEST", QStringLiteral("请输入邮箱地址和验证码"));
        const QString client = QString::fromStdString(req.remote_addr);

        enum class Outcome { Ok, Limited, Expired, TooMany, Wrong, DeviceLimit } outcome = Outcome::Ok;
        QString userId, deviceId, token;
        db.write([&](QSqlDatabase &c) {
            // The callback resets its own outputs (outcome here, deviceId below), so every run of
            // it starts from the same state.
            outcome = Outcome::Ok;
            // The per-client limit is checked before the code is looked up, so it counts wrong
            // codes as well as right ones.
            if (overLimit(c, QStringLiteral("login-client"), client, 200, kHour)) {
                outcome = Outcome::Limited;
                return;
            }
            QSqlQuery q = Database::exec(c, QStringLiteral("SELECT code_hash, expires_at, attempts FROM login_codes WHERE email = ?"), {email});
            // A missing row and an expired row both give Expired. The expired row is left in
            // place.
            if (!q.next() || q.value(1).toLongLong() < nowMs()) {
                outcome = Outcome::Expired;
                return;
            }
            const int attempts = q.value(2).toInt();
            if (attempts >= kCodeTries) {
                outcome = Outcome::TooMany;
                return;
            }
            if (q.value(0).toString() != sha256Hex((email + QLatin1Char(':') + code).toUtf8())) {
                // The fifth wrong try uses the code up.
                if (attempts + 1 >= kCodeTries) Database::exec(c, QStringLiteral("DELETE FROM login_codes WHERE email = ?"), {email});
                else Database::exec(c, QStringLiteral("UPDATE login_codes SET attempts = attempts + 1 WHERE email = ?"), {email});
                // For example, a wrong code with attempts at 2 raises the count to 3 and gives
                // Wrong. With attempts at 4, the code is deleted and the result is TooMany.
                outcome = attempts + 1 >= kCodeTries ? Outcome::TooMany : Outcome::Wrong;
                return;
            }
            // The first successful login for an address creates the account.
            QSqlQuery u = Database::exec(c, QStringLiteral("SELECT id FROM users WHERE email = ?"), {email});
            if (u.next()) {
                userId = u.value(0).toString();
            } else {
                userId = randomId();
                Database::exec(c, QStringLiteral("INSERT INTO users (id, email, created_at) VALUES (?, ?, ?)"), {userId, email, nowMs()});
            }
            deviceId.clear();
            // A device is reused in this order: first the requested id, if it belongs to this
            // user; then a device with the same fingerprint; otherwise a new device is made.
            if (!wantedDevice.isEmpty()) {
                QSqlQuery d = Database::exec(c, QStringLiteral("SELECT id FROM devices WHERE id = ? AND user_id = ?"), {wantedDevice, userId});
                if (d.next()) deviceId = wantedDevice;
            }
            if (deviceId.isEmpty() && !fingerprint.isEmpty()) {
                QSqlQuery d = Database::exec(c, QStringLiteral("SELECT id FROM devices WHERE user_id = ? AND fingerprint = ?"), {userId, fingerprint});
                if (d.next()) deviceId = d.value(0).toString();
            }
            // Every login issues a new token. For an existing device the old hash is overwritten
            // without being added to revoked_tokens, so the old token then gets TOKEN_EXPIRED.
            token = newToken();
            const QString hash = sha256Hex(token.toUtf8());
            if (deviceId.isEmpty()) {
                QSqlQuery n = Database::exec(c, QStringLiteral("SELECT COUNT(*) FROM devices WHERE user_id = ?"), {userId});
                // Only new devices are checked against maxDevices; an account at the limit can
                // still sign in again on an existing device.
                if (n.next() && n.value(0).toInt() >= config.maxDevices) {
                    // The code stays valid: the user frees a device and signs in with it.
                    outcome = Outcome::DeviceLimit;
                    return;
                }
                deviceId = randomId();
                Database::exec(c, QStringLiteral("INSERT INTO devices (id, user_id, name, fingerprint, token_hash, created_at, last_active_at) "
                                                 "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                               {deviceId, userId, deviceName.isEmpty() ? QVariant() : QVariant(deviceName),
                                fingerprint.isEmpty() ? QVariant() : QVariant(fingerprint), hash, nowMs(), nowMs()});
            } else {
                // COALESCE keeps the stored name when none is sent. The fingerprint is not
                // updated.
                Database::exec(c, QStringLiteral("UPDATE devices SET token_hash = ?, name = COALESCE(?, name), last_active_at = ? WHERE id = ?"),
                               {hash, deviceName.isEmpty() ? QVariant() : QVariant(deviceName), nowMs(), deviceId});
            }
            // The code is used up only on success.
            Database::exec(c, QStringLiteral("DELETE FROM login_codes WHERE email = ?"), {email});
        });
        switch (outcome) {
        case Outcome::Limited: return replyError(res, 429, "TOO_MANY_REQUESTS", QStringLiteral("登录尝试过于频繁，请稍后再试"));
        case Outcome::Expired: return replyError(res, 400, "CODE_EXPIRED", QStringLiteral("验证码已过期，请重新获取"));
        case Outcome::TooMany: return replyError(res, 429, "CODE_ATTEMPTS_EXCEEDED", QStringLiteral("验证码错误次数过多，请重新获取"));
        case Outcome::Wrong: return replyError(res, 400, "CODE_INVALID", QStringLiteral("验证码错误"));
        case Outcome::DeviceLimit:
            return replyError(res, 403, "DEVICE_LIMIT_REACHED", QStringLiteral("已达到设备数量上限，请先在其他设备上解绑后再登录"));
        case Outcome::Ok: break;
        }
        replyJson(res, 200, QJsonObject{{QStringLiteral("token"), token}, {QStringLiteral("userId"), userId}, {QStringLiteral("deviceId"), deviceId}});
    });

    http->Get("/api/user/profile", [this](const httplib::Request &req, httplib::Response &res) {
        auto s = authenticate(req, res);
        if (!s) return;
        QSqlDatabase c = db.connection();
        QSqlQuery q = Database::exec(c, QStringLiteral("SELECT email, created_at FROM users WHERE id = ?"), {s->userId});
        if (!q.next()) return replyError(res, 404, "NOT_FOUND", QStringLiteral("账号不存在"));
        replyJson(res, 200, QJsonObject{{QStringLiteral("userId"), s->userId}, {QStringLiteral("email"), q.value(0).toString()},
                                        {QStringLiteral("createdAt"), apiTime(q.value(1).toLongLong())}});
    });

    http->Get("/api/user/devices", [this](const httplib::Request &req, httplib::Response &res) {
        auto s = authenticate(req, res);
        if (!s) return;
        QSqlDatabase c = db.connection();
        // Most recently active first, with id as the tie-breaker so the order is stable.
        QSqlQuery q = Database::exec(c, QStringLiteral("SELECT id, name, last_active_at FROM devices WHERE user_id = ? "
                                                       "ORDER BY last_active_at DESC, id"), {s->userId});
        QJsonArray devices;
        while (q.next()) {
            const QString id = q.value(0).toString();
            // A missing name becomes JSON null. isCurrent marks the device whose token made this
            // request.
            devices.append(QJsonObject{{QStringLiteral("id"), id},
                                       {QStringLiteral("deviceName"), q.value(1).isNull() ? QJsonValue() : QJsonValue(q.value(1).toString())},
                                       {QStringLiteral("lastActiveAt"), apiTime(q.value(2).toLongLong())},
                                       {QStringLiteral("isCurrent"), id == s->deviceId}});
        }
        replyJson(res, 200, QJsonObject{{QStringLiteral("devices"), devices}});
    });

    http->Delete(R"(/api/user/devices/([^/]+))", [this](const httplib::Request &req, httplib::Response &res) {
        auto s = authenticate(req, res);
        if (!s) return;
        // The id comes from the path segment. The lookup is limited to the caller's own devices,
        // so another user's device gets the same 404 as a device that does not exist.
        const QString id = QString::fromStdString(req.matches[1]);
        bool found = false;
        db.write([&](QSqlDatabase &c) {
            QSqlQuery q = Database::exec(c, QStringLiteral("SELECT token_hash FROM devices WHERE id = ? AND user_id = ?"), {id, s->userId});
            found = q.next();
            if (!found) return;
            // Its token ends now; a later request with it is told the device was removed.
            if (!q.value(0).isNull())
                Database::exec(c, QStringLiteral("INSERT INTO revoked_tokens (token_hash, at) VALUES (?, ?) ON CONFLICT (token_hash) DO NOTHING"),
                               {q.value(0).toString(), nowMs()});
            Database::exec(c, QStringLiteral("DELETE FROM devices WHERE id = ?"), {id});
            // The device's pull_state rows are deleted along with it.
            Database::exec(c, QStringLiteral("DELETE FROM pull_state WHERE device_id = ?"), {id});
        });
        if (!found) return replyError(res, 404, "NOT_FOUND", QStringLiteral("设备不存在"));
        replyJson(res, 200, QJsonObject{{QStringLiteral("success"), true}});
    });
}

Server::Server(ServerConfig config, Database &db) : d(std::make_unique<Impl>(std::move(config), db)) {
    // HTTPS is used only when both files are set. main already refuses a certificate given without
    // a key, or a key without a certificate.
    if (!d->config.tlsCert.empty() && !d->config.tlsKey.empty())
        d->http = std::make_unique<httplib::SSLServer>(d->config.tlsCert.c_str(), d->config.tlsKey.c_str());
    else
        d->http = std::make_unique<httplib::Server>();
    const int threads = d->config.threads;
    // The pool size is config.threads. Each open connection keeps its thread for as long as it
    // stays open.
    d->http->new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    // Uploads are at most 10 MB; the multipart framing adds a little.
    d->http->set_payload_max_length(size_t(d->config.maxUploadBytes + 64 * 1024));
    // Clients keep their connection for the next request (a sync is a few hundred).
    d->http->set_keep_alive_max_count(1000);
    // Answers go out at once: with Nagle's algorithm, a kept connection waits for the
    // client's delayed acknowledgement (about 40 ms) before the body leaves.
    d->http->set_tcp_nodelay(true);
    d->http->set_keep_alive_timeout(5);
    Impl *impl = d.get();
    // Records the listening socket so that bind() can call listen again on it. SO_REUSEADDR lets a
    // restarted server bind the port while connections from the earlier run are still closing.
    d->http->set_socket_options([impl](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        impl->listenSocket = sock;
    });
    d->http->set_read_timeout(30);
    d->http->set_write_timeout(30);
    // Turns an exception thrown by any route into a logged line and a JSON 500 reply.
    d->http->set_exception_handler([](const httplib::Request &req, httplib::Response &res, std::exception_ptr ep) {
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            // The path only: query strings may carry words or keys, never the token (a header).
            std::fprintf(stderr, "[quorvel-server] %s %s failed: %s\n", req.method.c_str(), req.path.c_str(), e.what());
        } catch (...) {
        }
        replyError(res, 500, "INTERNAL", QStringLiteral("服务器内部错误，请稍后再试"));
    });
    d->http->set_error_handler([](const httplib::Request &, httplib::Response &res) {
        // Replies that already have a body, such as the routes' own error replies, are left as
        // they are. Only the library's bare statuses are given a JSON body.
        if (!res.body.empty()) return;
        if (res.status == 413) replyError(res, 413, "PAYLOAD_TOO_LARGE", QStringLiteral("文件超过 10MB 限制"));
        else if (res.status == 404) replyError(res, 404, "NOT_FOUND", QStringLiteral("接口不存在"));
        else if (res.status >= 500) replyError(res, res.status, "INTERNAL", QStringLiteral("服务器内部错误，请稍后再试"));
        else replyError(res, res.status, "BAD_REQUEST", QStringLiteral("请求格式错误"));
    });
    // All routes are installed here, before bind() and serve().
    d->installAccountRoutes();
    d->installFileRoutes();
    d->installRecognitionRoutes();
    d->installDictionaryRoutes();
    d->installSyncRoutes();
}

Server::~Server() { stop(); }

bool Server::bind() {
    // is_valid is false when the HTTPS server could not load the certificate or key.
    if (!d->http->is_valid()) {
        m_error = QStringLiteral("the TLS certificate or key cannot be used");
        return false;
    }
    // The files directory is created before any request can use it.
    QDir().mkpath(d->filesDir());
    if (d->config.port == 0) {
        m_port = d->http->bind_to_any_port(d->config.host);
    } else {
        // -1 marks failure, and the check below turns it into an error message.
        m_port = d->http->bind_to_port(d->config.host, d->config.port) ? d->config.port : -1;
    }
    // The library listens with a backlog of five, which drops connections when many clients
    // arrive at once (each waits a second for its retry); listening again widens the queue.
    if (m_port > 0 && d->listenSocket >= 0) ::listen(d->listenSocket, SOMAXCONN);
    // This also catches a failed bind on any free port, which yields a non-positive port.
    if (m_port <= 0) {
        m_error = QStringLiteral("cannot listen on %1:%2").arg(QString::fromStdString(d->config.host)).arg(d->config.port);
        return false;
    }
    // Recognition workers start only after a successful bind.
    d->startRecognitionWorkers();
    return true;
}

// Blocks until stop() is called, or until the listening socket fails.
void Server::serve() { d->http->listen_after_bind(); }

// Called both from main's watcher thread and from the destructor.
void Server::stop() {
    if (d->http) d->http->stop();
    d->stopRecognitionWorkers();
}

} // namespace qserver
