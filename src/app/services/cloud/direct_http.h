#pragma once

#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>

class QAbstractSocket;

namespace quorvel {

class DirectHttpReply;

// A network access manager that serves HTTP/1.1 requests with in-memory bodies itself, on
// the thread it lives on, over kept-alive sockets pooled per host.
//
// Why: Qt's own HTTP path hands every request to a network thread and back (a round of
// cross-thread events and wake-ups each way), and over plain HTTP it reads the status line
// and the headers of every answer one byte per system call. A sync run is thousands of
// small requests; that overhead cost more CPU than the JSON work of the whole run.
//
// Multipart uploads, requests that a proxy must carry, and other schemes take Qt's usual
// path. Certificates are always verified; redirects are never followed (the answer is
// handed back as it is, as with ManualRedirectPolicy); cookies are not kept.
class DirectHttpManager : public QNetworkAccessManager {
public:
    explicit DirectHttpManager(QObject *parent = nullptr);
    ~DirectHttpManager() override;

    // Sockets this manager has opened so far (tests look at connection reuse with it).
    int connectionsOpened() const { return m_opened; }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    friend class DirectHttpReply;
    bool reachesDirectly(const QUrl &url) const;
    // A kept-alive socket to `key` that is still connected and quiet, or nothing.
    QAbstractSocket *takeIdle(const QString &key);
    // Keeps a socket whose last answer ended cleanly for the next request to the same host.
    void keepIdle(const QString &key, QAbstractSocket *socket);
    void countOpened() { ++m_opened; }

    QHash<QString, QList<QPointer<QAbstractSocket>>> m_idle;
    int m_opened = 0;
};

} // namespace quorvel
