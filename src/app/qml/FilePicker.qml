import QtQuick
import QtQuick.Dialogs

// The platform's file picker, created the first time a screen asks for files (its module
// is not needed before then).
FileDialog {
    property int requestId: 0
    signal picked(int requestId, var paths)
    onAccepted: picked(requestId, (fileMode === FileDialog.OpenFiles ? selectedFiles : [selectedFile])
                       .map(u => decodeURIComponent(String(u).replace(/^file:\/\//, ""))))
    onRejected: picked(requestId, [])

    function ask(id, title, filters, multiple) {
        requestId = id
        this.title = title
        nameFilters = filters
        fileMode = multiple ? FileDialog.OpenFiles : FileDialog.OpenFile
        open()
    }
}
