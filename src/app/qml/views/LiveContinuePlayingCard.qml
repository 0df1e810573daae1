import QtQuick
import Quorvel

// "继续播放": the most recently played file with a play/pause button that follows the
// shared player, and its time line. Tapping the card anywhere else opens the player.
Item {
    id: root
    required property var controller
    implicitHeight: 88
    // The card and its play button are the controls; this groups them under the caption.
    Accessible.role: Accessible.Grouping
    Accessible.name: "继续播放"

    AppCard {
        id: card
        objectName: "continueCard"
        anchors.fill: parent
        onTap: () => root.controller.continuePlaying()
        accessibleName: "继续播放 " + root.controller.continueFileName + " " + root.controller.continueTimes
        Row {
            width: parent.width
            height: 56
            spacing: 12
            Item { width: 48; height: 48; anchors.verticalCenter: parent.verticalCenter }   // under the button
            Column {
                width: parent.width - 48 - 24 - 24
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                AppText { textStyle: "caption"; text: "继续播放"; color: AppTheme.primary }
                AppText { objectName: "continueFileName"; textStyle: "h4"; text: root.controller.continueFileName
                          width: parent.width; elide: Text.ElideRight; wrapMode: Text.NoWrap }
                AppText { objectName: "continueTimes"; textStyle: "bodySecondary"; text: root.controller.continueTimes }
            }
            AppIcon { name: "chevron_right"; tint: AppTheme.textSecondary; anchors.verticalCenter: parent.verticalCenter }
        }
    }
    // Above the card, so that its clicks are its own.
    AppIconButton {
        objectName: "continuePlayPause"
        x: card.padding
        y: (root.height - height) / 2
        width: 48
        height: 48
        filled: true
        iconName: root.controller.playerPlaying ? "pause" : "play"
        toolTip: root.controller.playerPlaying ? "暂停" : "播放"
        onClicked: root.controller.togglePlayPause()
    }
}
