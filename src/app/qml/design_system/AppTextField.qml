import QtQuick
import QtQuick.Controls
import Quorvel

// A labelled text field: the label above, the hint inside, a green ring when focused.
// Assistive technology reads it by its label.
Column {
    id: root
    property string label
    property alias hint: field.placeholderText
    property alias text: field.text
    property alias field: field
    property int maximumLength: 32767
    property int inputMethodHints: Qt.ImhNone
    signal accepted()
    spacing: 6
    AppText { textStyle: "label"; text: root.label; Accessible.ignored: true }
    TextField {
        id: field
        width: root.width
        font: AppTextStyles.bodyMedium.font
        selectByMouse: true
        maximumLength: root.maximumLength
        inputMethodHints: root.inputMethodHints
        enabled: root.enabled
        Accessible.name: root.label
        Accessible.description: root.hint
        onAccepted: root.accepted()
        background: Rectangle {
            implicitHeight: 48
            radius: 10
            color: root.enabled ? AppTheme.surface : AppTheme.background
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? AppTheme.primary : AppTheme.border
        }
    }
}
