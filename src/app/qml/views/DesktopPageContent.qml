import QtQuick

// Limits a screen's body to `maxWidth`, centred when the space is wider.
Item {
    id: root
    default property alias content: holder.data
    property real maxWidth: 700
    Item {
        id: holder
        objectName: "contentHolder"
        width: Math.min(root.width, root.maxWidth)
        height: root.height
        x: (root.width - width) / 2
    }
}
