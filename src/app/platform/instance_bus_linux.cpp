#include "platform/instance_bus.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDebug>

namespace quorvel {

namespace {

const QString kPath = QStringLiteral("/Instance");
const QString kInterface = QStringLiteral("app.quorvel.Instance");

// Each side uses a connection of its own: the name belongs to that connection alone and
// is released with it, and a sender in the same process (a test) really crosses the bus.
QString connectionName(const char *role) {
    static QAtomicInt counter;
    return QStringLiteral("quorvel-instance-%1-%2").arg(QLatin1String(role)).arg(counter.fetchAndAddRelaxed(1));
}

class DBusInstanceBus : public InstanceBus {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.quorvel.Instance")
public:
    DBusInstanceBus(QString connection, QString name) : m_connection(std::move(connection)), m_name(std::move(name)) {}
    ~DBusInstanceBus() override {
        // Released by a call the bus answers, so the name is free once this returns (a
        // closed connection frees it only when the bus notices).
        QDBusConnection bus(m_connection);
        if (m_owner) bus.unregisterService(m_name);
        QDBusConnection::disconnectFromBus(m_connection);
    }
    bool m_owner = false;

public slots:
    Q_SCRIPTABLE void Open(const QStringList &paths) { emit openRequested(paths); }

private:
    QString m_connection;
    QString m_name;
};

} // namespace

std::unique_ptr<InstanceBus> InstanceBus::serve(const QString &name) {
    const QString connection = connectionName("serve");
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection);
    auto server = std::make_unique<DBusInstanceBus>(connection, name);
    if (!bus.isConnected()) {
        qDebug() << "[SingleInstance] no session bus";
        return nullptr;
    }
    if (!bus.registerObject(kPath, server.get(), QDBusConnection::ExportScriptableSlots)) return nullptr;
    if (!bus.registerService(name)) {
        qDebug().noquote() << "[SingleInstance] the bus name" << name << "belongs to another process";
        return nullptr;
    }
    server->m_owner = true;
    return server;
}

InstanceBus::Delivery InstanceBus::send(const QString &name, const QStringList &paths, int timeoutMs) {
    const QString connection = connectionName("send");
    Delivery result = Delivery::NoBus;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection);
        if (bus.isConnected()) {
            result = Delivery::NobodyThere;
            if (bus.interface()->isServiceRegistered(name).value()) {
                QDBusMessage call = QDBusMessage::createMethodCall(name, kPath, kInterface, QStringLiteral("Open"));
                call << paths;
                const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
                if (reply.type() == QDBusMessage::ReplyMessage) result = Delivery::Delivered;
                else qDebug().noquote() << "[SingleInstance] the running instance did not answer:" << reply.errorMessage();
            }
        }
    }
    QDBusConnection::disconnectFromBus(connection);
    return result;
}

} // namespace quorvel

#include "instance_bus_linux.moc"
