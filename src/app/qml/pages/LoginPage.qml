import QtQuick
import QtQuick.Controls
import Quorvel

// Sign in with an e-mail address and the code mailed to it. A successful sign-in closes
// the page; the screen below it reads the new state when it shows again.
Rectangle {
    id: page
    objectName: "loginPage"
    color: AppTheme.background

    LoginPageController {
        id: controller
        onLoggedIn: QuorvelApp.navigation.back()
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.height + 64
        Column {
            id: column
            y: 48
            width: Math.min(400, page.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            Rectangle {
                width: 80; height: 80; radius: 40; clip: true
                anchors.horizontalCenter: parent.horizontalCenter
                color: "transparent"
                Image { anchors.fill: parent; source: "qrc:/images/app_icon.png"; sourceSize.width: 160; sourceSize.height: 160 }
            }
            AppText { textStyle: "h1"; text: "Quorvel"; anchors.horizontalCenter: parent.horizontalCenter }
            AppText { textStyle: "bodySecondary"; text: "登录后即可同步学习数据"; anchors.horizontalCenter: parent.horizontalCenter }
            AppTextField {
                id: emailField
                objectName: "emailField"
                width: parent.width
                label: "邮箱地址"
                hint: "请输入您的邮箱"
                inputMethodHints: Qt.ImhEmailCharactersOnly
                enabled: !controller.isLoading
                onTextChanged: controller.email = text
                onAccepted: codeField.field.forceActiveFocus()
                Component.onCompleted: field.forceActiveFocus()
            }
            Row {
                width: parent.width
                spacing: 8
                AppTextField {
                    id: codeField
                    objectName: "codeField"
                    width: parent.width - sendButton.width - 8
                    label: "验证码"
                    hint: "请输入 6 位验证码"
                    maximumLength: 6
                    inputMethodHints: Qt.ImhDigitsOnly
                    enabled: !controller.isLoading
                    onTextChanged: controller.code = text
                    onAccepted: controller.login()
                }
                // The send button: "发送验证码", or the seconds left before the next send.
                Item {
                    id: sendButton
                    objectName: "sendCode"
                    width: 120; height: 56
                    anchors.bottom: parent.bottom
                    activeFocusOnTab: controller.canSend
                    Accessible.role: Accessible.Button
                    Accessible.name: controller.isSendingCode ? "正在发送验证码" : controller.sendButtonText
                    Accessible.description: controller.canSend ? "" : "不可用"
                    Accessible.onPressAction: controller.sendCode()
                    Keys.onReturnPressed: controller.sendCode()
                    Keys.onSpacePressed: controller.sendCode()
                    Rectangle {
                        anchors.fill: parent
                        anchors.topMargin: 8
                        radius: 10
                        color: sendMouse.containsMouse && controller.canSend ? "#F4FFE8" : AppTheme.surface
                        border.width: sendButton.activeFocus ? 2 : 1
                        border.color: sendButton.activeFocus ? AppTheme.secondary : (controller.canSend ? AppTheme.primary : AppTheme.border)
                        Spinner { anchors.centerIn: parent; visible: controller.isSendingCode; color: AppTheme.primary; running: visible }
                        AppText {
                            anchors.centerIn: parent
                            visible: !controller.isSendingCode
                            textStyle: "label"
                            text: controller.sendButtonText
                            color: controller.canSend ? AppTheme.primary : AppTheme.textMuted
                            Accessible.ignored: true
                        }
                    }
                    MouseArea { id: sendMouse; anchors.fill: parent; hoverEnabled: true; onClicked: controller.sendCode() }
                }
            }
            Rectangle {
                objectName: "loginError"
                visible: controller.errorText !== ""
                width: parent.width
                height: errorRow.height + 24
                radius: 10
                color: "#FFEDED"
                Row {
                    id: errorRow
                    x: 12; y: 12
                    spacing: 8
                    AppIcon { name: "error"; tint: AppTheme.error; size: 20 }
                    AppText { textStyle: "bodySmall"; color: AppTheme.error; text: controller.errorText; width: errorRow.parent.width - 52 }
                }
            }
            AppPrimaryButton {
                objectName: "loginButton"
                width: parent.width
                text: "登录"
                loading: controller.isLoading
                onPressedAction: () => controller.login()
            }
        }
    }
}
