import QtQuick
import Quorvel

// The transient message bar at the bottom of the window.
Rectangle {
    id: root
    property int defaultDuration: 4000
    function show(text, duration) {
        label.text = text
        timer.interval = duration > 0 ? duration : defaultDuration
        timer.restart()
        shown = true
    }
    function hide() { shown = false; timer.stop() }
    property bool shown: false

    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: shown ? 24 : -height
    width: Math.min(560, label.implicitWidth + 48)
    height: label.implicitHeight + 24
    radius: 12
    color: "#3C3C3C"
    opacity: shown ? 0.95 : 0
    Behavior on opacity { NumberAnimation { duration: 150 } }
    Behavior on anchors.bottomMargin { NumberAnimation { duration: 150 } }
    // The text is a static text of the tree while the bar shows (a hidden bar is
    // transparent, hence invisible to assistive technology too).
    AppText {
        id: label
        objectName: "messageText"
        Accessible.ignored: !root.shown
        anchors.centerIn: parent
        width: Math.min(implicitWidth, 512)
        textStyle: "bodySmall"
        color: "#FFFFFF"
        horizontalAlignment: Text.AlignHCenter
    }
    Timer { id: timer; onTriggered: root.shown = false }
}
