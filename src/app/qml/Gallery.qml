import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Every control of the visual kit in each of its states, for visual review and the
// gallery's road test (quorvel --gallery). The request buttons go through the UI host as
// screens do; the answers show as text.
ApplicationWindow {
    id: window
    width: 1180
    height: 900
    visible: true
    title: "Quorvel 控件一览"
    color: AppTheme.background

    component Section: ColumnLayout {
        property string title
        default property alias body: holder.data
        spacing: 8
        AppText { textStyle: "h3"; text: title }
        // Quorvel's own Flow (a long-running job) hides the positioner of that name.
        Flow { id: holder; spacing: 16; Layout.fillWidth: true }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        // Tab may land below the fold: bring the focused control into view.
        Connections {
            target: window
            function onActiveFocusItemChanged() {
                const item = window.activeFocusItem
                const flick = scroller.contentItem
                if (!item || !flick || !flick.contentItem || !flick.contentItem.contains) return
                const p = item.mapToItem(flick.contentItem, 0, 0)
                if (p.y < flick.contentY) flick.contentY = Math.max(0, p.y - 24)
                else if (p.y + item.height > flick.contentY + flick.height)
                    flick.contentY = Math.min(flick.contentHeight - flick.height, p.y + item.height - flick.height + 24)
            }
        }
        ColumnLayout {
            x: 24
            width: window.width - 48
            spacing: 24
            Item { Layout.preferredHeight: 8 }
            Section {
                title: "文字样式"
                Column {
                    spacing: 4
                    Repeater {
                        model: ["h1", "h2", "h3", "h4", "bodyLarge", "bodyMedium", "bodySecondary", "bodySmall",
                                "caption", "captionMuted", "label", "overline", "displayLarge", "displayMedium",
                                "wordDisplay", "sentenceDisplay"]
                        AppText { textStyle: modelData; text: modelData + "  Listening 精听练习 123" }
                    }
                }
            }
            Section {
                title: "主按钮"
                AppPrimaryButton { width: 200; text: "开始复习"; onPressedAction: function() { window.tapped(text) } }
                AppPrimaryButton { width: 200; text: "导入音频"; iconName: "library_filled"
                                   onPressedAction: function() { window.tapped(text) } }
                AppPrimaryButton { width: 200; text: "不可用" }
                AppPrimaryButton { width: 200; text: "加载中"; loading: true; onPressedAction: function() { window.tapped(text) } }
            }
            Section {
                title: "卡片"
                AppCard { width: 240; height: 100; AppText { text: "静态卡片（无点击）" } }
                AppCard { width: 240; height: 100; onTap: function() { window.tapped("可点击卡片") }
                          AppText { text: "可点击卡片" } }
                AppCard { width: 240; height: 100; selected: true; onTap: function() { window.tapped("已选中卡片") }
                          AppText { text: "已选中卡片" } }
            }
            Section {
                title: "连续学习与经验值"
                Repeater { model: [0, 3, 4, 7, 14]; StreakFlame { streak: modelData; size: 24 } }
                XpDisplay { xp: 120 }
            }
            Section {
                title: "进度环"
                ProgressRing { fraction: 0.35; AppText { textStyle: "h2"; text: "35" } }
                PercentageProgressRing { fraction: 0.999 }
                PercentageProgressRing { fraction: Math.min(1, 1.2) }
            }
            Section {
                title: "今日目标"
                DailyGoalCard { width: 560; currentXp: 30; goalXp: 50; streakDays: 5; dueWords: 12; dueSentences: 3; pendingFiles: 0 }
            }
            Section {
                title: "对话框与提示"
                AppPrimaryButton { width: 200; text: "确认对话框"; onPressedAction: function() { confirm.open2("删除文件夹", "确定要删除“精听”吗？", "删除", "取消", true) } }
                AppPrimaryButton { width: 200; text: "提示对话框"; onPressedAction: function() { confirm.open2("提示", "同步完成。", "知道了", "", false) } }
                AppPrimaryButton { width: 200; text: "消息条"; onPressedAction: function() { bar.show("成功导入 12 条句子", 4000) } }
                AppText { objectName: "dialogResult"; text: window.dialogResult; width: 240 }
            }
            Section {
                title: "文件选择"
                AppPrimaryButton { width: 200; text: "选择音频文件"
                                   onPressedAction: typeof galleryRequests !== "undefined"
                                                    ? function() { galleryRequests.pickAudioFiles() } : null }
                AppText { objectName: "pickedFiles"; width: 560
                          text: typeof galleryRequests !== "undefined" ? galleryRequests.pickedText : "" }
            }
            Section {
                title: "完成页"
                CelebrationOverlay { width: 520; height: 560; title: "复习完成！"; xp: 40
                                     stats: [["复习句子", 12], ["复习单词", 8], ["正确率", "92%"]]
                                     onContinueRequested: window.tapped("继续复习")
                                     onHomeRequested: window.tapped("返回首页") }
            }
            Item { Layout.preferredHeight: 24 }
        }
    }
    // What the last press did, as text a road test (or a reviewer) can read.
    property string dialogResult: "对话框结果：无"
    property string lastTapped: ""
    function tapped(name) { lastTapped = name; bar.show("已点击：" + name, 2000) }

    ConfirmDialog {
        id: confirm
        onFinished: result => window.dialogResult = "对话框结果：" + (result === true ? "确认" : result === false ? "取消" : "关闭")
    }
    MessageBar { id: bar; z: 10 }

    // The file dialog the UI host asks for, as the application root shows it.
    property var filePicker: null
    Connections {
        target: typeof uiHost !== "undefined" ? uiHost : null
        function onPickFilesRequested(id, title, nameFilters, multiple) {
            if (!window.filePicker) {
                const c = Qt.createComponent("FilePicker.qml")
                window.filePicker = c.createObject(window)
                if (!window.filePicker) { console.warn("[Gallery]", c.errorString()); uiHost.filesPicked(id, []); return }
                window.filePicker.picked.connect((requestId, paths) => uiHost.filesPicked(requestId, paths))
            }
            window.filePicker.ask(id, title, nameFilters, multiple)
        }
    }
}
