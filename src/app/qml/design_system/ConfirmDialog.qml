import QtQuick
import QtQuick.Controls
import Quorvel

// The one confirmation and notice dialog. finished(result): true = confirm, false =
// cancel, undefined = dismissed by a click outside (callers treat it like cancel).
Popup {
    id: root
    property string title
    property string message
    property string confirmText: "确定"
    property string cancelText: "取消"
    property bool destructive: false
    property string extraText: ""   // a third button, answered with "extra"
    property bool answered: false
    signal finished(var result)

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(extraText !== "" ? 520 : 400, parent ? parent.width - 48 : 400)
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    padding: 24
    background: Rectangle { radius: 16; color: AppTheme.surface }
    Overlay.modal: Rectangle { color: "#66000000" }

    enter: Transition {
        NumberAnimation { property: "scale"; from: 0.8; to: 1.0; duration: 250; easing.type: Easing.OutBack }
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
    }
    exit: Transition { NumberAnimation { property: "opacity"; to: 0; duration: 100 } }

    function open2(t, m, ok, cancel, danger, extra) {
        title = t; message = m; confirmText = ok; cancelText = cancel; destructive = danger; extraText = extra || ""
        answered = false
        open()
    }
    // The popup's own item is the dialog in the accessibility tree (a Popup is no Item
    // and takes no Accessible properties itself): it is named by the title.
    function nameForAssistiveTechnology() {
        const item = contentItem ? contentItem.parent : null
        if (!item) return
        item.Accessible.name = title
        item.Accessible.description = message
    }
    onTitleChanged: nameForAssistiveTechnology()
    onMessageChanged: nameForAssistiveTechnology()
    onAboutToShow: nameForAssistiveTechnology()
    function answer(result) {
        answered = true
        close()
        finished(result)
    }
    onClosed: if (!answered) { answered = true; finished(undefined) }

    // Enter answers with the focused button (Space already does); the ring shows which
    // one that is from the moment the dialog opens (the confirm button). Buttons of the Controls module bring their own Press action.
    component DialogButton: Button {
        Accessible.onPressAction: clicked()   // Qt 6.4's own Press does not reach the click
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }

    contentItem: Column {
        spacing: 16
        AppText { objectName: "dialogTitle"; textStyle: "h2"; text: root.title; width: parent.width }
        AppText { objectName: "dialogMessage"; textStyle: "bodyMedium"; text: root.message; width: parent.width }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                id: cancelButton
                objectName: "cancelButton"
                visible: root.cancelText !== ""
                text: root.cancelText
                font: AppTextStyles.buttonSmall.font
                contentItem: Text {
                    text: cancelButton.text
                    font: cancelButton.font
                    color: AppTheme.primary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    Accessible.ignored: true
                }
                background: Rectangle {
                    implicitWidth: 72
                    implicitHeight: 40
                    radius: 20
                    color: cancelButton.down || cancelButton.hovered ? "#F4FFE8" : "transparent"
                    border.width: cancelButton.activeFocus ? 2 : 0
                    border.color: AppTheme.secondary
                }
                onClicked: root.answer(false)
            }
            DialogButton {
                id: extraButton
                objectName: "extraButton"
                visible: root.extraText !== ""
                text: root.extraText
                font: AppTextStyles.buttonSmall.font
                contentItem: Text {
                    text: extraButton.text
                    font: extraButton.font
                    color: AppTheme.primary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    Accessible.ignored: true
                }
                background: Rectangle {
                    implicitWidth: 72
                    implicitHeight: 40
                    radius: 20
                    color: extraButton.down || extraButton.hovered ? "#F4FFE8" : "transparent"
                    border.width: extraButton.activeFocus ? 2 : 0
                    border.color: AppTheme.secondary
                }
                onClicked: root.answer("extra")
            }
            DialogButton {
                id: confirmButton
                objectName: "confirmButton"
                text: root.confirmText
                font: AppTextStyles.buttonSmall.font
                focus: true
                contentItem: Text {
                    text: confirmButton.text
                    font: confirmButton.font
                    color: "#FFFFFF"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    Accessible.ignored: true
                }
                background: Rectangle {
                    implicitWidth: 88
                    implicitHeight: 40
                    radius: 20
                    color: root.destructive ? AppTheme.error : AppTheme.primary
                    opacity: confirmButton.down ? 0.85 : 1.0
                    border.width: confirmButton.activeFocus ? 2 : 0
                    border.color: AppTheme.secondary
                }
                onClicked: root.answer(true)
            }
        }
    }
}
