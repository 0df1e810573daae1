import QtQuick
import Quorvel

// One row of a group sheet: icon, name, subtitle and a check mark when marked. Click,
// Space/Enter and a screen reader's Press choose it.
Rectangle {
    id: root
    property string iconName: "folder"
    property string name
    property string subtitle
    property bool marked: false
    signal chosen()

    width: parent ? parent.width : 400
    height: subtitle === "" ? 52 : 64
    radius: 10
    color: mouse.containsMouse ? AppTheme.navHoverBackground : "transparent"
    border.width: activeFocus ? 2 : 0
    border.color: AppTheme.secondary
    activeFocusOnTab: true
    Accessible.role: Accessible.MenuItem
    Accessible.name: name
    Accessible.description: subtitle
    Accessible.checkable: true
    Accessible.checked: marked
    Accessible.focusable: true
    Accessible.onPressAction: chosen()
    Keys.onReturnPressed: chosen()
    Keys.onEnterPressed: chosen()
    Keys.onSpacePressed: chosen()
    Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus()
    Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus()

    Row {
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: root.iconName
            tint: root.marked ? AppTheme.primary : AppTheme.textSecondary
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            AppText { textStyle: "bodyLarge"; text: root.name; color: root.marked ? AppTheme.primary : AppTheme.textPrimary
                      Accessible.ignored: true }
            AppText { visible: root.subtitle !== ""; textStyle: "caption"; text: root.subtitle; Accessible.ignored: true }
        }
    }
    AppIcon {
        visible: root.marked
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: "check"
        tint: AppTheme.primary
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.chosen()
    }
}
