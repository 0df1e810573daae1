import QtQuick
import QtQuick.Controls
import Quorvel

// The library tab: "继续播放", the daily goal with "添加目录", and one card per folder.
// Everything it shows comes from its controller, which reads afresh whenever the folders
// or the audio files change or the application comes back to the foreground.
Rectangle {
    id: page
    objectName: "libraryPage"
    color: AppTheme.background

    LibraryPageController { id: controller }
    readonly property LibraryPageController libraryController: controller
    Component.onCompleted: controller.refresh()
    Connections { target: QuorvelApp.folderProvider; function onChanged() { controller.refresh() } }
    // Saved positions arrive every second while playing: redraw the cards, not the counts.
    Connections { target: QuorvelApp.audioProvider; function onChanged() { controller.refreshPlayback() } }
    Connections {
        target: Qt.application
        function onStateChanged() { if (Qt.application.state === Qt.ApplicationActive) controller.refresh() }
    }
    Connections {
        target: controller
        function onOpenPlayerRequested(audioFileId, positionMs) {
            QuorvelApp.navigation.pushSubPage("qrc:/Quorvel/qml/pages/PlayerPage.qml",
                                              { audioFileId: audioFileId, initialPosition: positionMs })
        }
    }

    NameDialog {
        id: createDialog
        title: "创建新目录"
        hint: "输入目录名称"
        confirmText: "创建"
        onAccepted: text => controller.createFolder(text)
    }
    NameDialog {
        id: renameDialog
        property string folderId
        title: "重命名目录"
        hint: "输入新名称"
        onAccepted: text => controller.renameFolder(folderId, text)
        function askFor(id) { folderId = id; ask(controller.folderName(id)) }
    }
    OptionsSheet {
        id: optionsSheet
        property string folderId
        title: "目录选项"
        entries: [{ text: "目录改名" }, { text: "目录删除", destructive: true }]
        onChosen: index => index === 0 ? renameDialog.askFor(folderId) : controller.deleteFolder(folderId)
        function askFor(id) { folderId = id; open() }
    }

    component Chip: Rectangle {
        property alias text: label.text
        height: 24
        width: label.implicitWidth + 16
        radius: 12
        color: AppTheme.navSelectedBackground
        AppText { id: label; anchors.centerIn: parent; textStyle: "caption"; color: AppTheme.primary }
    }

    component GoalRow: Row {
        property bool empty: false
        spacing: 16
        DailyGoalCard {
            objectName: "dailyGoalCard"
            width: parent.width - (empty ? 0 : 116)
            currentXp: 120
            goalXp: 200
            streakDays: 7
            dueWords: empty ? 0 : controller.dueWords
            dueSentences: empty ? 0 : controller.dueSentences
            pendingFiles: empty ? 0 : controller.pendingUploads
        }
        AppCard {
            objectName: "addFolderTile"
            visible: !empty
            width: 100
            height: 120
            accessibleName: "添加目录"
            onTap: () => createDialog.ask("")
            Column {
                anchors.centerIn: parent
                spacing: 8
                AppIcon { name: "add"; tint: AppTheme.primary; size: 32; anchors.horizontalCenter: parent.horizontalCenter }
                AppText { textStyle: "label"; text: "添加目录"; anchors.horizontalCenter: parent.horizontalCenter }
            }
        }
    }

    DesktopPageContent {
        anchors.fill: parent

        // No folders yet: the goal card and a welcome.
        Flickable {
            anchors.fill: parent
            visible: !controller.hasFolders
            contentHeight: emptyColumn.height + 32
            Column {
                id: emptyColumn
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 0
                GoalRow { width: parent.width; empty: true }
                Item { width: 1; height: 40 }
                Column {
                    objectName: "welcome"
                    width: parent.width
                    spacing: 12
                    AppIcon { name: "library_outlined"; size: 64; tint: AppTheme.primary; anchors.horizontalCenter: parent.horizontalCenter }
                    AppText { textStyle: "h2"; text: "欢迎来到资料库！"; anchors.horizontalCenter: parent.horizontalCenter }
                    AppText { textStyle: "bodySecondary"; text: "创建你的第一个目录，开始你的学习之旅吧。"
                              anchors.horizontalCenter: parent.horizontalCenter }
                    Item { width: 1; height: 8 }
                    AppPrimaryButton {
                        objectName: "createFirstFolder"
                        text: "创建第一个目录"
                        iconName: "add"
                        anchors.horizontalCenter: parent.horizontalCenter
                        onPressedAction: () => createDialog.ask("")
                    }
                }
            }
        }

        ListView {
            id: list
            objectName: "folderList"
            anchors.fill: parent
            visible: controller.hasFolders
            model: controller.folders
            spacing: 12
            clip: true
            activeFocusOnTab: false
            header: Column {
                x: 16
                width: list.width - 32
                topPadding: 16
                bottomPadding: 40
                spacing: 8
                Loader {
                    width: parent.width
                    active: controller.showContinue
                    visible: active
                    // Through the page: inside the card, "controller" is the card's own property.
                    sourceComponent: LiveContinuePlayingCard { controller: page.libraryController }
                }
                GoalRow { width: parent.width }
            }
            footer: Item { width: 1; height: 24 }
            delegate: Item {
                id: folderRow
                required property int index
                required property string folderId
                required property string name
                required property bool hasState
                required property string stateFileName
                required property string stateTimes
                required property string fileCountText
                required property string lengthText
                required property string datesText
                x: 16
                width: list.width - 32
                height: 96

                AppCard {
                    id: card
                    objectName: "folderCard"
                    anchors.fill: parent
                    onTap: () => controller.openFolder(folderRow.folderId)
                    onOptionsRequested: optionsSheet.askFor(folderRow.folderId)
                    accessibleName: folderRow.name
                    Accessible.description: folderRow.hasState
                        ? folderRow.stateFileName + " " + folderRow.stateTimes
                        : folderRow.fileCountText + " " + folderRow.lengthText + " " + folderRow.datesText
                    // F2 renames, Delete asks to delete, as in a file manager.
                    Keys.onPressed: event => {
                        if (event.key === Qt.Key_F2) { renameDialog.askFor(folderRow.folderId); event.accepted = true }
                        else if (event.key === Qt.Key_Delete) { controller.deleteFolder(folderRow.folderId); event.accepted = true }
                    }
                    Row {
                        width: parent.width
                        height: parent.height
                        spacing: 12
                        Item {
                            width: 40; height: 40
                            anchors.verticalCenter: parent.verticalCenter
                            AppIcon { anchors.centerIn: parent; visible: !folderRow.hasState; name: "music_note"; tint: AppTheme.primary }
                        }
                        Column {
                            width: parent.width - 40 - 12 - 40 - 12 - 24 - 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            AppText { textStyle: "h4"; text: folderRow.name; width: parent.width; elide: Text.ElideRight; wrapMode: Text.NoWrap }
                            AppText { visible: folderRow.hasState; textStyle: "bodySecondary"; text: folderRow.stateFileName
                                      width: parent.width; elide: Text.ElideRight; wrapMode: Text.NoWrap }
                            AppText { visible: folderRow.hasState; textStyle: "caption"; text: folderRow.stateTimes }
                            Row {
                                visible: !folderRow.hasState
                                spacing: 8
                                Chip { text: folderRow.fileCountText }
                                Chip { text: folderRow.lengthText }
                            }
                            AppText { visible: !folderRow.hasState; textStyle: "captionMuted"; text: folderRow.datesText }
                        }
                        Item { width: 40; height: 40; anchors.verticalCenter: parent.verticalCenter }   // under the options button
                        AppIcon { name: "chevron_right"; tint: AppTheme.textSecondary; anchors.verticalCenter: parent.verticalCenter }
                    }
                }
                // Above the card, so that their clicks are their own.
                AppIconButton {
                    objectName: "folderPlay"
                    visible: folderRow.hasState
                    x: card.padding
                    anchors.verticalCenter: parent.verticalCenter
                    filled: true
                    iconName: "play"
                    toolTip: "播放 " + folderRow.name
                    onClicked: controller.playFolder(folderRow.folderId)
                }
                AppIconButton {
                    objectName: "folderOptions"
                    anchors.right: parent.right
                    anchors.rightMargin: card.padding + 24 + 12
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "more"
                    toolTip: "目录选项 " + folderRow.name
                    onClicked: optionsSheet.askFor(folderRow.folderId)
                }
            }
        }
    }
}
