#include "main/single_instance.h"

#include "platform/instance_bus.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

namespace quorvel {

namespace {
// A request on the socket: the paths as one JSON array on one line (JSON escapes any line
// break a file name may hold); the running instance answers "ok" once it has them.
constexpr int kSocketTimeoutMs = 2000;
} // namespace

SingleInstance::SingleInstance(const QString &dataDirectory, QObject *parent) : QObject(parent) {
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(dataDirectory.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    m_socketName = QStringLiteral("quorvel-") + hash;
    // A bus name's elements may not start with a digit.
    m_busName = QStringLiteral(QUORVEL_APP_ID ".Quorvel.d") + hash;
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::notifyRunning(const QStringList &paths) {
    if (InstanceBus::send(m_busName, paths) == InstanceBus::Delivery::Delivered) return true;
    // No bus, or the running instance listens on its socket (it found no bus).
    return notifyOverSocket(paths);
}

bool SingleInstance::notifyOverSocket(const QStringList &paths) {
    QLocalSocket socket;
    socket.connectToServer(m_socketName);
    if (!socket.waitForConnected(kSocketTimeoutMs)) return false;
    socket.write(QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(kSocketTimeoutMs)) return false;
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(kSocketTimeoutMs)) answer += socket.readAll();
    socket.disconnectFromServer();
    return answer.startsWith("ok");
}

void SingleInstance::listen() {
    if (m_bus || m_server) return;
    m_bus = InstanceBus::serve(m_busName);
    if (m_bus) {
        connect(m_bus.get(), &InstanceBus::openRequested, this, &SingleInstance::activationRequested);
        return;
    }
    listenOnSocket();
}

void SingleInstance::listenOnSocket() {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketName)) {
        // A stale socket of a crashed instance: we own the data now, so take it over.
        QLocalServer::removeServer(m_socketName);
        m_server->listen(m_socketName);
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            // A request may arrive in pieces: read up to its line break.
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (!s->canReadLine()) return;
                const QJsonDocument request = QJsonDocument::fromJson(s->readLine());
                if (!request.isArray()) {
                    s->disconnectFromServer();
                    return;
                }
                QStringList paths;
                for (const QJsonValue &v : request.array())
                    if (v.isString()) paths << v.toString();
                s->write("ok\n");
                s->flush();
                emit activationRequested(paths);
            });
        }
    });
}

} // namespace quorvel
