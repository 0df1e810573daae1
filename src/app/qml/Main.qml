import QtQuick
import QtQuick.Window

Window {
    id: root
    width: 1100
    height: 720
    minimumWidth: 800
    minimumHeight: 560
    visible: true
    title: "Quorvel"
    color: "#F7F9FC"
}
