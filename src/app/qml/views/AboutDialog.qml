import QtQuick
import QtQuick.Controls
import Quorvel

// The application, its version and where to reach its makers.
Popup {
    id: root
    property string version
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(400, parent ? parent.width - 48 : 400)
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    padding: 24
    background: Rectangle { radius: 16; color: AppTheme.surface }
    Overlay.modal: Rectangle { color: "#66000000" }
    onAboutToShow: { const item = contentItem ? contentItem.parent : null; if (item) item.Accessible.name = "关于" }
    onOpened: closeButton.forceActiveFocus()

    component InfoRow: Row {
        property string iconName
        property string label
        property string value
        width: parent.width
        spacing: 8
        AppIcon { name: parent.iconName; size: 18; tint: AppTheme.textSecondary }
        AppText { textStyle: "bodySmall"; text: parent.label; width: 60 }
        AppText { textStyle: "bodySmall"; text: parent.value; color: AppTheme.primary; width: parent.width - 18 - 60 - 16
                  horizontalAlignment: Text.AlignRight; elide: Text.ElideLeft; wrapMode: Text.NoWrap }
    }

    contentItem: Column {
        spacing: 14
        AppText { textStyle: "h2"; text: "关于" }
        Row {
            spacing: 12
            Rectangle { width: 50; height: 50; radius: 10; clip: true; color: "transparent"
                Image { anchors.fill: parent; source: "qrc:/images/app_icon.png"; sourceSize.width: 100; sourceSize.height: 100 } }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                AppText { textStyle: "h3"; text: "Quorvel" }
                AppText { textStyle: "caption"; text: "版本 " + root.version }
            }
        }
        Rectangle { width: parent.width; height: 1; color: AppTheme.border }
        InfoRow { iconName: "globe"; label: "官网"; value: QuorvelApp.config.websiteUrl }
        InfoRow { iconName: "mail"; label: "客服"; value: QuorvelApp.config.supportEmail }
        InfoRow { iconName: "person"; label: "作者"; value: QuorvelApp.config.authorName }
        Rectangle { width: parent.width; height: 1; color: AppTheme.border }
        AppText { width: parent.width; textStyle: "bodySmall"
                  text: "Quorvel是一款英语听力逐句精听训练工具，支持 ASR 语音识别、自动翻译、多端数据同步、间隔重复复习和学习统计等功能。" }
        Button {
            id: closeButton
            anchors.right: parent.right
            text: "关闭"
            Accessible.onPressAction: root.close()
            Keys.onReturnPressed: root.close()
            onClicked: root.close()
        }
    }
}
