import QtQuick
import QtQuick.Controls
import Quorvel

// The review tab: the start screen with the due counts of the current group, then one run
// of words or sentences (show the answer, grade 1-4), and the completion view. Keys while a
// run shows: Enter plays, Space shows the answer (or plays the related sentence), 1-4 grade.
Rectangle {
    id: page
    objectName: "reviewPage"
    color: AppTheme.background
    focus: true

    ReviewPageController { id: controller }
    Component.onCompleted: { controller.refresh(); page.forceActiveFocus() }
    Connections { target: QuorvelApp.wordProvider; function onChanged() { controller.refresh() } }
    Connections { target: QuorvelApp.reviewProvider; function onChanged() { controller.refresh() } }
    Connections {
        target: controller
        function onShakeRequested() { shake.restart() }
        // A control that goes away with the old card takes the keyboard focus with it: the
        // page takes it back so that the keys keep working.
        function onChanged() { Qt.callLater(page.reclaimFocus) }
    }
    function reclaimFocus() {
        const focused = page.Window.activeFocusItem
        if (!focused || !focused.visible || focused === page.Window.contentItem) page.forceActiveFocus()
    }

    Keys.onPressed: event => {
        if (!event.isAutoRepeat && controller.handleKey(event.key)) event.accepted = true
    }

    GroupManagerSheet {
        id: groupManager
        model: controller.groups
        onChosen: groupId => controller.selectGroup(groupId)
        onCreateRequested: name => controller.createGroup(name)
        onClosed: page.forceActiveFocus()
    }

    readonly property bool inRun: controller.mode !== 0 && !controller.complete

    // The app bar: the title with the current group, and the two actions.
    Rectangle {
        id: appBar
        width: parent.width
        height: 56
        color: AppTheme.surface
        DesktopPageContent {
            anchors.fill: parent
            Item {
                anchors.fill: parent
                AppText {
                    objectName: "reviewTitle"
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: "h2"
                    text: controller.title
                }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    AppIconButton {
                        visible: page.inRun
                        iconName: "remove_circle"
                        toolTip: "移出复习池"
                        onClicked: controller.removeCurrent()
                    }
                    AppIconButton {
                        iconName: "groups"
                        toolTip: "分组管理"
                        onClicked: { controller.refresh(); groupManager.open() }
                    }
                }
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.border }
    }

    DesktopPageContent {
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        // Start screen.
        Flickable {
            anchors.fill: parent
            visible: controller.mode === 0
            contentHeight: startColumn.height + 48
            Column {
                id: startColumn
                y: 32
                width: parent.width
                spacing: 12
                StreakFlame { streak: controller.streak; size: 24; anchors.horizontalCenter: parent.horizontalCenter }
                Item { width: 1; height: 16 }
                AppText { objectName: "dueWordCount"; textStyle: "displayLarge"; text: controller.dueWordCount
                          anchors.horizontalCenter: parent.horizontalCenter }
                AppText { textStyle: "bodySecondary"; text: "个单词待复习"; anchors.horizontalCenter: parent.horizontalCenter }
                AppPrimaryButton {
                    objectName: "startWords"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "开始复习单词"
                    onPressedAction: controller.dueWordCount >= 1 ? function() { controller.startWordReview() } : null
                }
                Item { width: 1; height: 16 }
                Rectangle { width: Math.min(parent.width - 64, 400); height: 1; color: AppTheme.border; anchors.horizontalCenter: parent.horizontalCenter }
                Item { width: 1; height: 16 }
                AppText { objectName: "dueSentenceCount"; textStyle: "displayMedium"; text: controller.dueSentenceCount
                          anchors.horizontalCenter: parent.horizontalCenter }
                AppText { textStyle: "bodySecondary"; text: "个句子待复习"; anchors.horizontalCenter: parent.horizontalCenter }
                AppPrimaryButton {
                    objectName: "startSentences"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "开始复习句子"
                    onPressedAction: controller.dueSentenceCount >= 1 ? function() { controller.startSentenceReview() } : null
                }
            }
        }

        // A run: the card of the current item.
        Flickable {
            id: runView
            anchors.fill: parent
            visible: page.inRun
            contentHeight: card.height + 64
            clip: true
            Item {
                id: card
                objectName: "reviewCard"
                y: 24
                x: (runView.width - width) / 2
                width: Math.min(runView.width - 32, controller.mode === 1 ? 400 : 500)
                height: controller.mode === 1 ? wordCard.height : sentenceCard.height
                transform: Translate { id: shift }
                SequentialAnimation {
                    id: shake
                    NumberAnimation { target: shift; property: "x"; to: -12; duration: 50 }
                    NumberAnimation { target: shift; property: "x"; to: 12; duration: 80 }
                    NumberAnimation { target: shift; property: "x"; to: -8; duration: 70 }
                    NumberAnimation { target: shift; property: "x"; to: 0; duration: 60 }
                }

                // Sentence run.
                Column {
                    id: sentenceCard
                    visible: controller.mode === 2
                    width: parent.width
                    spacing: 16
                    AppText { objectName: "progress"; textStyle: "label"; text: controller.progressText; anchors.horizontalCenter: parent.horizontalCenter }
                    RatingButtonGroup {
                        visible: controller.answerShown
                        width: parent.width
                        onRated: rating => controller.rate(rating)
                    }
                    AppText {
                        objectName: "sentenceEnglish"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        textStyle: "sentenceDisplay"
                        text: controller.sentenceEnglish
                    }
                    AppText {
                        visible: controller.answerShown
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        textStyle: "bodyLarge"
                        text: controller.sentenceChinese
                    }
                    AppIconButton {
                        anchors.horizontalCenter: parent.horizontalCenter
                        filled: true
                        iconName: controller.sentencePlaying ? "pause" : "play"
                        toolTip: controller.sentencePlaying ? "暂停" : "播放"
                        onClicked: controller.playCurrent()
                    }
                    AppText { textStyle: "captionMuted"; anchors.horizontalCenter: parent.horizontalCenter
                              text: controller.answerShown ? "按 [回车] 播放" : "按 [回车] 播放音频" }
                    AppPrimaryButton {
                        visible: !controller.answerShown
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "显示翻译"
                        onPressedAction: function() { controller.showAnswer() }
                    }
                    AppText { visible: !controller.answerShown; textStyle: "captionMuted"; anchors.horizontalCenter: parent.horizontalCenter
                              text: "按 [空格] 显示翻译  [回车] 播放音频" }
                    BackToStartButton { anchors.horizontalCenter: parent.horizontalCenter }
                }

                // Word run.
                Column {
                    id: wordCard
                    visible: controller.mode === 1
                    width: parent.width
                    spacing: 16
                    AppText { textStyle: "label"; text: controller.progressText; anchors.horizontalCenter: parent.horizontalCenter }
                    RatingButtonGroup {
                        visible: controller.answerShown
                        width: parent.width
                        onRated: rating => controller.rate(rating)
                    }
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 8
                        AppText { objectName: "currentWord"; textStyle: "wordDisplay"; text: controller.currentWord; wrapMode: Text.NoWrap }
                        WordTtsButton { word: controller.currentWord; anchors.verticalCenter: parent.verticalCenter }
                    }
                    AppPrimaryButton {
                        visible: !controller.answerShown
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "显示答案"
                        loading: controller.meaningLoading
                        onPressedAction: function() { controller.showAnswer() }
                    }
                    AppText { textStyle: "captionMuted"; anchors.horizontalCenter: parent.horizontalCenter
                              text: controller.answerShown ? "按 [空格] 播放句子  [回车] 播放单词发音" : "按 [空格] 显示答案  [回车] 播放单词发音" }
                    DictionaryCard {
                        objectName: "dictionaryCard"
                        visible: controller.answerShown && controller.hasEntry
                        width: parent.width
                        entry: controller.entry
                    }
                    Row {
                        visible: controller.answerShown && !controller.hasEntry
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 8
                        AppText { textStyle: "bodySecondary"; text: "暂无释义"; anchors.verticalCenter: parent.verticalCenter }
                        Spinner { visible: controller.meaningLoading; color: AppTheme.primary; anchors.verticalCenter: parent.verticalCenter }
                        AppIconButton {
                            visible: !controller.meaningLoading
                            iconName: "cloud_outlined"
                            tint: AppTheme.secondary
                            toolTip: "从云端获取释义"
                            onClicked: controller.fetchMeaning()
                        }
                    }
                    Column {
                        visible: controller.answerShown && controller.relatedSentences.count > 0
                        width: parent.width
                        spacing: 8
                        Rectangle { width: parent.width; height: 1; color: AppTheme.border }
                        Row {
                            spacing: 8
                            AppText { textStyle: "h4"; text: "关联句子：" }
                            AppText { textStyle: "captionMuted"; text: "按 [空格] 播放  [回车] 重播发音"; anchors.verticalCenter: parent.verticalCenter }
                        }
                        ListView {
                            id: pager
                            objectName: "relatedPager"
                            width: parent.width
                            height: 180
                            orientation: ListView.Horizontal
                            snapMode: ListView.SnapOneItem
                            highlightRangeMode: ListView.StrictlyEnforceRange
                            boundsBehavior: Flickable.StopAtBounds
                            clip: true
                            model: controller.relatedSentences
                            onCurrentIndexChanged: controller.relatedIndex = currentIndex
                            delegate: Item {
                                id: related
                                required property int index
                                required property string english
                                required property string chinese
                                required property bool playing
                                width: pager.width
                                height: pager.height
                                Rectangle {
                                    anchors.fill: parent
                                    anchors.margins: 4
                                    radius: 12
                                    color: AppTheme.surface
                                    border.width: 1
                                    border.color: AppTheme.border
                                    Column {
                                        anchors.fill: parent
                                        anchors.margins: 16
                                        spacing: 8
                                        AppText { width: parent.width; textStyle: "bodyMedium"; text: related.english
                                                  maximumLineCount: 2; elide: Text.ElideRight }
                                        AppText { width: parent.width; textStyle: "bodySmall"; text: related.chinese
                                                  maximumLineCount: 1; elide: Text.ElideRight; wrapMode: Text.NoWrap }
                                        AppIconButton {
                                            filled: true
                                            iconName: related.playing ? "pause" : "play"
                                            toolTip: (related.playing ? "暂停" : "播放") + "关联句子 " + (related.index + 1)
                                            onClicked: controller.playRelated(related.index)
                                        }
                                    }
                                }
                            }
                        }
                        AppText { textStyle: "caption"; anchors.horizontalCenter: parent.horizontalCenter
                                  text: (controller.relatedIndex + 1) + " / " + controller.relatedSentences.count }
                    }
                    BackToStartButton { anchors.horizontalCenter: parent.horizontalCenter }
                }
            }
        }
    }

    component BackToStartButton: Button {
        id: back
        text: "返回复习首页"
        flat: true
        font: AppTextStyles.h4.font
        contentItem: Text { text: back.text; font: back.font; color: AppTheme.secondary; Accessible.ignored: true
                            horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
        background: Rectangle { radius: 20; color: back.hovered ? AppTheme.navHoverBackground : "transparent"
                                border.width: back.visualFocus ? 2 : 0; border.color: AppTheme.secondary }
        Accessible.name: text
        Accessible.onPressAction: clicked()   // Qt 6.4's own Press does not reach the click
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: controller.backToStart()
    }

    // The run is through: the completion view takes the card's place.
    Loader {
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        active: controller.mode !== 0 && controller.complete
        sourceComponent: CelebrationOverlay {
            title: controller.completionTitle
            xp: controller.completionXp
            stats: controller.completionStats
            onContinueRequested: controller.backToStart()
            onHomeRequested: controller.backToStart()
        }
    }
}
