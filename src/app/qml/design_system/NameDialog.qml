import QtQuick
import QtQuick.Controls
import Quorvel

// A dialog that asks for one name: a title, a text field (focused at once) and two
// buttons. The confirm button does nothing while the field is empty; otherwise it closes
// the dialog and hands over the text exactly as typed. Esc and the cancel button close it.
Popup {
    id: root
    property string title
    property string hint
    property string confirmText: "确定"
    property string cancelText: "取消"
    property alias text: field.text
    // Whether the typed text may be confirmed (by default: anything but nothing).
    property var acceptable: text => text.length > 0
    signal accepted(string text)

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(400, parent ? parent.width - 48 : 400)
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    padding: 24
    background: Rectangle { radius: 16; color: AppTheme.surface }
    Overlay.modal: Rectangle { color: "#66000000" }
    enter: Transition {
        NumberAnimation { property: "scale"; from: 0.9; to: 1.0; duration: 200; easing.type: Easing.OutBack }
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
    }
    exit: Transition { NumberAnimation { property: "opacity"; to: 0; duration: 100 } }

    function ask(initialText) {
        field.text = initialText || ""
        open()
    }
    function confirm() {
        if (!acceptable(field.text)) return   // an empty name is refused; the dialog stays
        const value = field.text
        close()
        accepted(value)
    }
    // The popup's own item is the dialog in the accessibility tree, named by the title.
    function nameForAssistiveTechnology() {
        const item = contentItem ? contentItem.parent : null
        if (item) item.Accessible.name = title
    }
    onTitleChanged: nameForAssistiveTechnology()
    onAboutToShow: nameForAssistiveTechnology()
    onOpened: field.forceActiveFocus()

    component DialogButton: Button {
        id: button
        property bool primary: false
        Accessible.onPressAction: clicked()   // Qt 6.4's own Press does not reach the click
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        font: AppTextStyles.buttonSmall.font
        contentItem: Text {
            text: button.text
            font: button.font
            color: button.primary ? "#FFFFFF" : AppTheme.primary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.ignored: true
        }
        background: Rectangle {
            implicitWidth: button.primary ? 88 : 72
            implicitHeight: 40
            radius: 20
            color: button.primary ? AppTheme.primary : (button.down || button.hovered ? "#F4FFE8" : "transparent")
            opacity: button.primary && button.down ? 0.85 : 1.0
            border.width: button.activeFocus ? 2 : 0
            border.color: AppTheme.secondary
        }
    }

    contentItem: Column {
        spacing: 16
        AppText { objectName: "dialogTitle"; textStyle: "h2"; text: root.title; width: parent.width }
        TextField {
            id: field
            objectName: "nameField"
            width: parent.width
            placeholderText: root.hint
            font: AppTextStyles.bodyMedium.font
            selectByMouse: true
            Accessible.name: root.hint
            onAccepted: root.confirm()
            // Esc closes the dialog: taken here before any window shortcut can claim it.
            Keys.onShortcutOverride: event => event.accepted = (event.key === Qt.Key_Escape)
            Keys.onEscapePressed: root.close()
            background: Rectangle {
                implicitHeight: 44
                radius: 10
                color: AppTheme.background
                border.width: field.activeFocus ? 2 : 1
                border.color: field.activeFocus ? AppTheme.primary : AppTheme.border
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton { objectName: "cancelButton"; text: root.cancelText; onClicked: root.close() }
            DialogButton { objectName: "confirmButton"; primary: true; text: root.confirmText; onClicked: root.confirm() }
        }
    }
}
