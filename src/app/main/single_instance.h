#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;

namespace quorvel {

class InstanceBus;

// One window per data directory. The box locks decide who owns the data; this channel
// carries a later start's request to the running instance: come forward and, when files
// were named on its command line (the launcher's "open with"), open them. It runs over the
// session bus where there is one (the desktop's own way), otherwise over a local socket.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString &dataDirectory, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Hands `paths` (absolute; none = only come forward) to the running instance; true
    // when one took them.
    bool notifyRunning(const QStringList &paths = {});
    // Starts answering later starts.
    void listen();

    // Where the channel lives: a well-known bus name and a local socket name, both derived
    // from the data directory so instances on different data never meet.
    QString busName() const { return m_busName; }
    QString socketName() const { return m_socketName; }
    bool listensOnBus() const { return m_bus != nullptr; }

signals:
    void activationRequested(const QStringList &paths);

private:
    bool notifyOverSocket(const QStringList &paths);
    void listenOnSocket();

    QString m_busName;
    QString m_socketName;
    std::unique_ptr<InstanceBus> m_bus;
    QLocalServer *m_server = nullptr;
};

} // namespace quorvel
