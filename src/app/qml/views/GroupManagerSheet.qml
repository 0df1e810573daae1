import QtQuick
import QtQuick.Controls
import Quorvel

// "分组管理": every group with its counts; choosing one makes it the current review group.
// "新建分组" asks for a name (blanks only are refused) and adds a group that does not
// become current.
GroupSheet {
    id: root
    property var model: null      // the groups' rows (groupId, name, subtitle, isDefault, marked)
    signal chosen(string groupId)
    signal createRequested(string name)
    title: "分组管理"

    Repeater {
        model: root.model
        GroupSheetRow {
            required property string groupId
            required property bool isDefault
            required name
            required subtitle
            required marked
            iconName: isDefault ? "folder_filled" : "folder"
            onChosen: { root.close(); root.chosen(groupId) }
        }
    }
    Rectangle { width: parent ? parent.width : 0; height: 1; color: AppTheme.border }
    GroupSheetRow {
        objectName: "newGroupRow"
        iconName: "add"
        name: "新建分组"
        Accessible.role: Accessible.Button
        Accessible.checkable: false
        onChosen: nameDialog.ask("")
    }
    NameDialog {
        id: nameDialog
        title: "新建分组"
        hint: "分组名称"
        confirmText: "创建"
        acceptable: text => text.trim().length > 0
        onAccepted: text => { root.createRequested(text); nameDialog.text = "" }
        onClosed: nameDialog.text = ""
    }
}
