import QtQuick
import QtQuick.Controls
import Quorvel

// A bottom sheet of a few entries. Choosing one closes the sheet first, then reports its
// index; Esc or a click outside closes it without a choice.
Popup {
    id: root
    property string title
    // [{ text: "目录改名" }, { text: "目录删除", destructive: true }]
    property var entries: []
    signal chosen(int index)

    parent: Overlay.overlay
    x: (parent.width - width) / 2
    y: parent.height - height
    width: Math.min(700, parent.width)
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    padding: 8
    bottomPadding: 24
    background: Rectangle { radius: 16; color: AppTheme.surface }
    Overlay.modal: Rectangle { color: "#66000000" }
    enter: Transition { NumberAnimation { property: "y"; from: root.parent.height; to: root.parent.height - root.height; duration: 200; easing.type: Easing.OutCubic } }
    exit: Transition { NumberAnimation { property: "opacity"; to: 0; duration: 100 } }

    function nameForAssistiveTechnology() {
        const item = contentItem ? contentItem.parent : null
        if (item) item.Accessible.name = title
    }
    onTitleChanged: nameForAssistiveTechnology()
    onAboutToShow: nameForAssistiveTechnology()
    onOpened: if (entryColumn.children.length > 0) entryColumn.children[0].forceActiveFocus()

    contentItem: Column {
        id: entryColumn
        Repeater {
            model: root.entries
            delegate: Rectangle {
                id: entry
                required property var modelData
                required property int index
                width: entryColumn.width
                height: 52
                radius: 10
                color: entryMouse.containsMouse ? AppTheme.navHoverBackground : "transparent"
                border.width: activeFocus ? 2 : 0
                border.color: AppTheme.secondary
                activeFocusOnTab: true
                Accessible.role: Accessible.MenuItem
                Accessible.name: modelData.text
                Accessible.focusable: true
                Accessible.onPressAction: choose()
                Keys.onReturnPressed: choose()
                Keys.onEnterPressed: choose()
                Keys.onSpacePressed: choose()
                Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus()
                Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus()
                function choose() {
                    root.close()
                    root.chosen(index)
                }
                AppText {
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: "bodyLarge"
                    text: entry.modelData.text
                    color: entry.modelData.destructive ? AppTheme.error : AppTheme.textPrimary
                    Accessible.ignored: true
                }
                MouseArea {
                    id: entryMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: entry.choose()
                }
            }
        }
    }
}
