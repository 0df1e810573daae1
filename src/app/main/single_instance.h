#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace quorvel {

// Lets a second start of the application bring the running window forward. The box
// locks decide who owns the data; this channel only carries the "show yourself" request.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString &dataDirectory, QObject *parent = nullptr);
    // Asks a running instance to come forward; true when one answered.
    bool notifyRunning();
    // Starts answering requests of later starts.
    void listen();

signals:
    void activationRequested();

private:
    QString m_name;
    QLocalServer *m_server = nullptr;
};

} // namespace quorvel
