/*
 * Serves plain HTTP/1.1 requests itself on pooled keep-alive sockets when no proxy applies and the
 * body is either absent or an open QBuffer; every other request goes to QNetworkAccessManager's
 * own path. DirectHttpReply writes the request, then parses the status line, the headers and a
 * body framed by Content-Length, chunked encoding or connection close, and publishes them through
 * the QNetworkReply interface. After a clean finish the socket goes back to the manager's idle
 * list for its scheme, host and port, and takeIdle hands it to the next request for the same key.
 * A reused socket that closes before any answer byte arrives is retried once on a fresh
 * connection.
 */
#include "services/cloud/direct_http.h"

#include <QBuffer>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <optional>
#include <utility>

namespace quorvel {

namespace {

// Longest status line or header line accepted, and the most header bytes of one answer.
constexpr qsizetype kMaxLine = 64 * 1024;
// m_headBytes is never reset for a reply, so this limit covers the heads of interim answers too.
constexpr qsizetype kMaxHead = 256 * 1024;
// Kept-alive sockets held per host; more than the concurrent requests any feature makes.
constexpr qsizetype kMaxIdlePerHost = 6;

QString poolKey(const QUrl &url) {
    return url.scheme() + QLatin1String("://") + url.host() + QLatin1Char(':') +
           QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

// Rejects CR, LF and NUL, so a verb, name or value can never end its line and start another
// header.
bool safeHeaderText(const QByteArray &text) {
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

// Socket errors without a close counterpart here become UnknownNetworkError.
QNetworkReply::NetworkError replyErrorOf(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::TemporaryError:
        return QNetworkReply::TemporaryNetworkFailureError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// The error Qt's own HTTP path reports with an answer of this status (none below 400).
QNetworkReply::NetworkError replyErrorOfStatus(int status) {
    // Statuses without their own case fall through by range: 502 gives UnknownServerError, 429
    // gives UnknownContentError, and 302 gives NoError.
    switch (status) {
    case 400: case 418: return QNetworkReply::ProtocolInvalidOperationError;
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 407: return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default:
        if (status >= 500) return QNetworkReply::UnknownServerError;
        return status >= 400 ? QNetworkReply::UnknownContentError : QNetworkReply::NoError;
    }
}

} // namespace

// One request and its answer on a pooled socket. Work starts from the event loop, never
// inside createRequest, so the caller has connected to every signal before the first one.
class DirectHttpReply : public QNetworkReply {
public:
    DirectHttpReply(DirectHttpManager *manager, QNetworkAccessManager::Operation op, const QNetworkRequest &request,
                    QByteArray verb, QByteArray body)
        : QNetworkReply(manager), m_manager(manager), m_key(poolKey(request.url())), m_verb(std::move(verb)),
          m_body(std::move(body)), m_https(request.url().scheme() == QLatin1String("https")) {
        // The reply is opened read-only so readData can hand out the body. start() is queued to
        // run from the event loop.
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        open(QIODevice::ReadOnly);
        QMetaObject::invokeMethod(this, [this] { start(); }, Qt::QueuedConnection);
    }

    // Drops the socket, so a reply deleted mid-request never leaves its socket in the pool.
    ~DirectHttpReply() override { dropSocket(); }

    void abort() override {
        if (isFinished()) return;
        // fail() drops the socket, so a cancelled request's connection is never reused.
        fail(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    }

    qint64 bytesAvailable() const override {
        // Counts the unread part of the parsed body plus whatever QIODevice has buffered.
        return m_answer.size() - m_readAt + QNetworkReply::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        const qint64 n = std::min<qint64>(maxSize, m_answer.size() - m_readAt);
        // -1 (end of data) comes only after the reply has finished and the body is drained. Before
        // that, 0 means more may come.
        if (n <= 0) return isFinished() ? -1 : 0;
        std::copy_n(m_answer.constData() + m_readAt, n, data);
        m_readAt += n;
        return n;
    }

private:
    // Status and Headers read the head. Body counts down Content-Length. ChunkSize, ChunkData,
    // ChunkEnd and Trailer walk chunked encoding. UntilClose takes everything up to the server's
    // close.
    enum class Stage { Status, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, UntilClose, Done };

    void start() {
        if (isFinished()) return;
        m_request = requestBytes();
        // requestBytes() returns empty only for header text it refused. Failing here, after the
        // queued start, lets the caller's signal handlers see the error.
        if (m_request.isEmpty()) {
            fail(QNetworkReply::ProtocolInvalidOperationError, QStringLiteral("Header text with a line break"));
            return;
        }
        // m_manager is a QPointer, so a destroyed manager means no pool and a fresh connection.
        if (QAbstractSocket *idle = m_manager ? m_manager->takeIdle(m_key) : nullptr) {
            m_reused = true;
            adopt(idle);
            send();
        } else {
            connectFresh();
        }
    }

    // Also used by socketFailed for the one retry, which is why it clears m_reused.
    void connectFresh() {
        m_reused = false;
        const QUrl target = url();
        QAbstractSocket *socket = nullptr;
        if (m_https) {
            auto *ssl = new QSslSocket;
            QSslConfiguration tls = request().sslConfiguration();
            // Peer verification is forced whatever the request's configuration says. ALPN offers
            // only http/1.1 because the parser reads nothing else.
            tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
            tls.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
            ssl->setSslConfiguration(tls);
            socket = ssl;
        } else {
            socket = new QTcpSocket;
        }
        // createRequest only sends requests here when reachesDirectly found no proxy.
        socket->setProxy(QNetworkProxy::NoProxy);   // only requests no proxy carries come here
        if (m_manager) m_manager->countOpened();
        adopt(socket);
        if (auto *ssl = qobject_cast<QSslSocket *>(socket)) {
            // Over TLS the request is written after the handshake (encrypted), not on connect.
            connect(ssl, &QSslSocket::encrypted, this, [this] {
                emit encrypted();
                send();
            });
            connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) { emit sslErrors(errors); });
            ssl->connectToHostEncrypted(target.host(), quint16(target.port(443)));
        } else {
            connect(socket, &QAbstractSocket::connected, this, [this] { send(); });
            socket->connectToHost(target.host(), quint16(target.port(80)));
        }
    }

    // Reparenting ties the socket's life to this reply until complete() hands it back to the pool.
    // A disconnect is treated as RemoteHostClosedError in socketFailed.
    void adopt(QAbstractSocket *socket) {
        m_socket = socket;
        socket->setParent(this);
        connect(socket, &QIODevice::readyRead, this, [this] { readAnswer(); });
        connect(socket, &QIODevice::bytesWritten, this, [this](qint64 n) { written(n); });
        connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) { socketFailed(e); });
        connect(socket, &QAbstractSocket::disconnected, this, [this] { socketFailed(QAbstractSocket::RemoteHostClosedError); });
    }

    QByteArray requestBytes() const {
        const QNetworkRequest &req = request();
        QByteArray target = url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (target.isEmpty() || target.front() != '/') target.prepend('/');
        QByteArray host = url().host(QUrl::FullyEncoded).toLatin1();
        // An IPv6 literal is bracketed and an explicit port appended. For example, host ::1 with
        // port 8080 gives "Host: [::1]:8080".
        if (host.contains(':')) host = '[' + host + ']';
        if (url().port() != -1) host += ':' + QByteArray::number(url().port());

        QByteArray out;
        out.reserve(512 + m_body.size());
        out += m_verb + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
        bool agent = false;
        for (const QByteArray &name : req.rawHeaderList()) {
            const QByteArray value = req.rawHeader(name);
            // A bad name or value empties the whole request, which start() reports as a failure.
            if (!safeHeaderText(name) || !safeHeaderText(value) || name.contains(':')) return {};
            const QByteArray lower = name.toLower();
            // These four are written by this code, so a caller's copy could contradict the framing
            // and is skipped.
            if (lower == "host" || lower == "content-length" || lower == "connection" || lower == "transfer-encoding") continue;
            agent = agent || lower == "user-agent";
            out += name + ": " + value + "\r\n";
        }
        if (!agent) out += "User-Agent: Mozilla/5.0\r\n";
        // A body always gets a Content-Length, and so does any verb other than GET, HEAD or DELETE
        // even when empty. An empty POST sends "Content-Length: 0", while a bodiless GET sends
        // none.
        const bool sendsBody = !m_body.isEmpty() || (m_verb != "GET" && m_verb != "HEAD" && m_verb != "DELETE");
        if (sendsBody) out += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
        out += "Connection: keep-alive\r\n\r\n";
        out += m_body;
        return out;
    }

    void send() {
        if (isFinished() || !m_socket) return;
        // A pooled socket already had this set on its first request.
        if (!m_reused) m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);   // once per connection
        m_written = 0;
        m_socket->write(m_request);
        m_socket->flush();   // out now, not on the next turn of the event loop
    }

    void written(qint64 n) {
        if (isFinished() || m_sent) return;
        m_written += n;
        // head is the byte count before the body, so progress covers body bytes only. With a
        // 300-byte head, a 1000-byte body and 800 bytes written, it reports 500 of 1000.
        const qint64 head = m_request.size() - m_body.size();
        if (!m_body.isEmpty()) emit uploadProgress(std::clamp<qint64>(m_written - head, 0, m_body.size()), m_body.size());
        if (m_written >= m_request.size()) {
            // m_sent is one of complete()'s conditions for pooling the socket.
            m_sent = true;
            emit requestSent();
        }
    }

    void readAnswer() {
        if (isFinished() || !m_socket) return;
        m_in += m_socket->readAll();
        if (!m_in.isEmpty()) m_heard = true;
        parse();
        // Consumed bytes are cut off only while parsing goes on. On Done, complete() has already
        // checked that nothing is left over and has cleared the buffer.
        if (m_stage != Stage::Done && m_at > 0) {
            m_in.remove(0, m_at);
            m_at = 0;
        }
    }

    // The next line of the head, without its line end; nothing while it is incomplete.
    std::optional<QByteArray> takeLine() {
        // Lines end at LF, and a CR before it is dropped when present.
        const qsizetype end = m_in.indexOf('\n', m_at);
        if (end < 0) {
            // With no LF yet, more than 64 KiB of pending text fails the reply instead of
            // buffering without end.
            if (m_in.size() - m_at > kMaxLine) fail(QNetworkReply::ProtocolFailure, QStringLiteral("Header line too long"));
            return std::nullopt;
        }
        qsizetype stop = end;
        if (stop > m_at && m_in.at(stop - 1) == '\r') --stop;
        QByteArray line = m_in.mid(m_at, stop - m_at);
        m_headBytes += end + 1 - m_at;
        m_at = end + 1;
        if (m_headBytes > kMaxHead) {
            fail(QNetworkReply::ProtocolFailure, QStringLiteral("Answer head too long"));
            return std::nullopt;
        }
        return line;
    }

    void parse() {
        while (!isFinished()) {
            switch (m_stage) {
            case Stage::Status: {
                const auto line = takeLine();
                if (!line) return;
                if (line->isEmpty()) continue;   // a stray line end before the status
                // Requires "HTTP/1.x", a space at index 8 and a code at 9–11. "HTTP/1.1 200 OK"
                // gives status 200, m_http10 false and reason "OK".
                if (!line->startsWith("HTTP/1.") || line->size() < 12 || line->at(8) != ' ') {
                    fail(QNetworkReply::ProtocolFailure, QStringLiteral("Not an HTTP answer"));
                    return;
                }
                bool ok = false;
                m_status = line->mid(9, 3).toInt(&ok);
                // toInt rejects text like "2x0", and codes below 100 are not valid statuses.
                if (!ok || m_status < 100) {
                    fail(QNetworkReply::ProtocolFailure, QStringLiteral("Bad status line"));
                    return;
                }
                m_http10 = line->at(7) == '0';
                m_reason = line->mid(13).trimmed();
                // Cleared, so the headers of an interim answer never reach the final one.
                m_headers.clear();
                m_stage = Stage::Headers;
                break;
            }
            case Stage::Headers: {
                const auto line = takeLine();
                if (!line) return;
                if (!line->isEmpty()) {
                    const qsizetype colon = line->indexOf(':');
                    // No colon at all, or an empty name before it.
                    if (colon <= 0) {
                        fail(QNetworkReply::ProtocolFailure, QStringLiteral("Bad header line"));
                        return;
                    }
                    m_headers.append({line->left(colon).trimmed(), line->mid(colon + 1).trimmed()});
                    break;
                }
                // After an interim head the parser goes back to Status, and the final head follows
                // on the same bytes.
                if (m_status < 200) {   // an interim answer (100 Continue, 103): the real one follows
                    m_stage = Stage::Status;
                    break;
                }
                headEnded();
                break;
            }
            case Stage::Body: {
                const qint64 n = std::min<qint64>(m_remaining, m_in.size() - m_at);
                // Waits for more bytes. A zero-length body never gets here, because headEnded
                // completes it.
                if (n <= 0 && m_remaining > 0) return;
                takeBody(n);
                m_remaining -= n;
                if (m_remaining == 0) complete();
                break;
            }
            case Stage::ChunkSize: {
                const auto line = takeLine();
                if (!line) return;
                const qsizetype extension = line->indexOf(';');
                // Chunk extensions after ';' are ignored and the size is hexadecimal. For example,
                // "1a;x=y" gives 26 bytes.
                const QByteArray size = (extension < 0 ? *line : line->left(extension)).trimmed();
                bool ok = false;
                const qint64 length = size.toLongLong(&ok, 16);
                if (!ok || length < 0) {
                    fail(QNetworkReply::ProtocolFailure, QStringLiteral("Bad chunk size"));
                    return;
                }
                m_remaining = length;
                // A zero-size chunk ends the data, and trailer lines follow.
                m_stage = length == 0 ? Stage::Trailer : Stage::ChunkData;
                break;
            }
            case Stage::ChunkData: {
                const qint64 n = std::min<qint64>(m_remaining, m_in.size() - m_at);
                if (n <= 0) return;
                takeBody(n);
                m_remaining -= n;
                if (m_remaining == 0) m_stage = Stage::ChunkEnd;
                break;
            }
            case Stage::ChunkEnd:
            case Stage::Trailer: {
                const auto line = takeLine();
                if (!line) return;
                // ChunkEnd consumes the line end after the chunk data without checking it. Trailer
                // lines are read and discarded until an empty one.
                if (m_stage == Stage::ChunkEnd) {
                    m_stage = Stage::ChunkSize;
                } else if (line->isEmpty()) {
                    complete();
                }
                break;
            }
            case Stage::UntilClose:
                // This stage only collects bytes. The answer ends when the close reaches
                // socketFailed.
                if (m_at >= m_in.size()) return;
                takeBody(m_in.size() - m_at);
                break;
            case Stage::Done:
                return;
            }
        }
    }

    // The head is read: publish it and pick how the body is framed.
    void headEnded() {
        QByteArray connection, encoding;
        std::optional<qint64> length;
        QList<QPair<QByteArray, QByteArray>> merged;
        for (const auto &[name, value] : std::as_const(m_headers)) {
            const QByteArray lower = name.toLower();
            if (lower == "connection") connection = value.toLower();
            else if (lower == "transfer-encoding") encoding = value.toLower();
            else if (lower == "content-length") {
                bool ok = false;
                const qint64 n = value.toLongLong(&ok);
                // Repeated Content-Length headers must agree. "5" then "6", a negative value or
                // non-digits fail the reply.
                if (!ok || n < 0 || (length && *length != n)) {
                    fail(QNetworkReply::ProtocolFailure, QStringLiteral("Bad Content-Length"));
                    return;
                }
                length = n;
            }
            // Same-named headers are merged case-insensitively under the first spelling. For
            // example, "X-A: 1" and "x-a: 2" give "X-A: 1, 2".
            auto same = std::find_if(merged.begin(), merged.end(),
                                     [&name = name](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
            if (same == merged.end()) merged.append({name, value});
            else same->second += ", " + value;
        }
        for (const auto &[name, value] : std::as_const(merged)) setRawHeader(name, value);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_status);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, m_reason);
        // HTTP/1.0 keeps the connection only when asked to. HTTP/1.1 keeps it unless told to
        // close.
        m_keepAlive = m_http10 ? connection.contains("keep-alive") : !connection.contains("close");
        emit metaDataChanged();
        if (isFinished()) return;   // the caller may have aborted on the head

        // HEAD, 204 and 304 never carry a body whatever the headers say. Otherwise chunked wins
        // over Content-Length, and with neither the body runs until close and the socket is not
        // pooled.
        const bool noBody = m_verb == "HEAD" || m_status == 204 || m_status == 304;
        if (noBody) {
            complete();
        } else if (encoding.contains("chunked")) {
            m_total = -1;
            m_stage = Stage::ChunkSize;
        } else if (length) {
            m_total = *length;
            m_remaining = *length;
            m_stage = Stage::Body;
            if (*length == 0) complete();
        } else {
            m_total = -1;
            m_keepAlive = false;
            m_stage = Stage::UntilClose;
        }
    }

    void takeBody(qint64 n) {
        if (n <= 0) return;
        m_answer.append(m_in.constData() + m_at, n);
        m_at += n;
        // The total is -1 for chunked or until-close bodies, since neither states its size.
        emit downloadProgress(m_answer.size(), m_total);
    }

    void complete() {
        if (isFinished()) return;
        m_stage = Stage::Done;
        // Kept for the next request only when clean: the whole request out (a server may
        // answer early), nothing received beyond this answer, and the server keeping it.
        if (m_socket && m_keepAlive && m_manager && m_sent && m_at == m_in.size() && m_socket->bytesToWrite() == 0 &&
            m_socket->state() == QAbstractSocket::ConnectedState) {
            // This reply's handlers are removed first, so later socket signals never reach a
            // finished reply.
            disconnect(m_socket, nullptr, this, nullptr);
            m_manager->keepIdle(m_key, std::exchange(m_socket, nullptr));
        } else {
            dropSocket();
        }
        m_in.clear();
        m_at = 0;
        setFinished(true);
        // readyRead comes before any status error and before finished. The body stays readable
        // even for a 404 or 500.
        if (!m_answer.isEmpty()) emit readyRead();
        if (const auto code = replyErrorOfStatus(m_status); code != QNetworkReply::NoError) {
            setError(code, QStringLiteral("Server replied: ") + QString::fromLatin1(m_reason));
            emit errorOccurred(code);
        }
        emit finished();
    }

    void socketFailed(QAbstractSocket::SocketError error) {
        if (isFinished() || !m_socket) return;
        // For an until-close body the close is the normal end. Bytes that arrived with it are read
        // before completing.
        if (error == QAbstractSocket::RemoteHostClosedError && m_stage == Stage::UntilClose) {
            readAnswer();   // what arrived with the close
            complete();
            return;
        }
        // A kept-alive socket the server closed while it idled: the request never reached it.
        if (m_reused && !m_heard && !m_retried) {
            m_retried = true;
            dropSocket();
            m_sent = false;
            connectFresh();
            return;
        }
        // Read before fail(), which drops the socket.
        const QString text = m_socket->errorString();
        fail(replyErrorOf(error), error == QAbstractSocket::RemoteHostClosedError ? QStringLiteral("Connection closed") : text);
    }

    void fail(QNetworkReply::NetworkError code, const QString &text) {
        // The first failure or completion wins, and later calls do nothing.
        if (isFinished()) return;
        m_stage = Stage::Done;
        dropSocket();
        setError(code, text);
        setFinished(true);
        emit errorOccurred(code);
        emit finished();
    }

    void dropSocket() {
        if (!m_socket) return;
        QAbstractSocket *socket = m_socket;
        m_socket = nullptr;
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->setParent(nullptr);
        // Deleted later because it may be the sender of the signal being handled.
        socket->deleteLater();   // it may be the sender of the signal being handled
    }

    QPointer<DirectHttpManager> m_manager;
    const QString m_key;
    const QByteArray m_verb;
    const QByteArray m_body;
    const bool m_https;
    QByteArray m_request;
    QAbstractSocket *m_socket = nullptr;
    // reused: taken from the pool. retried: the one fresh retry has happened. sent: every request
    // byte is written. heard: any answer byte has arrived.
    bool m_reused = false, m_retried = false, m_sent = false, m_heard = false;
    qint64 m_written = 0;

    Stage m_stage = Stage::Status;
    QByteArray m_in;       // received, not yet parsed from m_at on
    qsizetype m_at = 0;
    qsizetype m_headBytes = 0;
    int m_status = 0;
    bool m_http10 = false, m_keepAlive = false;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    // Bytes still due in the current body or chunk, and the stated body size or -1.
    qint64 m_remaining = 0, m_total = -1;

    QByteArray m_answer;   // the body, handed out by readData
    qint64 m_readAt = 0;
};

DirectHttpManager::DirectHttpManager(QObject *parent) : QNetworkAccessManager(parent) {}

DirectHttpManager::~DirectHttpManager() {
    // Idle sockets are children of the manager, so aborting them here is followed by their
    // deletion along with it.
    for (auto &list : m_idle)
        for (const QPointer<QAbstractSocket> &s : std::as_const(list))
            if (s) s->abort();
}

// A DefaultProxy setting means asking the factory, either the manager's own or the
// application-wide one. An empty list counts as direct, and so does a route that is again
// DefaultProxy.
bool DirectHttpManager::reachesDirectly(const QUrl &url) const {
    QNetworkProxy route = proxy();
    if (route.type() == QNetworkProxy::DefaultProxy) {
        const QNetworkProxyQuery query(url);
        const QList<QNetworkProxy> routes =
            proxyFactory() ? proxyFactory()->queryProxy(query) : QNetworkProxyFactory::proxyForQuery(query);
        route = routes.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : routes.first();
    }
    return route.type() == QNetworkProxy::NoProxy || route.type() == QNetworkProxy::DefaultProxy;
}

QNetworkReply *DirectHttpManager::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) {
    const QString scheme = request.url().scheme();
    QByteArray verb;
    // HeadOperation leaves the verb empty, so HEAD goes through Qt unless it is sent as a custom
    // verb.
    switch (op) {
    case GetOperation: verb = "GET"; break;
    case PostOperation: verb = "POST"; break;
    case PutOperation: verb = "PUT"; break;
    case DeleteOperation: verb = "DELETE"; break;
    case CustomOperation: verb = request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray(); break;
    default: break;
    }
    // Only an open QBuffer is taken, because its contents can be read whole at once. A streamed
    // upload of any other device goes through Qt's path.
    auto *buffer = qobject_cast<QBuffer *>(outgoingData);
    const bool direct = (scheme == QLatin1String("http") || (scheme == QLatin1String("https") && QSslSocket::supportsSsl())) &&
                        !verb.isEmpty() && safeHeaderText(verb) && !verb.contains(' ') &&
                        (!outgoingData || (buffer && buffer->isOpen())) && !request.url().host().isEmpty() &&
                        reachesDirectly(request.url());
    if (!direct) return QNetworkAccessManager::createRequest(op, request, outgoingData);
    // readAll reads from the buffer's current position to its end.
    QByteArray body = buffer ? buffer->readAll() : QByteArray();
    return new DirectHttpReply(this, op, request, std::move(verb), std::move(body));
}

QAbstractSocket *DirectHttpManager::takeIdle(const QString &key) {
    // The newest socket is tried first. Dead ones are skipped, and a socket that has closed or
    // holds unread bytes is destroyed rather than reused.
    auto it = m_idle.find(key);
    if (it == m_idle.end()) return nullptr;
    while (!it->isEmpty()) {
        QPointer<QAbstractSocket> s = it->takeLast();
        if (!s) continue;
        // This removes the forget handlers that keepIdle attached, so the socket leaves the
        // manager's watch.
        disconnect(s, nullptr, this, nullptr);
        if (s->state() == QAbstractSocket::ConnectedState && s->bytesAvailable() == 0) return s;
        // Closed, or saying something nobody asked for: not to be trusted with a request.
        s->abort();
        s->deleteLater();
    }
    return nullptr;
}

void DirectHttpManager::keepIdle(const QString &key, QAbstractSocket *socket) {
    QList<QPointer<QAbstractSocket>> &list = m_idle[key];
    list.removeAll(nullptr);
    // Stale entries are pruned first, and the socket is destroyed instead when the host already
    // has six idle ones.
    if (list.size() >= kMaxIdlePerHost) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setParent(this);
    QPointer<QAbstractSocket> guard(socket);
    // guard notices a socket that is already gone. Otherwise forget removes it from its list and
    // deletes it.
    auto forget = [this, key, guard] {
        if (!guard) return;
        m_idle[key].removeAll(guard);
        disconnect(guard, nullptr, this, nullptr);
        guard->deleteLater();
    };
    // The server may close an idle connection at any time; a byte from it while idle is a fault.
    connect(socket, &QAbstractSocket::disconnected, this, forget);
    // A byte from the server while idle is not part of any answer, so the socket is dropped.
    connect(socket, &QIODevice::readyRead, this, forget);
    list.append(socket);
}

} // namespace quorvel
