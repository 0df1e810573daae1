import QtQuick
import QtQuick.Controls
import QtQuick.Window

// Shown instead of the main window when the application cannot start.
Window {
    id: root
    property string message: ""
    width: 420
    height: 180
    visible: true
    title: "Quorvel"
    color: "#FFFFFF"

    Column {
        anchors.centerIn: parent
        spacing: 20
        width: parent.width - 64

        Text {
            width: parent.width
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: root.message
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 16
            color: "#4B4B4B"
        }
        Button {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "好的"
            focus: true
            onClicked: Qt.quit()
            Accessible.onPressAction: Qt.quit()   // Qt 6.4's own Press does not reach the click
            Keys.onReturnPressed: Qt.quit()
            Keys.onEnterPressed: Qt.quit()
        }
    }
}
