import QtQuick
import QtQuick.Controls
import Quorvel

// The frame the two group sheets share: a bottom sheet with a header, a close button and
// a scrolling column of rows. Esc or a click outside closes it.
Popup {
    id: root
    property string title
    default property alias rows: rowColumn.data

    parent: Overlay.overlay
    x: (parent.width - width) / 2
    y: parent.height - height
    width: Math.min(700, parent.width)
    // From the rows' own height: the popup's implicit height lags behind a list that grows.
    height: Math.min(sheetColumn.implicitHeight + topPadding + bottomPadding, parent.height * 0.8)
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    padding: 8
    bottomPadding: 24
    background: Rectangle { radius: 16; color: AppTheme.surface }
    Overlay.modal: Rectangle { color: "#66000000" }
    // Fades in rather than sliding: an animated y would stop following the sheet's height
    // when its list grows (a new group) while it is open.
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "opacity"; to: 0; duration: 100 } }

    function nameForAssistiveTechnology() {
        const item = contentItem ? contentItem.parent : null
        if (item) item.Accessible.name = title
    }
    onTitleChanged: nameForAssistiveTechnology()
    onAboutToShow: nameForAssistiveTechnology()
    onOpened: {
        for (let i = 0; i < rowColumn.children.length; ++i) {
            const row = rowColumn.children[i]
            if (row.visible && row.activeFocusOnTab) { row.forceActiveFocus(); return }
        }
    }

    contentItem: Column {
        id: sheetColumn
        spacing: 4
        Item {
            width: parent.width
            height: 48
            AppText { x: 16; anchors.verticalCenter: parent.verticalCenter; textStyle: "h3"; text: root.title }
            AppIconButton {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                iconName: "close"
                toolTip: "关闭"
                onClicked: root.close()
            }
        }
        Flickable {
            width: parent.width
            height: Math.min(rowColumn.implicitHeight, root.parent ? root.parent.height * 0.8 - 96 : 400)
            contentHeight: rowColumn.implicitHeight
            clip: true
            Column { id: rowColumn; width: parent.width; spacing: 2 }
        }
    }
}
