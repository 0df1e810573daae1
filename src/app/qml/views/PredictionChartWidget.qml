import QtQuick
import Quorvel

// The seven-day forecast: one row per day with its label, a bar scaled to the busiest day
// (never less than a sliver) and the count; today in green.
Column {
    id: root
    property var model: null      // rows: label, count, fraction, isToday
    property string summary
    spacing: 10
    Accessible.role: Accessible.Chart
    Accessible.name: summary

    Repeater {
        model: root.model
        Row {
            id: day
            required property string label
            required property int count
            required property real fraction
            required property bool isToday
            width: root.width
            height: 20
            spacing: 8
            Accessible.role: Accessible.StaticText
            Accessible.name: label + " " + count + " 次"
            Text {
                width: 60
                anchors.verticalCenter: parent.verticalCenter
                text: day.label
                font.family: AppTheme.bodyFamily
                font.pixelSize: 14
                font.bold: day.isToday
                color: day.isToday ? "#58CC02" : AppTheme.textSecondary
            }
            Rectangle {
                id: track
                width: day.width - 60 - 30 - 2 * day.spacing
                height: 20
                radius: 10
                color: "#E5E5E5"
                Rectangle {
                    objectName: "forecastFill"
                    width: track.width * day.fraction
                    height: parent.height
                    radius: 10
                    color: day.isToday ? "#58CC02" : "#D7FFB8"
                }
            }
            Text {
                width: 30
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignRight
                text: day.count
                font.family: AppTheme.bodyFamily
                font.pixelSize: 14
                font.bold: day.isToday
                color: day.isToday ? "#58CC02" : AppTheme.textPrimary
            }
        }
    }
}
