import QtQuick
import QtQuick.Layouts
import Quorvel

Rectangle {
    id: root
    property int currentXp: 0
    property int goalXp: 50
    property int streakDays: 0
    property int dueWords: 0
    property int dueSentences: 0
    property int pendingFiles: 0
    radius: 12
    color: AppTheme.surface
    border.width: 1
    border.color: AppTheme.border
    implicitHeight: layout.implicitHeight + 32
    implicitWidth: 560

    // A status item reads as one text: "待复习 12 词 / 3 句".
    component StatusItem: Row {
        property string iconName
        property string heading
        property string value
        property bool active: false
        spacing: 6
        Accessible.role: Accessible.StaticText
        Accessible.name: heading + " " + value
        AppIcon { name: parent.iconName; size: 14; tint: parent.active ? AppTheme.primary : AppTheme.textMuted
                  anchors.verticalCenter: parent.verticalCenter }
        Column {
            AppText { textStyle: "overline"; color: AppTheme.textSecondary; text: heading; Accessible.ignored: true }
            AppText { textStyle: "caption"; text: value; Accessible.ignored: true
                      color: active ? AppTheme.textPrimary : AppTheme.textMuted
                      font.weight: active ? Font.Medium : Font.Normal }
        }
    }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 16
        spacing: 20
        PercentageProgressRing {
            objectName: "goalRing"
            fraction: root.goalXp > 0 ? Math.max(0, Math.min(1, root.currentXp / root.goalXp)) : 0
        }
        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true
            AppText { textStyle: "h2"; text: "今日目标" }
            Row {
                spacing: 4
                AppIcon { name: "bolt"; tint: AppTheme.gold; size: 16 }
                AppText { textStyle: "bodySmall"; text: root.currentXp + " / " + root.goalXp + " XP" }
            }
            Row {
                spacing: 4
                AppIcon { name: "flame"; tint: "#FF9600"; size: 16 }
                AppText { textStyle: "bodySmall"; text: "连续 " + root.streakDays + " 天" }
            }
            Row {
                spacing: 20
                StatusItem { iconName: "schedule"; heading: "待复习"
                             value: root.dueWords + " 词 / " + root.dueSentences + " 句"
                             active: root.dueWords > 0 || root.dueSentences > 0 }
                StatusItem { iconName: "sync"; heading: "待同步"; value: root.pendingFiles + " 个文件"
                             active: root.pendingFiles > 0 }
            }
        }
    }
}
