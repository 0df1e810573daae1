import QtQuick
import Quorvel

// One dictionary entry; `entry` is the map the review controller prepares (texts ready to
// show). Each part shows only when it has content.
Rectangle {
    id: root
    property var entry: ({})
    readonly property var forms: entry.forms || []
    color: "#F0F0F0"
    border.width: 1
    border.color: "#E5E5E5"
    radius: 8
    implicitHeight: column.implicitHeight + 24

    Column {
        id: column
        x: 12
        y: 12
        width: root.width - 24
        spacing: 8

        Row {
            spacing: 8
            AppText { objectName: "headword"; textStyle: "h2"; text: root.entry.word || ""; wrapMode: Text.NoWrap }
            AppText {
                visible: text !== ""
                anchors.bottom: parent.bottom
                bottomPadding: 3
                textStyle: "bodySmall"
                text: root.entry.phonetic || ""
                wrapMode: Text.NoWrap
            }
        }
        AppText {
            objectName: "translation"
            visible: text !== ""
            width: parent.width
            textStyle: "bodySmall"
            color: AppTheme.textPrimary
            text: root.entry.translation || ""
        }
        Flow {
            visible: root.forms.length > 0
            width: parent.width
            spacing: 12
            Repeater {
                model: root.forms
                AppText { required property string modelData; textStyle: "bodySmall"; text: modelData }
            }
        }
        AppText {
            visible: text !== ""
            width: parent.width
            textStyle: "bodySmall"
            text: root.entry.definition || ""
        }
        AppText {
            visible: text !== ""
            width: parent.width
            textStyle: "caption"
            text: root.entry.tags || ""
        }
        Row {
            visible: (root.entry.collins || 0) > 0
            spacing: 2
            Accessible.role: Accessible.StaticText
            Accessible.name: "柯林斯 " + (root.entry.collins || 0) + " 星 Collins"
            Repeater {
                model: 5
                AppIcon {
                    required property int index
                    name: index < (root.entry.collins || 0) ? "star_filled" : "star_outlined"
                    tint: "#FFC800"
                    size: 16
                }
            }
            AppText { textStyle: "caption"; text: "Collins"; leftPadding: 4; Accessible.ignored: true }
        }
        Row {
            visible: root.entry.oxford === true
            spacing: 4
            AppIcon { name: "book"; tint: "#1CB0F6"; size: 16 }
            AppText { textStyle: "caption"; color: "#1CB0F6"; text: "Oxford 3000" }
        }
        AppText {
            visible: text !== ""
            textStyle: "caption"
            text: root.entry.ranks || ""
        }
    }
}
