import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Window
import Quorvel

// The application root: the themed window around the home screen, plus the dialog,
// message bar and file picker that controllers reach through the UI host.
ApplicationWindow {
    id: window
    width: 1180
    height: 760
    minimumWidth: 900
    minimumHeight: 600
    visible: true
    title: "Quorvel"
    color: AppTheme.background
    font.family: AppTheme.bodyFamily
    palette.highlight: AppTheme.primary
    palette.window: AppTheme.background
    palette.base: AppTheme.surface
    palette.text: AppTheme.textPrimary
    palette.windowText: AppTheme.textPrimary
    palette.buttonText: AppTheme.textPrimary

    HomePage {
        id: home
        anchors.fill: parent
        navigation: appNavigation
        websiteUrl: appConfig.websiteUrl
        supportEmail: appConfig.supportEmail
    }

    MessageBar { id: messageBar; objectName: "messageBar"; z: 10 }

    Component { id: dialogComponent; ConfirmDialog {} }

    FileDialog {
        id: fileDialog
        property int requestId: 0
        onAccepted: uiHost.filesPicked(requestId, (fileMode === FileDialog.OpenFiles ? selectedFiles : [selectedFile])
                                       .map(u => decodeURIComponent(String(u).replace(/^file:\/\//, ""))))
        onRejected: uiHost.filesPicked(requestId, [])
    }

    Connections {
        target: uiHost
        function onConfirmRequested(id, title, message, confirmText, cancelText, destructive) {
            const dialog = dialogComponent.createObject(window)
            dialog.finished.connect(function(result) {
                uiHost.confirmFinished(id, result)
                dialog.destroy(500)
            })
            dialog.open2(title, message, confirmText, cancelText, destructive)
        }
        function onMessageRequested(text, durationMs) { messageBar.show(text, durationMs) }
        function onHideMessageRequested() { messageBar.hide() }
        function onPickFilesRequested(id, title, nameFilters, multiple) {
            fileDialog.requestId = id
            fileDialog.title = title
            fileDialog.nameFilters = nameFilters
            fileDialog.fileMode = multiple ? FileDialog.OpenFiles : FileDialog.OpenFile
            fileDialog.open()
        }
    }
}
