import QtQuick
import Quorvel

// A tab whose screen is not built yet says so plainly.
Rectangle {
    property string title
    color: AppTheme.background
    DesktopPageContent {
        anchors.fill: parent
        Column {
            anchors.centerIn: parent
            spacing: 12
            AppText { textStyle: "h1"; text: title; anchors.horizontalCenter: parent.horizontalCenter }
            AppText { textStyle: "bodySecondary"; text: "此页面正在建设中。"; anchors.horizontalCenter: parent.horizontalCenter }
        }
    }
}
