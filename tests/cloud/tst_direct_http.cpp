// The in-thread HTTP/1.1 client against a scripted server: how answers are framed,
// connections kept alive and replaced, and malformed answers or unsafe headers refused.
#include "services/cloud/direct_http.h"

#include <QBuffer>
#include <QFile>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace quorvel;

namespace {

// A server that answers each complete request with the next scripted answer. An answer
// may ask to close the connection after it, or to close without answering.
class ScriptedServer : public QObject {
public:
    // One scripted reply per request. The four fields are filled by position in the tests, so the
    // order bytes, closeAfter, dropInstead, byteByByte is relied on by brace initialisers such as
    // Answer{answer, closes, false, byteByByte}.
    struct Answer {
        QByteArray bytes;
        bool closeAfter = false;
        bool dropInstead = false;    // close on the request without a byte of answer
        bool byteByByte = false;
    };
    // Answers are consumed front to back, one per complete request, across all connections.
    QList<Answer> script;
    // Each complete request exactly as received, head and body, in arrival order; tests inspect
    // these to see what went on the wire.
    QList<QByteArray> requests;
    // Runs parallel to requests: entry i holds the connection id that carried request i.
    QList<int> connectionOfRequest;
    // Counts accepted connections; ids start at 1, so after one reused connection this is 1 and
    // after a replacement it is 2.
    int connections = 0;

    // With a TLS configuration, the server speaks HTTPS.
    explicit ScriptedServer(const QSslConfiguration &tls = {}) {
        // A default-constructed configuration is null, so calling the constructor with no argument
        // gives a plain TCP server.
        if (!tls.isNull()) {
            auto *ssl = new QSslServer(this);
            ssl->setSslConfiguration(tls);
            m_server = ssl;
            m_scheme = QStringLiteral("https");
        } else {
            m_server = new QTcpServer(this);
        }
        // Port 0 lets the system pick a free port; url() reads it back with serverPort().
        QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
        // pendingConnectionAvailable is used for both server kinds: a QSslServer offers a socket
        // only after its handshake succeeds, so a client that fails the handshake never shows up
        // in connections or requests.
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // Drains every queued socket, since one signal may stand for several pending
            // connections.
            while (QTcpSocket *s = m_server->nextPendingConnection()) {
                const int id = ++connections;
                // The buffer belongs to this one socket and must outlive each readyRead call, so
                // it is held by a shared_ptr that the lambda copies.
                auto buffer = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, this, [this, s, id, buffer] {
                    *buffer += s->readAll();
                    // One read may hold several pipelined requests; the loop stops when the rest
                    // is incomplete or when the answer closed or dropped the connection.
                    while (takeRequest(*buffer, s, id)) {}
                });
                // The socket is its own context here, so the connection goes away together with
                // the socket it cleans up.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const QString &path = QStringLiteral("/x")) const {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(m_scheme).arg(m_server->serverPort()).arg(path));
    }

private:
    // Takes one complete request off the front of buffer and answers it. Returns true only when
    // the connection stays open, so the caller may look for another request in what is left.
    bool takeRequest(QByteArray &buffer, QTcpSocket *s, int id) {
        // Only a CRLF CRLF end of head is recognised; a request head ended by bare line feeds
        // would wait forever.
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) return false;
        qsizetype length = 0;
        // Splitting on '\n' leaves a trailing '\r' on each line, which trimmed() removes; 15 is
        // the length of "content-length:". A request without the header, such as a GET, counts as
        // having an empty body.
        for (const QByteArray &line : buffer.left(headEnd).split('\n'))
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        // Waits for the whole body: a head whose blank line starts at offset 100 with
        // Content-Length 6 needs 100 + 4 + 6 = 110 bytes.
        if (buffer.size() < headEnd + 4 + length) return false;
        requests << buffer.left(headEnd + 4 + length);
        connectionOfRequest << id;
        buffer.remove(0, headEnd + 4 + length);
        // With the script used up, a stray request gets an immediate 500 instead of leaving the
        // client waiting.
        const Answer a = script.isEmpty() ? Answer{"HTTP/1.1 500 No Script\r\nContent-Length: 0\r\n\r\n"} : script.takeFirst();
        // abort() resets the connection without sending anything; returning false stops the loop,
        // since the socket is gone.
        if (a.dropInstead) {
            s->abort();
            return false;
        }
        // Writing and flushing one byte at a time makes it likely that the client reads the answer
        // in many small pieces, which exercises its incremental parsing.
        if (a.byteByByte) {
            for (char c : a.bytes) {
                s->write(&c, 1);
                s->flush();
            }
        } else {
            s->write(a.bytes);
        }
        // disconnectFromHost closes only after pending writes are sent, so the answer still
        // arrives before the close.
        if (a.closeAfter) s->disconnectFromHost();
        // After a close, no further pipelined request on this socket is answered.
        return !a.closeAfter;
    }
    QTcpServer *m_server = nullptr;
    QString m_scheme = QStringLiteral("http");
};

// Everything a test checks, read out before run() schedules the reply for deletion.
struct Result {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    // Still usable right after run() returns, but only until the event loop next runs, because
    // run() has already called deleteLater on it.
    QNetworkReply *reply = nullptr;
};

// Runs one reply to completion. The spy exists before whileRunning hooks its signals, so a
// finished emitted at any later point is caught. It waits only if the reply is neither finished
// nor already signalled; after 5000 ms it reads out whatever state the reply has reached.
Result run(QNetworkReply *reply, const std::function<void(QNetworkReply *)> &whileRunning = {}) {
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (whileRunning) whileRunning(reply);
    if (!reply->isFinished() && done.isEmpty()) done.wait(5000);
    Result r;
    r.error = reply->error();
    // The status attribute is absent when no answer head arrived, and toInt() then gives 0.
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    r.reply = reply;
    reply->deleteLater();
    return r;
}

// Every call posts with a JSON content type; tests that need other headers build their request
// themselves.
Result post(DirectHttpManager &manager, const QUrl &url, const QByteArray &body) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return run(manager.post(request, body));
}

} // namespace

class TestDirectHttp : public QObject {
    Q_OBJECT
private slots:
    // Every way an answer may mark where its body ends, also when it arrives a byte at a
    // time; the connection is used again only when the answer left it clean and open.
    void answerFraming_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("byteByByte");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("reused");
        // The body {"ok":true} is exactly 11 bytes, which matches the announced length.
        const QByteArray sized = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"ok\":true}";
        QTest::newRow("length") << sized << false << 200 << QByteArray("{\"ok\":true}") << true;
        QTest::newRow("length, a byte at a time") << sized << true << 200 << QByteArray("{\"ok\":true}") << true;
        // Chunks of 4 and 3 bytes give the 7-byte body "abcdefg". The ";ext=1" extension and the
        // trailer after the last zero-size chunk must be skipped, not added to the body.
        const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                   "4;ext=1\r\nabcd\r\n3\r\nefg\r\n0\r\nX-Trailer: t\r\n\r\n";
        QTest::newRow("chunked with extension and trailer") << chunked << false << 200 << QByteArray("abcdefg") << true;
        QTest::newRow("chunked, a byte at a time") << chunked << true << 200 << QByteArray("abcdefg") << true;
        // Without a length or chunking, the body ends only at the close, so this connection can
        // never be reused.
        QTest::newRow("until close") << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it")
                                     << false << 200 << QByteArray("all of it") << false;
        // The interim 100 answer must be passed over; the final 201 supplies both the status and
        // the body.
        QTest::newRow("interim answer first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nhi") << false << 201
            << QByteArray("hi") << true;
        // A 204 ends at its head even without a Content-Length, so the connection stays reusable.
        QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << 204 << QByteArray() << true;
        QTest::newRow("error status keeps its body")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot there") << false << 404
            << QByteArray("not there") << true;
        // An HTTP/1.0 answer means the connection is not kept, even though the length framed the
        // body.
        QTest::newRow("HTTP/1.0 closes") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok") << false << 200
                                         << QByteArray("ok") << false;
        QTest::newRow("bare line feeds") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 2\n\nok") << false << 200
                                         << QByteArray("ok") << true;
    }
    void answerFraming() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, byteByByte);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, reused);
        ScriptedServer server;
        // Tells the server to close after the answers that end or give up the connection, so the
        // second request must find a new one.
        const bool closes = answer.contains("Connection: close") || answer.startsWith("HTTP/1.0");
        // The second answer lets the follow-up post show whether the first answer left the
        // connection in a usable state.
        server.script << ScriptedServer::Answer{answer, closes, false, byteByByte}
                      << ScriptedServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond"};
        DirectHttpManager manager;
        const Result first = post(manager, server.url(), "{}");
        // The only status of 400 or more among the rows is 404, which the reply reports as
        // ContentNotFoundError while keeping the status and body.
        QCOMPARE(first.error, status >= 400 ? QNetworkReply::ContentNotFoundError : QNetworkReply::NoError);
        QCOMPARE(first.status, status);
        QCOMPARE(first.body, body);
        const Result second = post(manager, server.url(), "{}");
        QCOMPARE(second.error, QNetworkReply::NoError);
        QCOMPARE(second.body, QByteArray("second"));
        // The server's count and the manager's own count must agree: one connection when reused,
        // two when replaced.
        QCOMPARE(server.connections, reused ? 1 : 2);
        QCOMPARE(manager.connectionsOpened(), reused ? 1 : 2);
    }

    // The request as it goes out: the target with its query, Host, the caller's headers,
    // the body's length; and a run of requests on one connection.
    void requestsShareOneConnection() {
        ScriptedServer server;
        // Each answer's one-byte body is its index, so every reply proves it received the answer
        // meant for it.
        for (int i = 0; i < 5; ++i) server.script << ScriptedServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n" + QByteArray::number(i)};
        DirectHttpManager manager;
        QUrl url = server.url(QStringLiteral("/api/sync/pull"));
        url.setQuery(QStringLiteral("a=%E4%B8%AD&b=1"));
        for (int i = 0; i < 5; ++i) {
            QNetworkRequest request(url);
            request.setRawHeader("Authorization", "Bearer t" + QByteArray::number(i));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            // Even indexes post a body and odd ones are GETs, so requests 0, 2 and 4 are POSTs.
            const Result r = run(i % 2 ? manager.get(request) : manager.post(request, QByteArray("body-") + QByteArray::number(i)));
            QCOMPARE(r.body, QByteArray::number(i));
        }
        QCOMPARE(server.connections, 1);
        QCOMPARE(server.requests.size(), 5);
        const QByteArray first = server.requests.at(0);
        QVERIFY2(first.startsWith("POST /api/sync/pull?a=%E4%B8%AD&b=1 HTTP/1.1\r\n"), first.constData());
        QVERIFY(first.contains("\r\nHost: 127.0.0.1:" + QByteArray::number(url.port()) + "\r\n"));
        QVERIFY(first.contains("\r\nAuthorization: Bearer t0\r\n"));
        QVERIFY(first.contains("\r\nContent-Type: application/json\r\n"));
        // "body-0" is 6 bytes.
        QVERIFY(first.contains("\r\nContent-Length: 6\r\n"));
        QVERIFY(first.endsWith("\r\n\r\nbody-0"));
        QVERIFY(server.requests.at(1).startsWith("GET "));
        // A body-less GET must carry no Content-Length at all.
        QVERIFY(!server.requests.at(1).contains("Content-Length"));
    }

    // A kept-alive connection the server dropped, noticed while idle or only when the next
    // request meets it: the request goes out again on a fresh connection, once.
    void droppedConnectionIsReplaced_data() {
        QTest::addColumn<bool>("noticedWhileIdle");
        QTest::newRow("noticed while idle") << true;
        QTest::newRow("met by the next request") << false;
    }
    void droppedConnectionIsReplaced() {
        QFETCH(bool, noticedWhileIdle);
        ScriptedServer server;
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        // In the idle case, the first answer closes the connection right after it is sent.
        server.script << ScriptedServer::Answer{ok, noticedWhileIdle};
        // In the other case, the connection stays open and the second request on it is dropped
        // unanswered, so the client meets the loss only when it sends.
        if (!noticedWhileIdle) server.script << ScriptedServer::Answer{{}, false, true};
        server.script << ScriptedServer::Answer{ok};
        DirectHttpManager manager;
        QCOMPARE(post(manager, server.url(), "1").body, QByteArray("ok"));
        // Gives the client time to see the close before the next request is made.
        if (noticedWhileIdle) QTest::qWait(100);
        const Result again = post(manager, server.url(), "2");
        QCOMPARE(again.error, QNetworkReply::NoError);
        QCOMPARE(again.body, QByteArray("ok"));
        QCOMPARE(server.connections, 2);
        // When the drop is met by the request, the server has seen that request plus its resend,
        // so 3; otherwise the request went out only on the fresh connection, so 2.
        QCOMPARE(server.requests.size(), noticedWhileIdle ? 2 : 3);
    }

    // A fresh connection that drops the request is not retried: the failure is reported.
    void freshConnectionDroppedFails() {
        ScriptedServer server;
        // The one scripted answer drops the request; a single recorded request proves no second
        // attempt was made.
        server.script << ScriptedServer::Answer{{}, false, true};
        DirectHttpManager manager;
        const Result r = post(manager, server.url(), "1");
        QCOMPARE(r.error, QNetworkReply::RemoteHostClosedError);
        QCOMPARE(server.requests.size(), 1);
    }

    void malformedAnswersFail_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("error");
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << int(QNetworkReply::ProtocolFailure);
        QTest::newRow("bad status") << QByteArray("HTTP/1.1 abc OK\r\n\r\n") << int(QNetworkReply::ProtocolFailure);
        // A negative length cannot frame a body.
        QTest::newRow("bad length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\n") << int(QNetworkReply::ProtocolFailure);
        // Two different lengths leave the end of the body ambiguous, so the answer is refused
        // rather than either value being picked.
        QTest::newRow("two lengths") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc")
                                     << int(QNetworkReply::ProtocolFailure);
        // "zz" is not a hexadecimal chunk size.
        QTest::newRow("bad chunk") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                   << int(QNetworkReply::ProtocolFailure);
        QTest::newRow("header without colon") << QByteArray("HTTP/1.1 200 OK\r\nnonsense\r\n\r\n") << int(QNetworkReply::ProtocolFailure);
        // Ten bytes are promised, three arrive, then the server closes: this is reported as a
        // closed connection, not a protocol error.
        QTest::newRow("closed mid-body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc")
                                         << int(QNetworkReply::RemoteHostClosedError);
        // A 100 KiB header line that never ends; the test expects ProtocolFailure rather than a
        // wait for the close.
        QTest::newRow("endless header line") << QByteArray("HTTP/1.1 200 OK\r\nX: " + QByteArray(100 * 1024, 'a'))
                                             << int(QNetworkReply::ProtocolFailure);
    }
    void malformedAnswersFail() {
        QFETCH(QByteArray, answer);
        QFETCH(int, error);
        ScriptedServer server;
        // Every answer is followed by a close, so each failure must come from parsing or from that
        // close.
        server.script << ScriptedServer::Answer{answer, true};
        DirectHttpManager manager;
        const Result r = post(manager, server.url(), "{}");
        QCOMPARE(int(r.error), error);
        // r.reply is still alive here because its deleteLater has not run yet.
        QVERIFY(r.reply->isFinished());
    }

    // A header value that would end its line never reaches the wire.
    void headerWithLineBreakIsRefused() {
        ScriptedServer server;
        DirectHttpManager manager;
        QNetworkRequest request(server.url());
        // The CRLF in the value would start a second header line of its own if it were written
        // out.
        request.setRawHeader("Authorization", "Bearer x\r\nX-Admin: 1");
        const Result r = run(manager.get(request));
        // Any error will do; what matters is that nothing is sent.
        QVERIFY(r.error != QNetworkReply::NoError);
        // Gives a request that got out anyway time to reach the server before its list is checked.
        QTest::qWait(50);
        QVERIFY(server.requests.isEmpty());
    }

    // Aborting while the answer is under way ends the reply at once, and a later request
    // still gets through.
    void abortEndsTheReply() {
        ScriptedServer server;
        // The first answer promises 100 bytes but sends only 4 and keeps the connection open, so
        // the reply is still under way when progress fires.
        server.script << ScriptedServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart"}
                      << ScriptedServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"};
        DirectHttpManager manager;
        const Result r = run(manager.post(QNetworkRequest(server.url()), QByteArray("1")), [](QNetworkReply *reply) {
            // Aborting from the first downloadProgress means the abort happens mid-body.
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply] { reply->abort(); });
        });
        QCOMPARE(r.error, QNetworkReply::OperationCanceledError);
        QCOMPARE(post(manager, server.url(), "2").body, QByteArray("ok"));
        // The aborted connection is not reused, since its answer was left unfinished, so the
        // second request opens another.
        QCOMPARE(server.connections, 2);
    }

    // Over TLS: the certificate is checked against the authorities the request names,
    // and the encrypted connection carries later requests too.
    void httpsKeepsTheConnection() {
        QTemporaryDir dir;
        const QString key = dir.filePath(QStringLiteral("key.pem")), cert = dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                                  "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        // The test is skipped, not failed, when the openssl tool is missing or fails.
        if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) QSKIP("openssl is needed to make a test certificate");
        QFile keyFile(key), certFile(cert);
        QVERIFY(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
        const QSslCertificate certificate(certFile.readAll());
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // The key is read as RSA because it was generated with rsa:2048.
        tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        tls.setLocalCertificate(certificate);
        ScriptedServer server(tls);
        for (int i = 0; i < 3; ++i) server.script << ScriptedServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"};

        DirectHttpManager manager;
        QNetworkRequest request(server.url());
        // The self-signed certificate is trusted only through this request's configuration, not
        // process-wide.
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificate(certificate);
        request.setSslConfiguration(trusting);
        bool encrypted = false;
        const Result first = run(manager.post(request, QByteArray("1")), [&](QNetworkReply *reply) {
            QObject::connect(reply, &QNetworkReply::encrypted, reply, [&] { encrypted = true; });
        });
        QCOMPARE(first.error, QNetworkReply::NoError);
        QCOMPARE(first.body, QByteArray("ok"));
        QVERIFY(encrypted);
        QCOMPARE(run(manager.post(request, QByteArray("2"))).body, QByteArray("ok"));
        // Both HTTPS requests went over one encrypted connection.
        QCOMPARE(server.connections, 1);

        // Without the authority the same server is refused, and nothing is sent to it.
        DirectHttpManager strict;
        QList<QSslError> reported;
        const Result refused = run(strict.post(QNetworkRequest(server.url()), QByteArray("3")), [&](QNetworkReply *reply) {
            QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&](const QList<QSslError> &e) { reported = e; });
        });
        QCOMPARE(refused.error, QNetworkReply::SslHandshakeFailedError);
        QVERIFY(!reported.isEmpty());
        // Still 2: the failed handshake means the server never offered the connection, so request
        // "3" never arrived.
        QCOMPARE(server.requests.size(), 2);
    }

    // Progress and the signals the transport's timers listen to, in a sensible order.
    void progressSignals() {
        ScriptedServer server;
        server.script << ScriptedServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"};
        DirectHttpManager manager;
        QStringList order;
        qint64 uploaded = 0, downloaded = 0, downloadTotal = 0;
        // A 4096-byte body, so upload progress has a size worth checking.
        const QByteArray body(4096, 'x');
        run(manager.post(QNetworkRequest(server.url()), body), [&](QNetworkReply *reply) {
            QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [&](qint64 sent, qint64) { uploaded = sent; });
            QObject::connect(reply, &QNetworkReply::requestSent, reply, [&] { order << "sent"; });
            QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] { order << "head"; });
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 got, qint64 total) {
                downloaded = got;
                downloadTotal = total;
            });
            QObject::connect(reply, &QNetworkReply::finished, reply, [&] { order << "finished"; });
        });
        // The request is fully sent before the head arrives, and the head before the end.
        QCOMPARE(order, (QStringList{"sent", "head", "finished"}));
        QCOMPARE(uploaded, body.size());
        // Both the count and the total come from the 3-byte Content-Length body.
        QCOMPARE(downloaded, 3);
        QCOMPARE(downloadTotal, 3);
    }
};

// No GUI application object is needed; the tests only need the core event loop.
QTEST_GUILESS_MAIN(TestDirectHttp)
#include "tst_direct_http.moc"
