#pragma once

#include "pages/list_model.h"
#include "pages/screen_controller.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

// The account's devices, in the service's order; every device but this one can be
// signed out from here.
class DeviceManagementPageController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quorvel::ListModel *devices READ devices CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
public:
    enum Role { DeviceId = Qt::UserRole, Name, LastActive, IsCurrent };
    Q_ENUM(Role)

    explicit DeviceManagementPageController(QObject *parent = nullptr);

    ListModel *devices() { return &m_devices; }
    bool loading() const { return m_loading; }

    Q_INVOKABLE void load() { loadFlow(); }
    QCoro::Task<void> loadFlow();
    Q_INVOKABLE void revoke(const QString &deviceId) { revokeFlow(deviceId); }
    QCoro::Task<void> revokeFlow(QString deviceId);

signals:
    void changed();

private:
    ListModel m_devices;
    bool m_loading = true;
};

} // namespace quorvel
