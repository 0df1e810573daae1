import QtQuick
import Quorvel

// One grade: the key hint above a round pill of the grade's colour. Click, Space/Enter
// and a screen reader's Press report the button's number.
Column {
    id: root
    property int number: 1
    property string label
    property color color: AppTheme.primary
    signal activated(int number)
    spacing: 4

    AppText {
        anchors.horizontalCenter: parent.horizontalCenter
        textStyle: "captionMuted"
        text: "按 " + root.number
        Accessible.ignored: true   // the button's description says it
    }
    Rectangle {
        id: pill
        objectName: "ratingPill" + root.number
        width: 72
        height: 48
        radius: 24
        color: root.color
        opacity: mouse.pressed ? 0.8 : 1.0
        scale: mouse.containsMouse ? 1.04 : 1.0
        border.width: activeFocus ? 3 : 0
        border.color: AppTheme.secondary
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: root.label
        Accessible.description: "按 " + root.number
        Accessible.focusable: true
        Accessible.onPressAction: root.activated(root.number)
        Keys.onReturnPressed: root.activated(root.number)
        Keys.onEnterPressed: root.activated(root.number)
        Keys.onSpacePressed: root.activated(root.number)
        Behavior on scale { NumberAnimation { duration: 100 } }
        AppText {
            anchors.centerIn: parent
            textStyle: "buttonSmall"
            text: root.label
            Accessible.ignored: true
        }
        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.activated(root.number)
        }
    }
}
