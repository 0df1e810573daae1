import QtQuick
import QtQuick.Controls
import Quorvel

// A round button that shows only an icon. Its tooltip names it, on hover and to assistive
// technology; Space, Enter and a screen reader's Press run the same step as a click.
Item {
    id: root
    property string iconName
    property string toolTip
    property string shortcutHint: ""   // shown in the tooltip: "删除（Delete）"
    property color tint: AppTheme.textSecondary
    property int iconSize: 22
    property bool filled: false   // a green disc with a white icon (play buttons)
    // False: greyed and inert, yet still hovered so that its tooltip can say why.
    property bool available: true
    signal clicked()

    implicitWidth: 40
    implicitHeight: 40
    activeFocusOnTab: enabled
    Accessible.role: Accessible.Button
    Accessible.name: toolTip
    Accessible.description: enabled && available ? "" : "不可用"
    Accessible.focusable: enabled
    Accessible.onPressAction: activate()
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    Keys.onSpacePressed: activate()
    function activate() { if (enabled && available) clicked() }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: root.filled ? AppTheme.primary : (mouse.containsMouse && root.enabled && root.available ? AppTheme.navHoverBackground : "transparent")
        opacity: root.enabled && root.available ? (mouse.pressed ? 0.8 : 1.0) : 0.4
        border.width: root.activeFocus ? 2 : 0
        border.color: AppTheme.secondary
        AppIcon {
            anchors.centerIn: parent
            name: root.iconName
            size: root.iconSize
            tint: root.filled ? "#FFFFFF" : root.tint
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.enabled && root.available ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.activate()
    }
    ToolTip.visible: mouse.containsMouse && toolTip !== ""
    ToolTip.delay: 500
    ToolTip.text: shortcutHint ? toolTip + "（" + shortcutHint + "）" : toolTip
}
