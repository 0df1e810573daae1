import QtQuick
import QtQuick.Controls
import Quorvel

// The player: one audio file inside its folder's playlist, its sentences following the
// sound, the detail view of a sentence, and practice from the keyboard. Everything it
// shows comes from its controller; it lays out and forwards input only.
Rectangle {
    id: page
    objectName: "playerPage"
    required property string audioFileId
    property real initialPosition: -1
    color: AppTheme.background

    PlayerPageController {
        id: controller
        audioFileId: page.audioFileId
        initialPosition: page.initialPosition
    }
    Component.onCompleted: controller.start()
    // Esc (or Back) closes the sentence detail before it leaves the screen.
    function handleBack() {
        if (!controller.detailOpen) return false
        controller.closeDetail()
        return true
    }
    Connections {
        target: controller
        function onCloseRequested() { QuorvelApp.navigation.back() }
        // After the frame, so a card that just appeared is laid out.
        function onScrollToSentence(index) { Qt.callLater(list.scrollTo, index) }
        function onScrollToTop() { Qt.callLater(list.scrollTo, -1) }
    }

    // Practice from the keyboard while the player is shown; a modal dialog or a text
    // field keeps its keys.
    readonly property bool keysActive: visible && !controller.loading && controller.hasFile
    Shortcut { sequence: "Space"; enabled: page.keysActive; onActivated: controller.togglePlayPause() }
    Shortcut { sequence: "Left"; enabled: page.keysActive; onActivated: controller.previousSentence() }
    Shortcut { sequence: "Right"; enabled: page.keysActive; onActivated: controller.nextSentence() }
    Shortcut { sequence: "R"; enabled: page.keysActive; onActivated: controller.replaySentence() }
    Shortcut { sequence: "L"; enabled: page.keysActive; onActivated: controller.toggleSentenceRepeat() }
    Shortcut { sequence: "Ctrl+Left"; enabled: page.keysActive; onActivated: controller.back10() }
    Shortcut { sequence: "Ctrl+Right"; enabled: page.keysActive; onActivated: controller.forward10() }
    Shortcut { sequences: ["+", "="]; enabled: page.keysActive; onActivated: controller.growText() }
    Shortcut { sequences: ["-", "_"]; enabled: page.keysActive; onActivated: controller.shrinkText() }

    // A text button of the title bar (the speed).
    component TextButton: Rectangle {
        id: textButton
        property string label
        property string toolTip
        signal clicked()
        implicitWidth: text.implicitWidth + 24
        implicitHeight: 36
        radius: 18
        color: mouse.containsMouse ? AppTheme.navHoverBackground : "transparent"
        border.width: activeFocus ? 2 : 1
        border.color: activeFocus ? AppTheme.secondary : AppTheme.border
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: toolTip
        Accessible.description: label
        Accessible.focusable: true
        Accessible.onPressAction: clicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        Keys.onSpacePressed: clicked()
        AppText { id: text; anchors.centerIn: parent; textStyle: "h4"; text: textButton.label; Accessible.ignored: true }
        MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: textButton.clicked() }
        ToolTip.visible: mouse.containsMouse
        ToolTip.delay: 500
        ToolTip.text: toolTip
    }

    // The speed choices, the current one in green.
    Popup {
        id: speedDialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(320, parent ? parent.width - 48 : 320)
        modal: true
        dim: true
        focus: true
        padding: 24
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        background: Rectangle { radius: 16; color: AppTheme.surface }
        Overlay.modal: Rectangle { color: "#66000000" }
        onAboutToShow: if (contentItem && contentItem.parent) contentItem.parent.Accessible.name = "播放速度"
        contentItem: Column {
            spacing: 8
            AppText { textStyle: "h2"; text: "播放速度" }
            Repeater {
                model: [0.5, 0.75, 1.0, 1.25, 1.5, 2.0]
                delegate: Rectangle {
                    id: choice
                    required property var modelData
                    required property int index
                    readonly property bool chosen: Math.abs(controller.speed - modelData) < 0.001
                    readonly property string label: (modelData === 0.75 || modelData === 1.25) ? modelData + "x"
                                                                                           : modelData.toFixed(1) + "x"
                    width: speedDialog.availableWidth
                    height: 44
                    radius: 12
                    color: chosen ? AppTheme.navSelectedBackground : (choiceMouse.containsMouse ? AppTheme.navHoverBackground : "transparent")
                    border.width: activeFocus ? 2 : 0
                    border.color: AppTheme.secondary
                    focus: chosen
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: label
                    Accessible.selectable: true
                    Accessible.selected: chosen
                    Accessible.onPressAction: pick()
                    Keys.onReturnPressed: pick()
                    Keys.onEnterPressed: pick()
                    Keys.onSpacePressed: pick()
                    function pick() { controller.setSpeed(modelData); speedDialog.close() }
                    AppText {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 16
                        textStyle: "h4"
                        text: choice.label
                        color: choice.chosen ? AppTheme.primary : AppTheme.textPrimary
                        Accessible.ignored: true
                    }
                    MouseArea { id: choiceMouse; anchors.fill: parent; hoverEnabled: true; onClicked: choice.pick() }
                }
            }
        }
    }

    // ---- title bar ----
    Item {
        id: titleBar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 64
        AppIconButton {
            id: backButton
            objectName: "playerBack"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            toolTip: "返回"
            onClicked: QuorvelApp.navigation.back()
        }
        AppText {
            objectName: "playerTitle"
            anchors.left: backButton.right
            anchors.leftMargin: 8
            anchors.right: titleTools.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            textStyle: "h2"
            text: controller.title
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
        }
        Row {
            id: titleTools
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            TextButton {
                objectName: "speedButton"
                anchors.verticalCenter: parent.verticalCenter
                label: controller.speedText
                toolTip: "播放速度"
                onClicked: speedDialog.open()
            }
            AppIconButton {
                objectName: "loopModeButton"
                iconName: controller.loopMode === 1 ? "repeat_one" : "repeat"
                tint: controller.loopMode === 0 ? AppTheme.textMuted : AppTheme.secondary
                toolTip: "循环模式"
                Accessible.description: ["顺序播放", "单曲循环", "全部重复"][controller.loopMode]
                onClicked: controller.cycleLoopMode()
            }
        }
    }

    DesktopPageContent {
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        // ---- loading ----
        Column {
            anchors.centerIn: parent
            visible: controller.loading
            spacing: 12
            Spinner { color: AppTheme.primary; width: 36; height: 36; anchors.horizontalCenter: parent.horizontalCenter }
            AppText { visible: text !== ""; textStyle: "bodySecondary"; text: controller.loadingText
                      anchors.horizontalCenter: parent.horizontalCenter }
        }

        Item {
            anchors.fill: parent
            visible: !controller.loading

            Column {
                id: controls
                x: 16
                width: parent.width - 32
                spacing: 8

                // Position, slider, total.
                Row {
                    width: parent.width
                    spacing: 12
                    AppText { id: positionLabel; objectName: "positionText"; anchors.verticalCenter: parent.verticalCenter
                              textStyle: "caption"; text: controller.positionText; wrapMode: Text.NoWrap }
                    Slider {
                        id: slider
                        objectName: "positionSlider"
                        width: parent.width - positionLabel.width - totalLabel.width - 24
                        anchors.verticalCenter: parent.verticalCenter
                        from: 0
                        to: Math.max(1, controller.total)
                        value: controller.sliderValue
                        enabled: controller.hasFile
                        onMoved: controller.seekTo(Math.floor(value))
                        Accessible.name: "播放进度"
                        Accessible.onIncreaseAction: controller.forward10()
                        Accessible.onDecreaseAction: controller.back10()
                    }
                    AppText { id: totalLabel; objectName: "totalText"; anchors.verticalCenter: parent.verticalCenter
                              textStyle: "caption"; text: controller.totalText; wrapMode: Text.NoWrap }
                }

                // Previous file, back 10 s, play/pause, forward 10 s, next file, sentence repeat.
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 16
                    AppIconButton {
                        objectName: "previousFile"
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "skip_previous"
                        enabled: controller.canPreviousFile
                        tint: enabled ? AppTheme.textPrimary : AppTheme.textMuted
                        toolTip: "上一个文件"
                        onClicked: controller.previousFile()
                    }
                    AppIconButton {
                        objectName: "back10"
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "back_10"
                        tint: AppTheme.textPrimary
                        toolTip: "后退10秒 (Ctrl+←)"
                        Accessible.name: "后退10秒"
                        enabled: controller.hasFile
                        onClicked: controller.back10()
                    }
                    AppIconButton {
                        objectName: "playPause"
                        width: 64
                        height: 64
                        iconSize: 32
                        filled: true
                        iconName: controller.playing ? "pause" : "play"
                        toolTip: (controller.playing ? "暂停" : "播放") + " (空格)"
                        Accessible.name: controller.playing ? "暂停" : "播放"
                        enabled: controller.hasFile
                        onClicked: controller.togglePlayPause()
                    }
                    AppIconButton {
                        objectName: "forward10"
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "forward_10"
                        tint: AppTheme.textPrimary
                        toolTip: "前进10秒 (Ctrl+→)"
                        Accessible.name: "前进10秒"
                        enabled: controller.hasFile
                        onClicked: controller.forward10()
                    }
                    AppIconButton {
                        objectName: "nextFile"
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "skip_next"
                        enabled: controller.canNextFile
                        tint: enabled ? AppTheme.textPrimary : AppTheme.textMuted
                        toolTip: "下一个文件"
                        onClicked: controller.nextFile()
                    }
                    AppIconButton {
                        id: repeatButton
                        objectName: "sentenceRepeat"
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "sentence_repeat"
                        enabled: controller.hasSentences
                        tint: controller.sentenceRepeat ? AppTheme.secondary : AppTheme.textMuted
                        toolTip: "单句循环 (L)"
                        Accessible.name: "单句循环"
                        Accessible.checkable: true
                        Accessible.checked: controller.sentenceRepeat
                        Accessible.onToggleAction: controller.toggleSentenceRepeat()
                        onClicked: controller.toggleSentenceRepeat()
                        Rectangle {
                            anchors.fill: parent
                            radius: width / 2
                            color: "transparent"
                            border.width: controller.sentenceRepeat ? 2 : 0
                            border.color: AppTheme.secondary
                        }
                    }
                }

                // The running recognition.
                Row {
                    objectName: "recognitionStatus"
                    visible: controller.recognising
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    Spinner { color: AppTheme.secondary; width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter }
                    AppText { textStyle: "bodySmall"; text: controller.recognitionText; anchors.verticalCenter: parent.verticalCenter }
                }

                // Tools over the sentences.
                Row {
                    visible: controller.hasSentences
                    anchors.right: parent.right
                    spacing: 4
                    AppIconButton {
                        objectName: "shrinkText"
                        iconName: "text_decrease"
                        enabled: controller.canShrinkText
                        toolTip: "缩小字体 (−)"
                        Accessible.name: "缩小字体"
                        onClicked: controller.shrinkText()
                    }
                    AppIconButton {
                        objectName: "growText"
                        iconName: "text_increase"
                        enabled: controller.canGrowText
                        toolTip: "放大字体 (+)"
                        Accessible.name: "放大字体"
                        onClicked: controller.growText()
                    }
                    AppIconButton {
                        iconName: "cloud_outlined"
                        enabled: !controller.recognising
                        toolTip: "云端音频识别"
                        onClicked: controller.recognize()
                    }
                    AppIconButton {
                        iconName: "subtitles"
                        toolTip: "导入字幕"
                        onClicked: controller.importSubtitleFile()
                    }
                }
            }

            // ---- sentences ----
            Item {
                anchors.top: controls.bottom
                anchors.topMargin: 8
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom

                Column {
                    objectName: "noSentences"
                    visible: controller.hasFile && !controller.hasSentences
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 32
                    spacing: 12
                    AppText { text: "♪"; font.pixelSize: 48; color: AppTheme.textMuted; anchors.horizontalCenter: parent.horizontalCenter
                              Accessible.ignored: true }
                    AppText { textStyle: "bodySecondary"; text: "暂无句子数据"; anchors.horizontalCenter: parent.horizontalCenter }
                    AppPrimaryButton {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "云端音频识别"
                        iconName: "cloud_outlined"
                        onPressedAction: controller.recognising ? null : () => controller.recognize()
                    }
                    AppPrimaryButton {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "导入字幕"
                        iconName: "subtitles"
                        onPressedAction: () => controller.importSubtitleFile()
                    }
                }

                SentenceDetailView {
                    visible: controller.detailOpen
                    x: 16
                    width: parent.width - 32
                    pieces: controller.detailPieces
                    chineseText: controller.detailChinese
                    englishSize: controller.englishSize
                    chineseSize: controller.chineseSize
                    onCloseRequested: controller.closeDetail()
                    onAddToPoolRequested: controller.addSelectedToPool()
                    onWordTapped: word => controller.tapWord(word)
                }

                ListView {
                    id: list
                    objectName: "sentenceList"
                    anchors.fill: parent
                    visible: controller.hasSentences && !controller.detailOpen
                    model: controller.sentences
                    spacing: 8
                    clip: true
                    keyNavigationEnabled: false
                    boundsBehavior: Flickable.StopAtBounds
                    footer: Item { width: 1; height: 24 }

                    // Centres a card (or goes back to the top for -1), animated.
                    function scrollTo(index) {
                        if (!visible) return
                        const from = contentY
                        if (index < 0) positionViewAtBeginning()
                        else positionViewAtIndex(index, ListView.Center)
                        const to = contentY
                        contentY = from
                        scroll.to = to
                        scroll.restart()
                    }
                    NumberAnimation { id: scroll; target: list; property: "contentY"; duration: 300; easing.type: Easing.OutCubic }

                    delegate: Rectangle {
                        id: card
                        required property int index
                        required property string sentenceId
                        required property string english
                        required property string chinese
                        required property bool inPool
                        required property bool current
                        x: 16
                        width: list.width - 32
                        height: Math.max(texts.implicitHeight + 32, 64)
                        radius: 16
                        color: current ? AppTheme.navSelectedBackground : (inPool ? "#F2FAFF" : AppTheme.surface)
                        border.width: activeFocus ? 2 : (current ? 2 : 1)
                        border.color: activeFocus ? AppTheme.secondary : (current ? AppTheme.primary : AppTheme.border)
                        Behavior on color { ColorAnimation { duration: 150 } }

                        // A sentence is a list item; the one being heard is the selected one.
                        activeFocusOnTab: true
                        Accessible.role: Accessible.ListItem
                        Accessible.name: english + (chinese !== "" ? " " + chinese : "")
                        Accessible.description: inPool ? "已在复习池中" : ""
                        Accessible.focusable: true
                        Accessible.selectable: true
                        Accessible.selected: current
                        Accessible.onPressAction: controller.playSentence(index)
                        Keys.onReturnPressed: controller.playSentence(index)
                        Keys.onEnterPressed: controller.playSentence(index)

                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: controller.playSentence(card.index)
                        }
                        Column {
                            id: texts
                            x: 16
                            y: 16
                            width: parent.width - 32 - 48
                            spacing: 6
                            AppText {
                                width: parent.width
                                text: card.english
                                font.pixelSize: controller.englishSize
                                font.weight: card.current ? Font.Bold : Font.DemiBold
                                color: card.current ? "#2B2B2B" : AppTheme.textPrimary
                                Accessible.ignored: true
                            }
                            AppText {
                                visible: card.chinese !== ""
                                width: parent.width
                                text: card.chinese
                                font.pixelSize: controller.chineseSize
                                color: card.current ? AppTheme.textPrimary : AppTheme.textSecondary
                                Accessible.ignored: true
                            }
                        }
                        AppIconButton {
                            objectName: "addToPool"
                            visible: !card.inPool
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            iconName: "add"
                            tint: AppTheme.primary
                            toolTip: "加入复习池"
                            onClicked: controller.openDetail(card.index)
                        }
                        AppIcon {
                            visible: card.inPool
                            anchors.right: parent.right
                            anchors.rightMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            name: "check"
                            tint: AppTheme.primary
                        }
                    }
                }
            }
        }
    }
}
