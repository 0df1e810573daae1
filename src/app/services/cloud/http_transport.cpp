/*
 * Sends one request through a QNetworkAccessManager as a coroutine and turns its reply into an
 * HttpResponse or a thrown HttpError. Two single-shot timers owned by the reply split the time
 * limit: the connect timer runs until the first sign of a connection, and the receive timer
 * restarts at every sign of the answer; either one records its kind in the shared CallState and
 * aborts the reply. After the reply finishes, that state and the reply's error code pick the
 * HttpError kind and reason. The reply is freed through deleteLater however the coroutine ends.
 */
#include "services/cloud/http_transport.h"

#include <QCoroNetworkReply>
#include <QHttpMultiPart>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace quorvel {

namespace {

// Shared by the signal handlers and the coroutine: timedOut names the timer that fired, connected
// tells a connect time-out from a receive one, and sslErrors gathers certificate texts for the
// reason.
struct CallState {
    std::optional<HttpError::Kind> timedOut;
    bool connected = false;
    QStringList sslErrors;
};

// Used by the unique_ptr below so the reply is deleted from the event loop, not inside the
// coroutine.
struct LaterDeleter {
    void operator()(QObject *o) const { o->deleteLater(); }
};

HttpError::Kind kindOf(QNetworkReply::NetworkError code, const CallState &state) {
    switch (code) {
    case QNetworkReply::OperationCanceledError:
        return HttpError::Kind::Cancelled;
    case QNetworkReply::TimeoutError:
        // Qt's own time-out before any sign of connection counts as a connection time-out, after
        // one as a receive time-out.
        return state.connected ? HttpError::Kind::ReceiveTimeout : HttpError::Kind::ConnectionTimeout;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpError::Kind::BadCertificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return HttpError::Kind::ConnectionError;
    default:
        return HttpError::Kind::Unknown;
    }
}

QString reasonOf(QNetworkReply *reply, HttpError::Kind kind, const CallState &state) {
    switch (kind) {
    case HttpError::Kind::ConnectionError:
        return reply->errorString();   // the system's wording, e.g. "Connection refused"
    case HttpError::Kind::BadCertificate:
        // Two gathered errors A and B give the reason "A; B"; with none, Qt's own text is used.
        return state.sslErrors.isEmpty() ? reply->errorString() : state.sslErrors.join(QStringLiteral("; "));
    case HttpError::Kind::Unknown:
        // The name of the code rather than errorString(), which quotes the whole URL.
        return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error()));
    // Time-outs, cancels and bad responses carry no reason.
    default:
        return QString();
    }
}

} // namespace

QCoro::Task<HttpResponse> sendHttp(QNetworkAccessManager *manager, HttpCall call, HttpTimeouts timeouts) {
    // Set on the request itself, so redirects come back as plain answers whatever the manager's
    // policy.
    call.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    call.request.setTransferTimeout(0);   // our own timers below tell connecting from receiving
    if (call.request.url().scheme() == QLatin1String("https")) {
        // Stated rather than inherited: the certificate is always checked, whatever the
        // process-wide default says.
        QSslConfiguration ssl = call.request.sslConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        call.request.setSslConfiguration(ssl);
    }

    QNetworkReply *reply = nullptr;
    if (call.multipart) {
        // Reparented to the reply, the multipart lives until the upload ends and is freed with it.
        reply = manager->sendCustomRequest(call.request, call.verb, call.multipart);
        call.multipart->setParent(reply);
    } else if (call.verb == "GET") {
        reply = manager->get(call.request);
    } else if (call.verb == "DELETE" && call.body.isEmpty()) {
        reply = manager->deleteResource(call.request);
    } else {
        reply = manager->sendCustomRequest(call.request, call.verb, call.body);
    }
    // From here every way out, thrown or returned, schedules the reply for deletion.
    std::unique_ptr<QNetworkReply, LaterDeleter> owner(reply);

    // The timers belong to the reply, so they outlive the moment abort() resumes us.
    auto state = std::make_shared<CallState>();
    auto *connectTimer = new QTimer(reply);
    auto *receiveTimer = new QTimer(reply);
    connectTimer->setSingleShot(true);
    receiveTimer->setSingleShot(true);
    // The connect window covers everything before the first sign of connection, the TLS handshake
    // included.
    connectTimer->setInterval(timeouts.connect);
    receiveTimer->setInterval(timeouts.receive);
    QObject::connect(connectTimer, &QTimer::timeout, reply, [state, reply] {
        state->timedOut = HttpError::Kind::ConnectionTimeout;
        reply->abort();
    });
    QObject::connect(receiveTimer, &QTimer::timeout, reply, [state, reply] {
        state->timedOut = HttpError::Kind::ReceiveTimeout;
        reply->abort();
    });
    // Marks the connection at the first sign of it; later calls only stop an already stopped
    // timer.
    auto markConnected = [state, connectTimer] {
        state->connected = true;
        connectTimer->stop();
    };
    // Each sign of the answer restarts the receive window, so the limit applies to each gap, not
    // to the whole download.
    auto dataArrived = [markConnected, receiveTimer] {
        markConnected();
        receiveTimer->start();
    };
    // The handshake's end only counts as connected; no receive timer starts, since the request has
    // not gone out yet.
    QObject::connect(reply, &QNetworkReply::encrypted, reply, markConnected);
    QObject::connect(reply, &QNetworkReply::requestSent, reply, dataArrived);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, dataArrived);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                     [markConnected, onSend = call.onSendProgress](qint64 sent, qint64 total) {
                         // Sent bytes prove the connection but start no receive timer, which is
                         // what leaves uploads without a limit.
                         if (sent > 0) markConnected();
                         // Progress with an unknown total is not passed on to the caller.
                         if (onSend && total > 0) onSend(sent, total);
                     });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [dataArrived, onReceive = call.onReceiveProgress](qint64 received, qint64 total) {
                         dataArrived();
                         if (onReceive) onReceive(received, total);
                     });
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [state](const QList<QSslError> &errors) {
        for (const QSslError &e : errors) state->sslErrors << e.errorString();
    });
    // Started only once every handler is connected, so no early signal is missed.
    connectTimer->start();

    // Skipped when the reply has already finished, since its finished signal has then passed.
    if (!reply->isFinished()) co_await reply;
    connectTimer->stop();
    receiveTimer->stop();

    // A fired timer wins over the reply's own error, which abort() has made
    // OperationCanceledError.
    if (state->timedOut) throw HttpError(*state->timedOut);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray raw = reply->readAll();
    if (status.isValid()) {
        const int code = status.toInt();
        // A 404, for example, throws BadResponse with status 404 and the decoded body, whatever
        // error Qt reports alongside.
        if (code < 200 || code > 299) throw HttpError(HttpError::Kind::BadResponse, code, HttpError::decodeBody(raw));
        // A 2xx that still carries a reply error, such as a connection lost mid-body, falls
        // through to the throw below.
        if (reply->error() == QNetworkReply::NoError) co_return HttpResponse{code, raw};
    }
    // A reply with neither a status nor an error code still throws, as Unknown.
    const HttpError::Kind kind = reply->error() == QNetworkReply::NoError ? HttpError::Kind::Unknown
                                                                          : kindOf(reply->error(), *state);
    throw HttpError(kind, std::nullopt, QJsonValue(), reasonOf(reply, kind, *state));
}

} // namespace quorvel
