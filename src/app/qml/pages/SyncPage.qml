import QtQuick
import QtQuick.Controls
import Quorvel

// The sync tab. Signed out: an invitation to sign in. Signed in: last sync, records
// waiting, the run's progress and result, and the two run buttons. A run belongs to the
// application, not to this screen: it goes on on another tab and shows again here.
Rectangle {
    id: page
    objectName: "syncPage"
    color: AppTheme.background

    SyncPageController {
        id: controller
        onLoginRequested: QuorvelApp.navigation.pushSubPage("qrc:/Quorvel/qml/pages/LoginPage.qml", {})
    }
    readonly property var board: controller.board
    readonly property bool busy: board.syncing || board.transferActive
    Component.onCompleted: controller.refresh()
    onVisibleChanged: if (visible) controller.refresh()

    component InfoCard: Rectangle {
        default property alias content: inner.data
        width: parent.width
        height: inner.height + 32
        radius: 12
        color: AppTheme.surface
        border.width: 1
        border.color: AppTheme.border
        Column { id: inner; x: 16; y: 16; width: parent.width - 32; spacing: 8 }
    }
    component Bar: ProgressBar {
        width: parent.width
        Accessible.role: Accessible.ProgressBar
    }

    DesktopPageContent {
        anchors.fill: parent
        Flickable {
            anchors.fill: parent
            contentHeight: column.height + 48
            Column {
                id: column
                width: Math.min(400, parent.width - 32)
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 16
                AppText {
                    objectName: "syncTitle"
                    textStyle: "h1"; text: "同步"; topPadding: 16
                    // A double click shows the record counts of every box.
                    MouseArea { anchors.fill: parent; onDoubleClicked: controller.showStats = !controller.showStats }
                }

                // Signed out.
                Column {
                    visible: !controller.signedIn
                    width: parent.width
                    spacing: 12
                    Rectangle { width: 96; height: 96; radius: 48; color: AppTheme.navSelectedBackground
                                anchors.horizontalCenter: parent.horizontalCenter
                                AppIcon { anchors.centerIn: parent; name: "cloud_off"; size: 48; tint: AppTheme.primary } }
                    AppText { textStyle: "h2"; text: "登录以同步数据"; anchors.horizontalCenter: parent.horizontalCenter }
                    AppText { textStyle: "bodySecondary"; text: "登录后可以在多设备之间同步您的学习数据"
                              width: parent.width; horizontalAlignment: Text.AlignHCenter }
                    AppPrimaryButton { text: "登录"; iconName: "login"; anchors.horizontalCenter: parent.horizontalCenter
                                       onPressedAction: () => controller.startSync() }
                }

                // Signed in.
                InfoCard {
                    visible: controller.signedIn
                    Row { spacing: 8
                          AppIcon { name: "cloud_outlined"; tint: AppTheme.primary; size: 20 }
                          AppText { textStyle: "h4"; text: "同步状态" } }
                    AppText { objectName: "lastSync"; textStyle: "bodySmall"; text: "最后同步时间：" + controller.lastSyncText }
                    AppText { textStyle: "bodySmall"; text: "邮箱：" + controller.email }
                }
                InfoCard {
                    objectName: "pendingCard"
                    visible: controller.signedIn && controller.hasPending
                    Row { spacing: 8
                          AppIcon { name: "pending"; tint: "#FF9600"; size: 20 }
                          AppText { textStyle: "h4"; text: "待同步数据" } }
                    Repeater {
                        model: controller.pending
                        delegate: Item {
                            required property string label
                            required property string countText
                            width: parent.width
                            height: 28
                            Accessible.role: Accessible.StaticText
                            Accessible.name: label + " " + countText
                            AppText { anchors.verticalCenter: parent.verticalCenter; textStyle: "bodySmall"; text: parent.label; Accessible.ignored: true }
                            Rectangle {
                                anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                                width: badge.implicitWidth + 16; height: 22; radius: 11; color: "#FF9600"
                                AppText { id: badge; anchors.centerIn: parent; textStyle: "caption"; color: "#FFFFFF"; text: parent.parent.countText
                                          Accessible.ignored: true }
                            }
                        }
                    }
                }
                InfoCard {
                    objectName: "transferCard"
                    visible: controller.signedIn && page.board.transferActive
                    Row { spacing: 8
                          Spinner { width: 18; height: 18; color: AppTheme.primary; running: parent.visible }
                          AppText { textStyle: "bodySmall"; text: page.board.transferStatus } }
                    AppText { textStyle: "bodySmall"; text: page.board.transferFile; width: parent.width; elide: Text.ElideMiddle; wrapMode: Text.NoWrap }
                    Bar { Accessible.name: "文件传输"
                          value: page.board.transferTotal > 0 ? page.board.transferCurrent / page.board.transferTotal : 0 }
                    AppText { textStyle: "caption"; text: page.board.transferCurrent + " / " + page.board.transferTotal }
                }
                InfoCard {
                    objectName: "progressCard"
                    visible: controller.signedIn && page.board.syncing && page.board.hasProgress
                    Row { spacing: 8
                          Spinner { width: 18; height: 18; color: AppTheme.primary; running: parent.visible }
                          AppText { textStyle: "bodySmall"; text: page.board.progressTitle } }
                    Bar { Accessible.name: "同步进度"; value: page.board.progressValue }
                    AppText { textStyle: "caption"; text: page.board.progressCount }
                }
                InfoCard {
                    objectName: "resultCard"
                    visible: controller.signedIn && page.board.hasResult
                    color: page.board.resultSuccess ? "#F4FFE8" : "#FFEDED"
                    Row { spacing: 8
                          AppIcon { name: page.board.resultSuccess ? "check_circle" : "error"; size: 20
                                    tint: page.board.resultSuccess ? AppTheme.primary : AppTheme.error }
                          AppText { textStyle: "h4"; text: page.board.resultSuccess ? "同步成功" : "同步失败"
                                    color: page.board.resultSuccess ? AppTheme.primary : AppTheme.error } }
                    Repeater {
                        model: page.board.resultLines
                        delegate: AppText { required property string modelData; textStyle: "bodySmall"; text: modelData }
                    }
                }
                InfoCard {
                    objectName: "errorCard"
                    visible: controller.signedIn && page.board.errorText !== ""
                    color: "#FFEDED"
                    Row { spacing: 8; width: parent.width
                          AppIcon { name: "error"; size: 20; tint: AppTheme.error }
                          AppText { textStyle: "bodySmall"; color: AppTheme.error; text: page.board.errorText; width: parent.width - 28 } }
                }
                AppPrimaryButton {
                    objectName: "startSync"
                    visible: controller.signedIn
                    width: parent.width
                    text: page.busy ? "同步中..." : "增量同步"
                    iconName: "sync"
                    loading: page.busy
                    onPressedAction: () => controller.startSync()
                }
                Item {
                    id: fullSync
                    objectName: "fullSync"
                    visible: controller.signedIn
                    width: parent.width; height: 48
                    activeFocusOnTab: !page.busy
                    Accessible.role: Accessible.Button
                    Accessible.name: "全量同步"
                    Accessible.description: page.busy ? "不可用" : ""
                    Accessible.onPressAction: if (!page.busy) controller.startFullSync()
                    Keys.onReturnPressed: if (!page.busy) controller.startFullSync()
                    Keys.onSpacePressed: if (!page.busy) controller.startFullSync()
                    Rectangle {
                        anchors.fill: parent; radius: 24
                        color: fullMouse.containsMouse && !page.busy ? "#F4FFE8" : "transparent"
                        border.width: fullSync.activeFocus ? 3 : 2
                        border.color: page.busy ? AppTheme.border : (fullSync.activeFocus ? AppTheme.secondary : AppTheme.primary)
                        Row { anchors.centerIn: parent; spacing: 8
                              AppIcon { name: "sync"; size: 20; tint: page.busy ? AppTheme.textMuted : AppTheme.primary }
                              AppText { textStyle: "h4"; text: "全量同步"; color: page.busy ? AppTheme.textMuted : AppTheme.primary
                                        Accessible.ignored: true } }
                    }
                    MouseArea { id: fullMouse; anchors.fill: parent; hoverEnabled: true; onClicked: if (!page.busy) controller.startFullSync() }
                }
                InfoCard {
                    objectName: "statsCard"
                    visible: controller.showStats
                    AppText { textStyle: "h4"; text: "DEBUG: 数据库统计" }
                    Repeater {
                        model: controller.showStats ? controller.statsLines : []
                        delegate: AppText { required property string modelData; textStyle: "caption"; font.family: "monospace"; text: modelData }
                    }
                }
            }
        }
    }
    Connections { target: page.board; function onChanged() { if (!page.board.syncing) controller.refresh() } }
}
