/*
 * Backs the device list screen. loadFlow fetches the account's devices through the auth service
 * and fills the list model, with each row's values in the order of the Role enum. revokeFlow signs
 * out one listed device that is not the current one, after a confirmation, and then reloads. Both
 * coroutines take a guard before their waits and touch the screen only while it still holds.
 * Service failures arrive as exceptions and are shown as notices.
 */
#include "pages/device_management_page_controller.h"

#include "services/cloud/auth_service.h"
#include "utils/app_date_utils.h"

namespace quorvel {

namespace {
// This label is shown for a device with a missing or empty name. revokeFlow compares names against
// it so that it is not put in quotes.
const QString kUnknown = QStringLiteral("(未知设备)");

QString describe(const std::exception &e) { return QString::fromUtf8(e.what()); }
} // namespace

DeviceManagementPageController::DeviceManagementPageController(QObject *parent)
    : ScreenController(parent),
      m_devices({{DeviceId, "deviceId"}, {Name, "name"}, {LastActive, "lastActive"}, {IsCurrent, "isCurrent"}}, this) {}

// The loading flag stays on until the fetch ends. When the fetch fails, the rows from the previous
// load remain and only a notice appears.
QCoro::Task<void> DeviceManagementPageController::loadFlow() {
    AuthService *auth = context().auth;
    if (!auth) co_return;
    m_loading = true;
    emit changed();
    const auto guard = this->guard();
    std::vector<Device> devices;
    QString failure;
    try {
        devices = co_await auth->getDevices();
    } catch (const std::exception &e) {
        failure = describe(e);
    }
    if (!guard) co_return;
    m_loading = false;
    if (failure.isEmpty()) {
        std::vector<ListModel::Row> rows;
        // The row values follow the role order: id, name (kUnknown when the name is absent or
        // empty), "最后活跃：" plus the relative time, and the current flag.
        for (const Device &d : devices)
            rows.push_back({d.id, d.deviceName.value_or(QString()).isEmpty() ? kUnknown : *d.deviceName,
                            QStringLiteral("最后活跃：") + AppDateUtils::formatRelativeTime(d.lastActiveAt), d.isCurrent});
        m_devices.reset(std::move(rows));
    }
    emit changed();
    if (!failure.isEmpty()) ui().notice(QStringLiteral("加载失败"), QStringLiteral("加载失败: ") + failure);
}

QCoro::Task<void> DeviceManagementPageController::revokeFlow(QString deviceId) {
    AuthService *auth = context().auth;
    int row = -1;
    // The row is found by device id. An id that is no longer listed leaves row at -1, and the flow
    // ends without asking.
    for (int i = 0; i < m_devices.count(); ++i)
        if (m_devices.value(i, DeviceId).toString() == deviceId) row = i;
    // The device this runs on is never signed out from here.
    if (!auth || row < 0 || m_devices.value(row, IsCurrent).toBool()) co_return;
    const QString name = m_devices.value(row, Name).toString();
    const auto guard = this->guard();
    // The placeholder name is shown bare; a real name is put in quotes.
    ConfirmRequest ask{QStringLiteral("确认注销"),
                       QStringLiteral("确定要注销设备 ") + (name == kUnknown ? name : QLatin1Char('"') + name + QLatin1Char('"')) +
                           QStringLiteral(" 吗？"),
                       QStringLiteral("确定"), QStringLiteral("取消"), true};
    const std::optional<bool> answer = co_await ui().confirm(std::move(ask));
    if (!guard || answer != true) co_return;
    QString failure;
    try {
        co_await auth->revokeDevice(deviceId);
    } catch (const std::exception &e) {
        failure = describe(e);
    }
    if (!guard) co_return;
    if (!failure.isEmpty()) {
        ui().notice(QStringLiteral("注销失败"), QStringLiteral("注销失败: ") + failure);
        co_return;
    }
    // After a successful sign-out the list is fetched again. The message appears only if the
    // screen outlived that reload.
    co_await loadFlow();
    if (!guard) co_return;
    ui().showMessage(QStringLiteral("设备已注销"), 4000);
}

} // namespace quorvel
