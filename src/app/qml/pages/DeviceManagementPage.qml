import QtQuick
import Quorvel

// The account's devices; every one but this one can be signed out.
Rectangle {
    id: page
    objectName: "deviceManagementPage"
    color: AppTheme.background

    DeviceManagementPageController { id: controller }
    Component.onCompleted: controller.load()

    DesktopPageContent {
        anchors.fill: parent
        Row {
            id: titleRow
            x: 8
            height: 64
            spacing: 4
            AppIconButton { anchors.verticalCenter: parent.verticalCenter; iconName: "arrow_back"; toolTip: "返回"
                            onClicked: QuorvelApp.navigation.back() }
            AppText { anchors.verticalCenter: parent.verticalCenter; textStyle: "h2"; text: "设备管理" }
        }
        Spinner { anchors.centerIn: parent; visible: controller.loading; color: AppTheme.primary; running: visible }
        AppText {
            anchors.centerIn: parent
            visible: !controller.loading && controller.devices.count === 0
            textStyle: "bodySecondary"
            text: "暂无设备"
        }
        ListView {
            anchors.top: titleRow.bottom
            anchors.bottom: parent.bottom
            x: 16
            width: parent.width - 32
            visible: !controller.loading
            model: controller.devices
            clip: true
            delegate: Item {
                id: device
                required property string deviceId
                required property string name
                required property string lastActive
                required property bool isCurrent
                width: ListView.view.width
                height: 72
                Accessible.role: Accessible.Grouping
                Accessible.name: name
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    AppIcon { anchors.verticalCenter: parent.verticalCenter; name: device.isCurrent ? "devices" : "device_unknown"
                              tint: device.isCurrent ? AppTheme.primary : AppTheme.textMuted }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        AppText { textStyle: "h4"; text: device.name }
                        AppText { textStyle: "caption"; text: device.lastActive }
                    }
                }
                Rectangle {
                    visible: device.isCurrent
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: chip.implicitWidth + 16; height: 24; radius: 12
                    color: AppTheme.navSelectedBackground
                    AppText { id: chip; anchors.centerIn: parent; textStyle: "caption"; color: AppTheme.primary; text: "当前设备" }
                }
                Item {
                    id: revoke
                    visible: !device.isCurrent
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: revokeText.implicitWidth + 24; height: 36
                    activeFocusOnTab: visible
                    Accessible.role: Accessible.Button
                    Accessible.name: "注销"
                    Accessible.ignored: !visible
                    Accessible.onPressAction: controller.revoke(device.deviceId)
                    Keys.onReturnPressed: controller.revoke(device.deviceId)
                    Keys.onSpacePressed: controller.revoke(device.deviceId)
                    Rectangle { anchors.fill: parent; radius: 8; color: revokeMouse.containsMouse ? "#FFEDED" : "transparent"
                                border.width: revoke.activeFocus ? 2 : 0; border.color: AppTheme.secondary }
                    AppText { id: revokeText; anchors.centerIn: parent; textStyle: "label"; color: AppTheme.error; text: "注销"; Accessible.ignored: true }
                    MouseArea { id: revokeMouse; anchors.fill: parent; hoverEnabled: true; onClicked: controller.revoke(device.deviceId) }
                }
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.border }
            }
        }
    }
}
