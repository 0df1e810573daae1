#pragma once

#include "services/cloud/http_error.h"

#include <QCoroTask>
#include <QNetworkRequest>

#include <chrono>
#include <functional>

class QHttpMultiPart;
class QNetworkAccessManager;

namespace quorvel {

// Bytes done so far and the total; the total is 0 or negative when it is not known.
using ProgressCallback = std::function<void(qint64 done, qint64 total)>;

struct HttpTimeouts {
    // Until the connection stands (the request starts going out).
    std::chrono::milliseconds connect{30000};
    // From the end of the request to the first byte of the answer, and between any two
    // pieces of the answer. Sending has no limit: a large upload on a slow line may
    // take as long as it needs.
    std::chrono::milliseconds receive{30000};
};

struct HttpCall {
    QNetworkRequest request;
    QByteArray verb = "GET";
    QByteArray body;                       // ignored when multipart is set
    QHttpMultiPart *multipart = nullptr;   // taken over by the call
    ProgressCallback onSendProgress;
    ProgressCallback onReceiveProgress;
};

struct HttpResponse {
    int statusCode = 0;
    QByteArray raw;
};

// One request on `manager`, on the calling (UI) thread. A status of 200-299 is a success;
// everything else throws HttpError with the kind, status and decoded body. Redirects are
// not followed, so the Authorization header never travels to another address.
QCoro::Task<HttpResponse> sendHttp(QNetworkAccessManager *manager, HttpCall call, HttpTimeouts timeouts);

} // namespace quorvel
