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
    // What a screen reader says for a tappable card; by default the texts it shows.
    property string accessibleName: visibleText(inner)

    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding

    // A tappable card is a button to assistive technology and the keyboard; a static one
    // is only a frame, left out of the tree: its texts speak for themselves.
    activeFocusOnTab: interactive
    Accessible.role: Accessible.Button
    Accessible.ignored: !interactive
    Accessible.name: accessibleName
    Accessible.focusable: interactive
    Accessible.selectable: interactive
    Accessible.selected: selected
    Accessible.onPressAction: activate()
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    Keys.onSpacePressed: activate()

    // A long press or a right click: the card's options, where it has any.
    signal optionsRequested()

    function activate() {
        if (typeof onTap === "function") onTap()
    }
    function visibleText(item) {
        const parts = []
        const kids = item.children
        for (let i = 0; i < kids.length; ++i) {
            const k = kids[i]
            if (!k.visible) continue
            if (typeof k.text === "string" && k.text !== "") parts.push(k.text)
            else if (k.children.length > 0) { const t = visibleText(k); if (t) parts.push(t) }
        }
        return parts.join(" ")
    }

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
            border.width: root.selected || root.activeFocus ? 2 : 1
            border.color: root.activeFocus ? AppTheme.secondary
                          : (root.selected ? AppTheme.primary : AppTheme.border)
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
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => mouse.button === Qt.RightButton ? root.optionsRequested() : root.activate()
        onPressAndHold: mouse => root.optionsRequested()
    }
}
