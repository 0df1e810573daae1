import QtQuick
import Quorvel

// A folder's file list. Until the list itself is built, the page names its folder and
// says plainly that it is not ready; back returns to the library.
PlaceholderPage {
    objectName: "fileListPage"
    required property string folderId
    title: {
        const storage = QuorvelApp.folderProvider   // re-read when the folders change
        return QuorvelApp.folderName(folderId)
    }
}
