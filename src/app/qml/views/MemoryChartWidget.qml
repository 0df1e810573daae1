import QtQuick
import Quorvel

// Four bars, one per memory state (新, 学习中, 年轻, 成熟): the count in the state's colour
// over a tinted box, the share of the total under it, the state's name below.
Column {
    id: root
    property string title
    property var model: null      // rows: key, label, count, percent, barColor
    property string summary
    spacing: 8
    Accessible.role: Accessible.Chart
    Accessible.name: summary

    AppText { textStyle: "h4"; text: root.title; Accessible.ignored: true }
    Row {
        id: bars
        width: root.width
        spacing: 8
        Repeater {
            model: root.model
            Column {
                id: bar
                required property string label
                required property int count
                required property string percent
                required property string barColor
                width: (bars.width - 3 * bars.spacing) / 4
                spacing: 4
                Accessible.role: Accessible.StaticText
                Accessible.name: label + " " + count + "（" + percent + "）"
                Item {
                    width: parent.width
                    height: 60
                    Rectangle { anchors.fill: parent; radius: 8; color: bar.barColor; opacity: 0.3 }
                    Column {
                        anchors.centerIn: parent
                        Text { anchors.horizontalCenter: parent.horizontalCenter; text: bar.count; color: bar.barColor
                               font.pixelSize: 18; font.bold: true; font.family: AppTheme.bodyFamily }
                        Text { anchors.horizontalCenter: parent.horizontalCenter; text: bar.percent; color: bar.barColor
                               font.pixelSize: 12; font.family: AppTheme.bodyFamily }
                    }
                }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: bar.label; color: AppTheme.textMuted
                       font.pixelSize: 12; font.family: AppTheme.bodyFamily }
            }
        }
    }
}
