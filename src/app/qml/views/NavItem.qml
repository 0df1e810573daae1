import QtQuick
import Quorvel

// One side-bar entry: filled icon and green label when selected, grey on hover.
Item {
    id: root
    property string label
    property string iconName
    property bool selected: false
    readonly property bool hovered: mouse.containsMouse
    signal activated()

    width: parent ? parent.width : 176
    height: 48
    activeFocusOnTab: true
    // A tab of the side bar's tab list: pressing it (click, Space/Enter, or a screen
    // reader's Press) selects it.
    Accessible.role: Accessible.PageTab
    Accessible.name: label
    Accessible.focusable: true
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: activated()

    Rectangle {
        id: background
        objectName: "navBackground"
        anchors.fill: parent
        radius: 12
        scale: root.selected ? 0.97 : 1.0
        color: root.selected ? AppTheme.navSelectedBackground
               : (root.hovered ? AppTheme.navHoverBackground : "transparent")
        border.width: root.activeFocus ? 2 : 0
        border.color: AppTheme.secondary
        Behavior on color { ColorAnimation { duration: 100 } }
        Behavior on scale { NumberAnimation { duration: 100 } }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            spacing: 12
            AppIcon {
                name: root.iconName + (root.selected ? "_filled" : "_outlined")
                tint: root.selected ? AppTheme.primary : AppTheme.textSecondary
                size: 24
                anchors.verticalCenter: parent.verticalCenter
            }
            AppText {
                textStyle: "h4"
                Accessible.ignored: true   // the tab's name
                text: root.label
                color: root.selected ? AppTheme.primary : AppTheme.textSecondary
                font.weight: root.selected ? 600 : 500
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: AppTheme.pointingHandCursor
        onClicked: root.activated()
    }
    Keys.onReturnPressed: activated()
    Keys.onEnterPressed: activated()
    Keys.onSpacePressed: activated()
}
