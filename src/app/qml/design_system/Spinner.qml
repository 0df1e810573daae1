import QtQuick
import QtQuick.Shapes

// A small circular progress indicator (an arc turning without end).
Item {
    id: root
    property color color: "#FFFFFF"
    property real strokeWidth: 2.5
    property bool running: true
    implicitWidth: 24
    implicitHeight: 24
    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        RotationAnimation on rotation { from: 0; to: 360; duration: 900; loops: Animation.Infinite; running: root.running && root.visible }
        ShapePath {
            strokeColor: root.color
            strokeWidth: root.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: root.width / 2; centerY: root.height / 2
                radiusX: (root.width - root.strokeWidth) / 2; radiusY: radiusX
                startAngle: 0; sweepAngle: 270
            }
        }
    }
}
