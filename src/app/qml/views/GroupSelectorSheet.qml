import QtQuick
import QtQuick.Controls
import Quorvel

// "分组筛选": "全部" and every group; reports the chosen id ("" for all groups). The caller
// decides what the choice means and closes the sheet.
GroupSheet {
    id: root
    property var model: null       // the groups' rows; `marked` is the selected group
    property string selectedId: ""
    signal chosen(string groupId)
    title: "分组筛选"

    GroupSheetRow {
        objectName: "allGroupsRow"
        iconName: "select_all"
        name: "全部"
        marked: root.selectedId === ""
        onChosen: root.chosen("")
    }
    Repeater {
        model: root.model
        GroupSheetRow {
            required property string groupId
            required property bool isDefault
            required name
            required subtitle
            required marked
            iconName: isDefault ? "folder_filled" : "folder"
            onChosen: root.chosen(groupId)
        }
    }
}
