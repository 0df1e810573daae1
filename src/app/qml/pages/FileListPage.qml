import QtQuick
import QtQuick.Controls
import Quorvel

// A folder's audio files: import audio and subtitles, upload and download, reorder,
// delete, rename or delete the folder, and open a file in the player. Layout only; every
// decision is the controller's.
Rectangle {
    id: page
    objectName: "fileListPage"
    required property string folderId
    color: AppTheme.background

    FileListPageController {
        id: controller
        onOpenPlayerRequested: (audioFileId, positionMs) =>
            QuorvelApp.navigation.pushSubPage("qrc:/Quorvel/qml/pages/PlayerPage.qml",
                                              { audioFileId: audioFileId, initialPosition: positionMs })
        onCloseRequested: QuorvelApp.navigation.back()
    }
    Component.onCompleted: {
        controller.folderId = folderId
        // Files opened from outside for this folder ("open with"): taken once, imported here.
        controller.importDropped(QuorvelApp.takeImport(folderId))
    }
    // Back from the player: what it changed (positions, sentences) shows at once.
    onVisibleChanged: if (visible) controller.refresh()
    Connections {
        target: Qt.application
        function onStateChanged() { if (Qt.application.state === Qt.ApplicationActive) controller.refresh() }
    }

    NameDialog {
        id: renameDialog
        title: "目录改名"
        hint: "输入新名称"
        onAccepted: text => controller.renameFolder(text)
    }

    // A text action of the title bar, with hover and focus like every control.
    component HeaderButton: Item {
        id: button
        property string text
        property bool destructive: false
        property bool available: true
        signal clicked()
        implicitWidth: label.implicitWidth + 24
        implicitHeight: 36
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.description: available ? "" : "不可用"
        Accessible.focusable: true
        Accessible.onPressAction: activate()
        Keys.onReturnPressed: activate()
        Keys.onEnterPressed: activate()
        Keys.onSpacePressed: activate()
        function activate() { if (available) clicked() }
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: hover.containsMouse && button.available ? AppTheme.navHoverBackground : "transparent"
            border.width: button.activeFocus ? 2 : 0
            border.color: AppTheme.secondary
        }
        AppText {
            id: label
            anchors.centerIn: parent
            textStyle: "label"
            text: button.text
            color: !button.available ? AppTheme.textMuted : (button.destructive ? AppTheme.error : AppTheme.primary)
        }
        MouseArea {
            id: hover
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: button.available ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: button.activate()
        }
    }

    DesktopPageContent {
        anchors.fill: parent

        // Title bar: back, the title, the actions.
        Item {
            id: titleBar
            objectName: "fileListTitleBar"
            x: 8
            width: parent.width - 16
            height: 64
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                AppIconButton {
                    objectName: "back"
                    iconName: "arrow_back"
                    toolTip: "返回"
                    onClicked: QuorvelApp.navigation.back()
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    // Which folder this is: the title itself names the list, not the folder.
                    AppText { objectName: "folderName"; textStyle: "caption"; text: controller.folderName }
                    Row {
                        AppText {
                            id: titleText
                            objectName: "fileListTitle"
                            textStyle: "h2"
                            text: controller.reorderMode ? "编辑顺序" : "音频文件"
                        }
                        AppText {
                            objectName: "groupName"
                            visible: !controller.reorderMode
                            anchors.baseline: titleText.baseline
                            textStyle: "caption"
                            text: " · " + controller.groupName
                        }
                    }
                }
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                HeaderButton { visible: controller.reorderMode; text: "完成"; onClicked: controller.reorderMode = false }
                // Long press or right click on a row does the same; this is the way for the keyboard.
                HeaderButton {
                    visible: !controller.reorderMode && controller.hasFiles && !controller.batchRunning
                    text: "调整顺序"
                    onClicked: controller.reorderMode = true
                }
                HeaderButton { visible: !controller.reorderMode; text: "目录改名"; onClicked: renameDialog.ask(controller.folderName) }
                HeaderButton { visible: !controller.reorderMode; text: "删除目录"; destructive: true; onClicked: controller.deleteFolder() }
                HeaderButton {
                    visible: !controller.reorderMode && controller.signedIn
                    text: "批量上传"
                    available: !controller.batchRunning && !QuorvelApp.transferFlow.running
                    onClicked: controller.batchUpload()
                }
                HeaderButton {
                    visible: !controller.reorderMode && controller.signedIn
                    text: "批量下载"
                    available: !controller.batchRunning && !QuorvelApp.transferFlow.running
                    onClicked: controller.batchDownload()
                }
                HeaderButton { visible: !controller.reorderMode; text: "导入音频"; onClicked: controller.importAudio() }
            }
        }

        Item {
            id: body
            anchors.top: titleBar.bottom
            anchors.bottom: parent.bottom
            width: parent.width

            // Audio or subtitle files dropped here are imported like picked ones; a
            // subtitle file dropped onto a row belongs to that row (see the delegate).
            DropArea {
                anchors.fill: parent
                keys: ["text/uri-list"]
                onDropped: drop => {
                    if (drop.hasUrls) {
                        controller.importDropped(drop.urls.map(u => String(u)))
                        drop.accept(Qt.CopyAction)
                    }
                }
            }

            // No files yet.
            Column {
                objectName: "emptyFiles"
                anchors.centerIn: parent
                visible: !controller.hasFiles && !controller.batchRunning
                spacing: 12
                AppIcon { name: "music_note"; size: 64; tint: AppTheme.textMuted; anchors.horizontalCenter: parent.horizontalCenter }
                AppText { textStyle: "bodySecondary"; text: "暂无音频文件"; anchors.horizontalCenter: parent.horizontalCenter }
                AppPrimaryButton {
                    objectName: "importFirst"
                    text: "导入音频文件"
                    iconName: "add"
                    anchors.horizontalCenter: parent.horizontalCenter
                    onPressedAction: () => controller.importAudio()
                }
            }

            // A batch of uploads or downloads of this folder.
            Column {
                objectName: "batchView"
                anchors.centerIn: parent
                visible: controller.batchRunning
                spacing: 12
                Spinner { color: AppTheme.primary; anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
                AppText { textStyle: "h4"; text: controller.batchCounter; anchors.horizontalCenter: parent.horizontalCenter }
                AppText { textStyle: "bodySecondary"; text: controller.batchText; anchors.horizontalCenter: parent.horizontalCenter }
                HeaderButton { text: "取消"; anchors.horizontalCenter: parent.horizontalCenter; onClicked: controller.cancelBatch() }
            }

            ListView {
                id: list
                objectName: "fileList"
                anchors.fill: parent
                visible: controller.hasFiles && !controller.batchRunning
                model: controller.files
                spacing: 10
                clip: true
                header: Item { width: 1; height: 4 }
                footer: Item { width: 1; height: 24 }
                delegate: Item {
                    id: row
                    required property int index
                    required property string fileId
                    required property string fileName
                    required property string subtitle
                    required property bool busy
                    required property bool hasState
                    required property bool processed
                    required property bool uploadEnabled
                    required property string uploadTip
                    required property bool downloadEnabled
                    required property string downloadTip
                    x: 16
                    width: list.width - 32
                    height: 76
                    z: dragArea.drag.active ? 10 : 1
                    // The row's controls share its name: a screen reader says which file a
                    // "删除" belongs to, and a road test finds it there.
                    Accessible.role: Accessible.Grouping
                    Accessible.name: fileName

                    DropArea {
                        anchors.fill: parent
                        keys: ["text/uri-list"]
                        onDropped: drop => {
                            if (drop.hasUrls && drop.urls.length === 1) {
                                controller.importSubtitleDropped(row.fileId, String(drop.urls[0]))
                                drop.accept(Qt.CopyAction)
                            }
                        }
                    }

                    AppCard {
                        id: card
                        objectName: "fileRow"
                        width: parent.width
                        height: parent.height
                        accessibleName: row.fileName
                        Accessible.description: row.subtitle
                        onTap: (!row.busy && !controller.reorderMode) ? () => controller.openFile(row.fileId) : null
                        onOptionsRequested: if (!row.busy) controller.reorderMode = true
                        Drag.active: dragArea.drag.active
                        // Delete asks to delete the focused row; Ctrl+↑/↓ move it while ordering.
                        Keys.onPressed: event => {
                            if (event.key === Qt.Key_Delete && !row.busy && !controller.reorderMode) {
                                controller.deleteFile(row.fileId); event.accepted = true
                            } else if (controller.reorderMode && (event.modifiers & Qt.ControlModifier)
                                       && (event.key === Qt.Key_Up || event.key === Qt.Key_Down)) {
                                page.moveRow(row.index, event.key === Qt.Key_Up ? -1 : 1); event.accepted = true
                            }
                        }
                        Item {
                            width: parent.width
                            height: parent.height
                            Item { id: leading; width: 40; height: 40; anchors.verticalCenter: parent.verticalCenter }
                            Column {
                                anchors.left: leading.right
                                anchors.leftMargin: 12
                                anchors.right: parent.right
                                anchors.rightMargin: trailing.width + 12
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                AppText { textStyle: "h4"; text: row.fileName; width: parent.width; elide: Text.ElideMiddle; wrapMode: Text.NoWrap }
                                AppText {
                                    objectName: "fileSubtitle"
                                    textStyle: "caption"
                                    text: row.subtitle
                                    color: row.busy ? AppTheme.primary : AppTheme.textSecondary
                                    width: parent.width
                                    elide: Text.ElideRight
                                    wrapMode: Text.NoWrap
                                }
                            }
                        }
                    }

                    // Above the card, so that their clicks are their own.
                    Item {
                        x: card.padding
                        width: 40; height: 40
                        anchors.verticalCenter: parent.verticalCenter
                        AppIcon {
                            anchors.centerIn: parent
                            visible: !controller.reorderMode && !row.hasState
                            name: "music_note"
                            tint: row.processed ? AppTheme.primary : AppTheme.textMuted
                        }
                        AppIconButton {
                            objectName: "filePlay"
                            anchors.centerIn: parent
                            visible: !controller.reorderMode && row.hasState
                            filled: true
                            iconName: "play"
                            toolTip: "继续播放"
                            available: !row.busy
                            onClicked: controller.openFile(row.fileId)
                        }
                        AppIcon {
                            anchors.centerIn: parent
                            visible: controller.reorderMode
                            name: "drag_handle"
                            tint: AppTheme.textSecondary
                            Accessible.role: Accessible.Graphic
                            Accessible.name: "拖动以调整顺序"
                        }
                        MouseArea {
                            id: dragArea
                            anchors.fill: parent
                            enabled: controller.reorderMode
                            cursorShape: enabled ? Qt.SizeVerCursor : Qt.ArrowCursor
                            drag.target: controller.reorderMode ? card : null
                            drag.axis: Drag.YAxis
                            onReleased: {
                                if (!drag.active && card.y === 0) return
                                const center = row.y + card.y + card.height / 2
                                const target = Math.max(0, Math.min(list.count - 1, list.indexAt(10, center)))
                                card.y = 0
                                page.moveRow(row.index, (target < 0 ? row.index : target) - row.index)
                            }
                        }
                    }

                    Row {
                        id: trailing
                        anchors.right: parent.right
                        anchors.rightMargin: card.padding
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Spinner { visible: row.busy; color: AppTheme.primary; width: 20; height: 20; running: visible
                                  anchors.verticalCenter: parent.verticalCenter }
                        AppIconButton {
                            visible: controller.reorderMode
                            iconName: "arrow_back"; rotation: 90
                            toolTip: "上移"
                            available: row.index > 0
                            onClicked: page.moveRow(row.index, -1)
                        }
                        AppIconButton {
                            visible: controller.reorderMode
                            iconName: "arrow_back"; rotation: -90
                            toolTip: "下移"
                            available: row.index < list.count - 1
                            onClicked: page.moveRow(row.index, 1)
                        }
                        AppIconButton {
                            objectName: "upload"
                            visible: !row.busy && !controller.reorderMode && controller.signedIn
                            iconName: "upload"
                            toolTip: row.uploadTip
                            available: row.uploadEnabled
                            onClicked: controller.upload(row.fileId)
                        }
                        AppIconButton {
                            objectName: "download"
                            visible: !row.busy && !controller.reorderMode && controller.signedIn
                            iconName: "download"
                            toolTip: row.downloadTip
                            available: row.downloadEnabled
                            onClicked: controller.download(row.fileId)
                        }
                        AppIconButton {
                            objectName: "importSubtitles"
                            visible: !row.busy && !controller.reorderMode
                            iconName: "subtitles"
                            toolTip: "导入字幕"
                            onClicked: controller.importSubtitles(row.fileId)
                        }
                        AppIconButton {
                            objectName: "deleteFile"
                            visible: !row.busy && !controller.reorderMode
                            iconName: "delete"
                            toolTip: "删除"
                            shortcutHint: "Delete"
                            onClicked: controller.deleteFile(row.fileId)
                        }
                        AppIcon { visible: !row.busy && !controller.reorderMode; name: "chevron_right"; tint: AppTheme.textSecondary
                                  anchors.verticalCenter: parent.verticalCenter }
                    }
                }
            }
        }
    }

    // Moves a row by `delta` places and keeps the keyboard on it.
    function moveRow(from, delta) {
        const to = from + delta
        if (delta === 0 || to < 0 || to >= list.count) return
        // The provider counts the gap before the move: one further down for a move down.
        controller.moveFile(from, delta > 0 ? to + 1 : to)
        list.currentIndex = to
    }

    // Copying files: the window waits, and says which file of how many is being copied.
    Popup {
        id: importOverlay
        objectName: "importOverlay"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        dim: true
        closePolicy: Popup.NoAutoClose
        visible: controller.importing
        padding: 24
        background: Rectangle { radius: 16; color: AppTheme.surface }
        Overlay.modal: Rectangle { color: "#66000000" }
        Column {
            spacing: 12
            Spinner { color: AppTheme.primary; width: 32; height: 32; anchors.horizontalCenter: parent.horizontalCenter
                      running: importOverlay.visible }
            AppText { objectName: "importText"; textStyle: "bodyMedium"; text: controller.importText
                      anchors.horizontalCenter: parent.horizontalCenter }
        }
    }
}
