import QtQuick
import QtQuick.Controls
import Quorvel

// The settings tab: account, shortcuts, the two playback settings (saved at once) and
// the About dialog.
Rectangle {
    id: page
    objectName: "settingsPage"
    color: AppTheme.background

    SettingsPageController { id: controller }
    Component.onCompleted: controller.refresh()
    // Back from the login or the device list: the account block reads the new state.
    onVisibleChanged: if (visible) controller.refresh()

    component SectionHeader: AppText { textStyle: "overline"; topPadding: 16; bottomPadding: 4 }
    component RowCard: AppCard {
        id: card
        property string title
        property string subtitle
        property string iconName
        property color tint: AppTheme.textPrimary
        property bool chevron: true
        width: parent.width
        height: subtitle ? 68 : 56
        accessibleName: title
        Accessible.description: subtitle
        Row {
            width: parent.width
            height: parent.height
            spacing: 12
            AppIcon { anchors.verticalCenter: parent.verticalCenter; name: card.iconName; tint: card.tint; size: 22 }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 22 - 24 - 24
                spacing: 2
                AppText { textStyle: "h4"; text: card.title; color: card.tint }
                AppText { visible: card.subtitle !== ""; textStyle: "caption"; text: card.subtitle }
            }
            AppIcon { visible: card.chevron; anchors.verticalCenter: parent.verticalCenter; name: "chevron_right"; tint: AppTheme.textSecondary }
        }
    }

    AboutDialog { id: about; version: controller.version }

    DesktopPageContent {
        anchors.fill: parent
        Flickable {
            anchors.fill: parent
            contentHeight: column.height + 48
            Column {
                id: column
                x: 16
                width: parent.width - 32
                spacing: 8
                AppText { textStyle: "h1"; text: "设置"; topPadding: 16 }

                SectionHeader { text: "账户" }
                RowCard {
                    objectName: "accountCard"
                    visible: !controller.signedIn
                    title: "未登录"
                    subtitle: "登录以同步数据"
                    iconName: "person"
                    tint: AppTheme.textSecondary
                    chevron: false
                    onTap: null
                }
                AppPrimaryButton {
                    visible: !controller.signedIn
                    text: "登录"
                    iconName: "login"
                    onPressedAction: () => QuorvelApp.navigation.pushSubPage("qrc:/Quorvel/qml/pages/LoginPage.qml", {})
                }
                RowCard {
                    objectName: "signedInCard"
                    visible: controller.signedIn
                    title: controller.accountTitle
                    subtitle: controller.registeredText
                    iconName: "person"
                    tint: AppTheme.primary
                    onTap: () => controller.showAccount()
                }
                RowCard {
                    visible: controller.signedIn
                    title: "设备管理"
                    iconName: "devices"
                    onTap: () => QuorvelApp.navigation.pushSubPage("qrc:/Quorvel/qml/pages/DeviceManagementPage.qml", {})
                }
                RowCard {
                    visible: controller.signedIn
                    title: "退出登录"
                    iconName: "logout"
                    tint: AppTheme.error
                    chevron: false
                    onTap: () => controller.logout()
                }

                SectionHeader { visible: controller.signedIn; text: "快捷操作" }
                RowCard { visible: controller.signedIn; title: "学习统计"; iconName: "chart"; onTap: () => QuorvelApp.navigation.switchToTab(2) }
                RowCard { visible: controller.signedIn; title: "数据同步"; iconName: "cloud_outlined"; onTap: () => QuorvelApp.navigation.switchToTab(3) }

                SectionHeader { text: "播放设置" }
                AppCard {
                    width: parent.width
                    height: settingsColumn.height + 32
                    Column {
                        id: settingsColumn
                        width: parent.width
                        spacing: 12
                        Row {
                            width: parent.width
                            AppText { id: sliderLabel; anchors.verticalCenter: parent.verticalCenter; textStyle: "bodyMedium"; text: "句子最短时长"; width: 120 }
                            Slider {
                                id: durationSlider
                                objectName: "minDurationSlider"
                                width: parent.width - 120 - 60
                                from: 1; to: 10; stepSize: 1; snapMode: Slider.SnapAlways
                                value: controller.minSentenceDuration
                                onMoved: controller.minSentenceDuration = Math.round(value)
                                Accessible.name: "句子最短时长"
                                Accessible.onIncreaseAction: controller.minSentenceDuration = controller.minSentenceDuration + 1
                                Accessible.onDecreaseAction: controller.minSentenceDuration = controller.minSentenceDuration - 1
                            }
                            AppText { objectName: "minDurationText"; anchors.verticalCenter: parent.verticalCenter; textStyle: "bodyMedium"
                                      text: controller.minSentenceDuration + " 秒"; width: 60; horizontalAlignment: Text.AlignRight }
                        }
                        Rectangle { width: parent.width; height: 1; color: AppTheme.border }
                        Row {
                            width: parent.width
                            Column {
                                width: parent.width - skipSwitch.width
                                AppText { textStyle: "bodyMedium"; text: "跳过非会话内容" }
                                AppText { textStyle: "caption"; text: "自动跳过背景音乐和静音片段" }
                            }
                            Switch {
                                id: skipSwitch
                                objectName: "skipNonSpeech"
                                anchors.verticalCenter: parent.verticalCenter
                                checked: controller.skipNonSpeech
                                onToggled: controller.skipNonSpeech = checked
                                Accessible.name: "跳过非会话内容"
                                Accessible.onToggleAction: controller.skipNonSpeech = !controller.skipNonSpeech
                                Accessible.onPressAction: controller.skipNonSpeech = !controller.skipNonSpeech
                            }
                        }
                    }
                }

                SectionHeader { text: "关于" }
                RowCard {
                    objectName: "aboutCard"
                    title: "关于"
                    subtitle: "版本 " + controller.version
                    iconName: "info"
                    onTap: () => about.open()
                }
            }
        }
    }
}
