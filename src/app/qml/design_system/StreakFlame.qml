import QtQuick
import Quorvel

// Streak badge: colour by length, a flame that keeps pulsing.
Rectangle {
    id: root
    property int streak: 0
    property real size: 24
    readonly property color streakColor: streakColorFor(streak)
    function streakColorFor(days) {
        if (days >= 14) return "#FFC800"
        if (days >= 7) return "#FF4B4B"
        if (days >= 4) return "#FF6B00"
        return "#FF9600"
    }
    radius: 12
    color: Qt.rgba(streakColor.r, streakColor.g, streakColor.b, 0.15)
    Accessible.role: Accessible.StaticText
    Accessible.name: streakText.text
    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 8
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        AppIcon {
            id: flame
            name: "flame"
            tint: root.streakColor
            size: root.size
            anchors.verticalCenter: parent.verticalCenter
            SequentialAnimation on scale {
                loops: Animation.Infinite
                NumberAnimation { from: 1.0; to: 1.15; duration: 600; easing.type: Easing.InOutQuad }
                NumberAnimation { from: 1.15; to: 1.0; duration: 600; easing.type: Easing.InOutQuad }
            }
        }
        AppText {
            id: streakText
            objectName: "streakText"
            Accessible.ignored: true
            textStyle: "label"
            font.pixelSize: root.size * 0.6
            color: root.streakColor
            text: "已经连续学习 " + root.streak + " 天"
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
