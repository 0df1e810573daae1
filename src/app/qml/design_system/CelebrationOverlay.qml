import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The completion view at the end of a review run. `stats` is a list of [label, value]
// pairs, shown in order.
Rectangle {
    id: root
    property string title
    property int xp: 0
    property var stats: []
    signal continueRequested()
    signal homeRequested()
    color: AppTheme.background

    component Entrance: Item {
        property int delay: 0
        property real slide: 16
        opacity: 0
        transform: Translate { id: shift; y: 16 }
        SequentialAnimation on opacity {
            PauseAnimation { duration: delay }
            NumberAnimation { to: 1; duration: 300 }
        }
        Component.onCompleted: slideAnim.start()
        NumberAnimation { id: slideAnim; target: shift; property: "y"; from: slide; to: 0
                          duration: 300 + delay; easing.type: Easing.OutCubic }
    }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        ColumnLayout {
            width: Math.min(parent.width, 480)
            x: (parent.width - width) / 2
            spacing: 20
            Item { Layout.preferredHeight: 32 }
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 100; height: 100; radius: 50
                color: Qt.rgba(1, 0.784, 0, 0.15)
                scale: 0.5
                rotation: 36
                AppIcon { anchors.centerIn: parent; name: "celebration"; tint: AppTheme.gold; size: 48 }
                Component.onCompleted: { scale = 1; rotation = 0 }
                Behavior on scale { NumberAnimation { duration: 300; easing.type: Easing.OutBack } }
                Behavior on rotation { NumberAnimation { duration: 400 } }
            }
            Entrance {
                delay: 200
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: titleText.implicitWidth; implicitHeight: titleText.implicitHeight
                AppText { id: titleText; textStyle: "h1"; font.pixelSize: 36; text: root.title }
            }
            Entrance {
                delay: 300
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: xpView.implicitWidth; implicitHeight: xpView.implicitHeight
                XpDisplay { id: xpView; xp: root.xp }
            }
            Entrance {
                delay: 400
                Layout.fillWidth: true
                implicitHeight: statsCard.implicitHeight
                Rectangle {
                    id: statsCard
                    width: parent.width
                    implicitHeight: statsColumn.implicitHeight + 32
                    radius: 12; color: AppTheme.surface; border.width: 1; border.color: AppTheme.border
                    Column {
                        id: statsColumn
                        objectName: "statsRows"
                        anchors.fill: parent; anchors.margins: 16; spacing: 10
                        Repeater {
                            model: root.stats
                            // One row reads as one text: "复习句子 12".
                            RowLayout {
                                width: statsColumn.width
                                Accessible.role: Accessible.StaticText
                                Accessible.name: modelData[0] + " " + modelData[1]
                                AppText { textStyle: "bodySecondary"; text: modelData[0]; Layout.fillWidth: true
                                          Accessible.ignored: true }
                                AppText { textStyle: "bodyMedium"; font.weight: Font.Bold; text: String(modelData[1])
                                          Accessible.ignored: true }
                            }
                        }
                    }
                }
            }
            Entrance {
                delay: 500
                Layout.fillWidth: true
                implicitHeight: 48
                RowLayout {
                    anchors.fill: parent
                    spacing: 12
                    Button {
                        id: homeButton
                        Layout.fillWidth: true; Layout.preferredWidth: 1; Layout.preferredHeight: 48
                        text: "返回首页"
                        font: AppTextStyles.buttonMedium.font
                        contentItem: Text { text: homeButton.text; font: homeButton.font; color: AppTheme.primary
                                            horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                                            Accessible.ignored: true }
                        background: Rectangle { radius: 24; color: homeButton.hovered ? "#F4FFE8" : "transparent"
                                                border.width: 2
                                                border.color: homeButton.visualFocus ? AppTheme.secondary : AppTheme.primary }
                        Accessible.onPressAction: clicked()   // Qt 6.4's own Press does not reach the click
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: root.homeRequested()
                    }
                    AppPrimaryButton {
                        Layout.fillWidth: true; Layout.preferredWidth: 1
                        text: "继续复习"
                        onPressedAction: function() { root.continueRequested() }
                    }
                }
            }
        }
    }
}
