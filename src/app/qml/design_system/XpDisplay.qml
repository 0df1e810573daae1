import QtQuick
import Quorvel

Row {
    property int xp: 0
    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: xpText.text
    AppIcon { name: "bolt"; tint: AppTheme.gold; size: 28; anchors.verticalCenter: parent.verticalCenter }
    AppText {
        id: xpText
        Accessible.ignored: true
        textStyle: "displayMedium"
        font.pixelSize: 24
        text: "+" + parent.xp + " XP"
        anchors.verticalCenter: parent.verticalCenter
    }
}
