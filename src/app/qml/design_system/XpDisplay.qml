import QtQuick
import Quorvel

Row {
    property int xp: 0
    spacing: 6
    AppIcon { name: "bolt"; tint: AppTheme.gold; size: 28; anchors.verticalCenter: parent.verticalCenter }
    AppText {
        textStyle: "displayMedium"
        font.pixelSize: 24
        text: "+" + parent.xp + " XP"
        anchors.verticalCenter: parent.verticalCenter
    }
}
