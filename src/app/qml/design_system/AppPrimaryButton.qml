import QtQuick
import Quorvel

// The green pill button. Without onPressedAction it is disabled (grey); while loading it
// shows a spinner and ignores presses but keeps its colours.
FocusScope {
    id: root
    property string text
    property var onPressedAction: null
    property bool loading: false
    property string iconName: ""
    property bool enabledLook: onPressedAction !== null
    readonly property bool hovered: mouse.containsMouse
    readonly property bool pressed: mouse.pressed && enabledLook && !loading
    signal clicked()

    implicitWidth: Math.max(160, content.implicitWidth + 48)
    implicitHeight: 48

    // The control proper: what Tab reaches and assistive technology sees, disabled when
    // there is no press action. The root stays enabled so that the pointer still lifts a
    // disabled button. A screen reader's Press runs the same step as a click; without the
    // handler the role alone would offer a Press that does nothing.
    Item {
        id: control
        objectName: "control"
        anchors.fill: parent
        enabled: root.enabledLook
        focus: true
        activeFocusOnTab: root.enabledLook
        Accessible.role: Accessible.Button
        Accessible.name: root.text
        // Qt 6.4 reports no disabled (or busy) state for Quick items: the description
        // says it.
        Accessible.description: !root.enabledLook ? "不可用" : (root.loading ? "正在加载" : "")
        Accessible.focusable: root.enabledLook
        Accessible.onPressAction: root.activate()
        Keys.onReturnPressed: root.activate()
        Keys.onEnterPressed: root.activate()
        Keys.onSpacePressed: root.activate()

        Item {
            id: body
            width: root.width
            height: root.height
            y: root.hovered ? -2 : 0
            scale: root.pressed ? 0.97 : 1.0
            Behavior on y { NumberAnimation { duration: 100 } }
            Behavior on scale { NumberAnimation { duration: 100 } }

            Shadow {
                visible: root.enabledLook
                radius: height / 2
                strength: 0.15
                offsetY: 4
                blur: 4
            }
            Shadow {
                visible: root.enabledLook && root.hovered
                radius: height / 2
                color: AppTheme.primary
                strength: 0.3
                offsetY: 4
                blur: 8
            }
            Rectangle {
                id: background
                objectName: "background"
                anchors.fill: parent
                radius: height / 2
                color: !root.enabledLook ? AppTheme.border
                       : (root.hovered && !root.loading ? AppTheme.primaryHover : AppTheme.primary)
                Behavior on color { ColorAnimation { duration: 100 } }
            }
            // The focus ring, a little outside the pill so it shows on green and on grey.
            Rectangle {
                objectName: "focusRing"
                anchors.fill: parent
                anchors.margins: -3
                radius: height / 2
                color: "transparent"
                visible: control.activeFocus
                border.width: 2
                border.color: AppTheme.secondary
            }
            Row {
                id: content
                anchors.centerIn: parent
                spacing: 8
                visible: !root.loading
                AppIcon {
                    visible: root.iconName !== ""
                    name: root.iconName
                    tint: "#FFFFFF"
                    size: 20
                    anchors.verticalCenter: parent.verticalCenter
                }
                AppText {
                    textStyle: "buttonMedium"
                    Accessible.ignored: true   // the button carries the label as its name
                    text: root.text
                    wrapMode: Text.NoWrap
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Spinner {
                objectName: "spinner"
                anchors.centerIn: parent
                running: root.loading
                visible: root.loading
            }
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.enabledLook && !root.loading ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.activate()
    }

    function activate() {
        if (!enabledLook || loading) return
        clicked()
        if (typeof onPressedAction === "function") onPressedAction()
    }
}
