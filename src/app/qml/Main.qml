import QtQuick
import Quorvel

// The application root: the themed window around the home screen, plus the dialog,
// message bar and file picker that controllers reach through the UI host. A plain Window
// (not the Controls ApplicationWindow) and dialogs made on first use keep the Controls
// and Dialogs modules out of the first frame.
Window {
    id: window
    width: 1180
    height: 760
    minimumWidth: 900
    minimumHeight: 600
    visible: true
    title: "Quorvel"
    color: AppTheme.background
    palette.highlight: AppTheme.primary
    palette.window: AppTheme.background
    palette.base: AppTheme.surface
    palette.text: AppTheme.textPrimary
    palette.windowText: AppTheme.textPrimary
    palette.buttonText: AppTheme.textPrimary

    HomePage {
        id: home
        anchors.fill: parent
        navigation: QuorvelApp.navigation
        ready: QuorvelApp.ready
        websiteUrl: QuorvelApp.config.websiteUrl
        supportEmail: QuorvelApp.config.supportEmail
        onLinkActivated: url => QuorvelApp.urlOpener.open(url)   // nothing happens when nothing can open it
    }

    // Made with the first message: nothing to build before the first frame.
    Loader {
        id: messageBar
        anchors.fill: parent
        z: 10
        active: false
        sourceComponent: MessageBar { objectName: "messageBar" }
        function show(text, durationMs) { active = true; item.show(text, durationMs) }
        function hide() { if (item) item.hide() }
    }

    // "Open with": files from outside (the command line, a later start) are imported into
    // a folder chosen on a sheet; the sheet and its name dialog are made on first use.
    OpenFilesController {
        id: openFiles
        onChooserRequested: {
            const sheet = window.openFilesSheet()
            if (sheet) { sheet.title = openFiles.prompt; sheet.entries = openFiles.entries; sheet.open() }
        }
        onFolderNameRequested: { const d = window.openFilesNameDialog(); if (d) d.ask("") }
    }
    Connections {
        target: QuorvelApp
        function onOpenFilesRequested() { openFiles.open(QuorvelApp.takeFilesToOpen()) }
    }
    property var openFilesSheetItem: null
    function openFilesSheet() {
        if (!openFilesSheetItem) {
            openFilesSheetItem = component("views/OptionsSheet.qml").createObject(window.contentItem, { objectName: "openFilesSheet" })
            if (!openFilesSheetItem) return null
            openFilesSheetItem.chosen.connect(index => openFiles.choose(index))
            // After chosen(): a choice has been taken by then, so only an unanswered sheet drops the files.
            openFilesSheetItem.closed.connect(() => Qt.callLater(openFiles.sheetClosed))
        }
        return openFilesSheetItem
    }
    property var openFilesNameDialogItem: null
    function openFilesNameDialog() {
        if (!openFilesNameDialogItem) {
            openFilesNameDialogItem = component("design_system/NameDialog.qml").createObject(window.contentItem,
                { title: "创建新目录", hint: "输入目录名称", confirmText: "创建" })
            if (!openFilesNameDialogItem) return null
            openFilesNameDialogItem.accepted.connect(text => openFiles.createFolderAndImport(text))
            openFilesNameDialogItem.closed.connect(() => Qt.callLater(openFiles.cancel))
        }
        return openFilesNameDialogItem
    }

    property var filePicker: null
    function component(url) {
        const c = Qt.createComponent(url)
        if (c.status === Component.Error) console.warn("[Main]", c.errorString())
        return c
    }

    readonly property var uiHost: QuorvelApp.uiHost
    Connections {
        target: window.uiHost
        function onConfirmRequested(id, title, message, confirmText, cancelText, destructive, extraText) {
            const dialog = window.component("design_system/ConfirmDialog.qml").createObject(window.contentItem)
            if (!dialog) { window.uiHost.confirmFinished(id, undefined); return }
            dialog.finished.connect(function(result) {
                window.uiHost.confirmFinished(id, result)
                dialog.destroy(500)
            })
            dialog.open2(title, message, confirmText, cancelText, destructive, extraText)
        }
        function onMessageRequested(text, durationMs) { messageBar.show(text, durationMs) }
        function onHideMessageRequested() { messageBar.hide() }
        function onPickFilesRequested(id, title, nameFilters, multiple) {
            if (!window.filePicker) {
                window.filePicker = window.component("FilePicker.qml").createObject(window)
                if (!window.filePicker) { window.uiHost.filesPicked(id, []); return }
                window.filePicker.picked.connect((requestId, paths) => window.uiHost.filesPicked(requestId, paths))
            }
            window.filePicker.ask(id, title, nameFilters, multiple)
        }
    }
}
