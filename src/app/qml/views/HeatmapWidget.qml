import QtQuick
import QtQuick.Controls
import Quorvel

// The review heatmap: one square per day, columns starting on Sundays, coloured by the
// day's count. Each square's tooltip (shown as soon as the pointer rests on it) is also
// its accessible name; the whole chart is summed up in `summary`.
Item {
    id: root
    property var model: null         // rows: date, count, level, cellColor, tip, column, row
    property int columns: 0
    property string summary
    readonly property int cell: 14
    readonly property int gap: 3
    readonly property var levelColors: ["#EBEDF0", "#9BE9A8", "#40C463", "#30A14E", "#216E39"]

    implicitHeight: grid.height + 8 + legend.height
    Accessible.role: Accessible.Chart
    Accessible.name: summary

    Row {
        id: grid
        width: parent.width
        height: 7 * (root.cell + root.gap)
        spacing: 6
        Column {
            id: weekdays
            spacing: root.gap
            Repeater {
                model: ["日", "一", "二", "三", "四", "五", "六"]
                Text {
                    required property string modelData
                    height: root.cell
                    verticalAlignment: Text.AlignVCenter
                    text: modelData
                    font.pixelSize: 10
                    color: AppTheme.textMuted
                }
            }
        }
        Flickable {
            id: scroller
            objectName: "heatmapScroller"
            width: grid.width - weekdays.width - grid.spacing
            height: parent.height
            contentWidth: root.columns * (root.cell + root.gap)
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            // Today is on the right: start there.
            onContentWidthChanged: contentX = Math.max(0, contentWidth - width)
            ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }
            Repeater {
                objectName: "heatmapCells"
                model: root.model
                Rectangle {
                    id: square
                    required property int column
                    required property int row
                    required property string cellColor
                    required property string tip
                    x: column * (root.cell + root.gap)
                    y: row * (root.cell + root.gap)
                    width: root.cell
                    height: root.cell
                    radius: 3
                    color: cellColor
                    border.width: hover.containsMouse ? 1 : 0
                    border.color: AppTheme.textSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: tip
                    MouseArea {
                        id: hover
                        anchors.fill: parent
                        hoverEnabled: true
                        onContainsMouseChanged: containsMouse ? square.ToolTip.show(square.tip) : square.ToolTip.hide()
                        onPressed: square.ToolTip.show(square.tip)
                    }
                }
            }
        }
    }
    Row {
        id: legend
        anchors.right: parent.right
        anchors.top: grid.bottom
        anchors.topMargin: 8
        spacing: 4
        Accessible.role: Accessible.StaticText
        Accessible.name: "颜色由浅到深表示复习次数由少到多"
        Text { text: "少"; font.pixelSize: 10; color: AppTheme.textMuted; anchors.verticalCenter: parent.verticalCenter }
        Repeater {
            model: root.levelColors
            Rectangle { required property string modelData; width: 12; height: 12; radius: 2; color: modelData }
        }
        Text { text: "多"; font.pixelSize: 10; color: AppTheme.textMuted; anchors.verticalCenter: parent.verticalCenter }
    }
}
