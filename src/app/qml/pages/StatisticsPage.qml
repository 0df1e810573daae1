import QtQuick
import QtQuick.Controls
import Quorvel

// The statistics tab: the overview and, in three tabs, the review heatmap with the audio
// statistics, the memory-state bars and the seven-day forecast, filtered by a review group.
// Every figure comes from the controller, which reads StatsProvider afresh whenever it
// notifies (the filter, the range, the refresh button) and when the folders change.
Rectangle {
    id: page
    objectName: "statisticsPage"
    color: AppTheme.background
    property int currentTab: 0

    StatisticsPageController { id: controller }
    Component.onCompleted: controller.refresh()
    Connections { target: QuorvelApp.statsProvider; function onChanged() { controller.refresh() } }
    Connections { target: QuorvelApp.folderProvider; function onChanged() { controller.refresh() } }

    GroupSelectorSheet {
        id: groupSelector
        model: controller.groups
        selectedId: controller.selectedGroupId
        onChosen: groupId => { controller.selectGroup(groupId); groupSelector.close() }
    }

    Rectangle {
        id: appBar
        width: parent.width
        height: 56
        color: AppTheme.surface
        DesktopPageContent {
            anchors.fill: parent
            Item {
                anchors.fill: parent
                AppText { objectName: "statisticsTitle"; x: 16; anchors.verticalCenter: parent.verticalCenter; textStyle: "h2"; text: controller.title }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    AppIconButton { iconName: "folder"; toolTip: "分组筛选"; onClicked: groupSelector.open() }
                    AppIconButton { iconName: "refresh"; toolTip: "刷新"; onClicked: controller.reload() }
                }
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.border }
    }

    component Card: Rectangle {
        default property alias content: cardColumn.data
        width: parent ? parent.width : 0
        height: cardColumn.implicitHeight + 32
        radius: 16
        color: AppTheme.surface
        border.width: 1
        border.color: AppTheme.border
        Column { id: cardColumn; x: 16; y: 16; width: parent.width - 32; spacing: 12 }
    }

    component OverviewItem: Row {
        property string iconName
        property string label
        property string value
        property bool green: false
        spacing: 8
        Accessible.role: Accessible.StaticText
        Accessible.name: label + " " + value
        AppIcon { name: parent.iconName; size: 18; tint: parent.green ? "#58CC02" : "#AFAFAF"; anchors.verticalCenter: parent.verticalCenter }
        Column {
            AppText { textStyle: "bodySecondary"; text: parent.parent.label; Accessible.ignored: true }
            AppText { textStyle: "bodyLarge"; font.weight: Font.Bold; text: parent.parent.value
                      color: parent.parent.green ? "#58CC02" : AppTheme.textPrimary; Accessible.ignored: true }
        }
    }

    component TabButton: Rectangle {
        id: tab
        property string label
        property int index
        readonly property bool selected: page.currentTab === index
        width: (tabRow.width - 2 * tabRow.spacing) / 3
        height: 40
        radius: 20
        color: selected ? AppTheme.navSelectedBackground : (tabMouse.containsMouse ? AppTheme.navHoverBackground : "transparent")
        border.width: activeFocus ? 2 : 0
        border.color: AppTheme.secondary
        activeFocusOnTab: true
        Accessible.role: Accessible.PageTab
        Accessible.name: label
        Accessible.selectable: true
        Accessible.selected: selected
        Accessible.focusable: true
        Accessible.onPressAction: page.currentTab = index
        Keys.onReturnPressed: page.currentTab = index
        Keys.onEnterPressed: page.currentTab = index
        Keys.onSpacePressed: page.currentTab = index
        Keys.onRightPressed: page.currentTab = Math.min(2, page.currentTab + 1)
        Keys.onLeftPressed: page.currentTab = Math.max(0, page.currentTab - 1)
        AppText { anchors.centerIn: parent; textStyle: "h4"; text: tab.label; color: tab.selected ? AppTheme.primary : AppTheme.textSecondary
                  Accessible.ignored: true }
        MouseArea { id: tabMouse; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: page.currentTab = tab.index }
    }

    DesktopPageContent {
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Row {
            id: tabRow
            objectName: "statisticsTabs"
            x: 16
            y: 12
            width: parent.width - 32
            spacing: 8
            Accessible.role: Accessible.PageTabList
            Accessible.name: "统计视图"
            TabButton { label: "学习热图"; index: 0 }
            TabButton { label: "记忆分布"; index: 1 }
            TabButton { label: "复习预测"; index: 2 }
        }

        Flickable {
            id: scroller
            anchors.top: tabRow.bottom
            anchors.topMargin: 12
            anchors.bottom: parent.bottom
            width: parent.width
            contentHeight: body.height + 32
            clip: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            Column {
                id: body
                x: 16
                width: scroller.width - 32
                spacing: 16

                Card {
                    objectName: "overviewCard"
                    Item {
                        width: parent.width
                        height: 28
                        AppText { textStyle: "h3"; text: "今日概览"; anchors.verticalCenter: parent.verticalCenter }
                        StreakFlame { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; streak: controller.streak; size: 20 }
                    }
                    Grid {
                        width: parent.width
                        columns: 2
                        rowSpacing: 16
                        columnSpacing: 16
                        OverviewItem { width: (parent.width - 16) / 2; iconName: "schedule"; label: "复习进度"; value: controller.reviewProgress }
                        OverviewItem { width: (parent.width - 16) / 2; iconName: "book"; label: "单词总数"; value: controller.totalWords }
                        OverviewItem { width: (parent.width - 16) / 2; iconName: "music_note"; label: "句子总数"; value: controller.totalSentences }
                        OverviewItem { width: (parent.width - 16) / 2; iconName: "star_filled"; label: "单词掌握率"; value: controller.wordMastery; green: true }
                        OverviewItem { width: (parent.width - 16) / 2; iconName: "star_filled"; label: "句子掌握率"; value: controller.sentenceMastery; green: true }
                    }
                }

                Card {
                    objectName: "heatmapCard"
                    visible: page.currentTab === 0
                    Item {
                        width: parent.width
                        height: 36
                        AppText { textStyle: "h3"; text: "学习热图"; anchors.verticalCenter: parent.verticalCenter }
                        Button {
                            id: rangeButton
                            objectName: "rangeButton"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: controller.rangeText
                            flat: true
                            font: AppTextStyles.h4.font
                            contentItem: Text { text: rangeButton.text; font: rangeButton.font; color: AppTheme.secondary; Accessible.ignored: true
                                                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                            background: Rectangle { radius: 16; color: rangeButton.hovered ? AppTheme.navHoverBackground : "transparent"
                                                    border.width: rangeButton.visualFocus ? 2 : 0; border.color: AppTheme.secondary }
                            Accessible.name: text
                            Accessible.description: "切换热图范围"
                            Accessible.onPressAction: clicked()   // Qt 6.4's own Press does not reach the click
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()
                            onClicked: controller.toggleRange()
                        }
                    }
                    HeatmapWidget {
                        objectName: "heatmap"
                        width: parent.width
                        model: controller.heatmapCells
                        columns: controller.heatmapColumns
                        summary: controller.heatmapSummary
                    }
                }

                Card {
                    objectName: "audioCard"
                    visible: page.currentTab === 0
                    AppText { textStyle: "h3"; text: "音频统计" }
                    AppText { visible: controller.folders.count === 0; textStyle: "bodySecondary"; text: "暂无音频目录" }
                    Repeater {
                        model: controller.folders
                        Column {
                            id: folderRow
                            required property string folderId
                            required property string name
                            required property string subtitle
                            property bool expanded: false
                            property var files: []
                            // A delegate is parentless for a moment while the model resets.
                            width: parent ? parent.width : 0
                            spacing: 4
                            function toggle() {
                                expanded = !expanded
                                if (expanded) files = controller.fileRows(folderId)
                            }
                            Rectangle {
                                width: parent.width
                                height: 56
                                radius: 10
                                color: folderMouse.containsMouse ? AppTheme.navHoverBackground : "transparent"
                                border.width: activeFocus ? 2 : 0
                                border.color: AppTheme.secondary
                                activeFocusOnTab: true
                                Accessible.role: Accessible.Button
                                Accessible.name: folderRow.name
                                Accessible.description: folderRow.subtitle
                                Accessible.checkable: true
                                Accessible.checked: folderRow.expanded
                                Accessible.focusable: true
                                Accessible.onPressAction: folderRow.toggle()
                                Keys.onReturnPressed: folderRow.toggle()
                                Keys.onEnterPressed: folderRow.toggle()
                                Keys.onSpacePressed: folderRow.toggle()
                                Column {
                                    x: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    AppText { textStyle: "h4"; text: folderRow.name; Accessible.ignored: true }
                                    AppText { textStyle: "caption"; text: folderRow.subtitle }
                                }
                                AppIcon {
                                    anchors.right: parent.right
                                    anchors.rightMargin: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "chevron_right"
                                    rotation: folderRow.expanded ? 90 : 0
                                    tint: AppTheme.textSecondary
                                }
                                MouseArea { id: folderMouse; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: folderRow.toggle() }
                            }
                            Repeater {
                                model: folderRow.expanded ? folderRow.files : []
                                Column {
                                    required property var modelData
                                    x: 24
                                    width: folderRow.width - 24
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: modelData.name + " " + modelData.text
                                    AppText { textStyle: "bodyMedium"; text: parent.modelData.name; width: parent.width; elide: Text.ElideRight
                                              wrapMode: Text.NoWrap; Accessible.ignored: true }
                                    AppText { textStyle: "caption"; text: parent.modelData.text; Accessible.ignored: true }
                                }
                            }
                        }
                    }
                }

                Card {
                    objectName: "memoryCard"
                    visible: page.currentTab === 1
                    AppText { textStyle: "h3"; text: "记忆状态分布" }
                    MemoryChartWidget { width: parent.width; title: "单词"; model: controller.wordBars; summary: controller.wordSummary }
                    MemoryChartWidget { width: parent.width; title: "句子"; model: controller.sentenceBars; summary: controller.sentenceSummary }
                }

                Card {
                    objectName: "forecastCard"
                    visible: page.currentTab === 2
                    AppText { textStyle: "h3"; text: "未来7天复习预测" }
                    PredictionChartWidget { width: parent.width; model: controller.forecast; summary: controller.forecastSummary }
                }
            }
        }
    }
}
