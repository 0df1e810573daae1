import QtQuick

// A soft drop shadow drawn as stacked translucent rounded rectangles behind its parent
// (no shader effects needed). Put it first inside the item that casts it.
Item {
    id: shadow
    property color color: "#000000"
    property real strength: 0.15   // opacity of the darkest layer
    property real offsetY: 4
    property real blur: 4
    property real radius: 0
    anchors.fill: parent
    z: -1
    Repeater {
        model: Math.max(1, Math.round(shadow.blur / 2))
        Rectangle {
            readonly property real spread: (index + 1) * 2
            x: -spread / 2
            y: shadow.offsetY - spread / 2
            width: shadow.width + spread
            height: shadow.height + spread
            radius: shadow.radius + spread / 2
            color: shadow.color
            opacity: shadow.strength / (index + 2)
        }
    }
}
