import QtQuick
import Quorvel

// White card. Only a card with a tap action casts a shadow and lifts under the pointer.
Item {
    id: root
    default property alias content: inner.data
    property real padding: 16
    property color backgroundColor: AppTheme.surface
    property var onTap: null
    property bool selected: false
    readonly property bool interactive: onTap !== null
    readonly property bool hovered: interactive && mouse.containsMouse
    readonly property real lift: hovered ? -1 : 0

    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding

    Item {
        id: body
        width: root.width
        height: root.height
        y: root.lift
        Behavior on y { NumberAnimation { duration: 200 } }
        Shadow {
            objectName: "shadow"
            visible: root.interactive
            radius: 12
            strength: 0.10
            offsetY: 2
            blur: 8
        }
        Shadow {
            visible: root.hovered
            radius: 12
            strength: 0.15
            offsetY: 4
            blur: 16
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: root.backgroundColor
            border.width: root.selected ? 2 : 1
            border.color: root.selected ? AppTheme.primary : AppTheme.border
        }
        Item {
            id: inner
            anchors.fill: parent
            anchors.margins: root.padding
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: root.interactive
        hoverEnabled: root.interactive
        cursorShape: root.interactive ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.onTap()
    }
}
