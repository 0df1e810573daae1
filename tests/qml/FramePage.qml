import QtQuick

Rectangle {
    property string title
    color: "white"
    Text { anchors.centerIn: parent; text: parent.title }
}
