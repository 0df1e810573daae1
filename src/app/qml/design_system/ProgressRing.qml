import QtQuick
import QtQuick.Shapes
import Quorvel

// A grey track and a green arc that grows to the fraction when first shown.
Item {
    id: root
    property real fraction: 0
    property real diameter: 120
    property real strokeWidth: 12
    // Children are the centre label, laid over the middle of the ring.
    default property alias centerItem: center.data
    readonly property real limited: Math.max(0, Math.min(1, fraction))
    property real shown: 0
    implicitWidth: diameter
    implicitHeight: diameter
    // A progress bar to assistive technology, named by its share (the centre label may
    // say something else, and speaks for itself).
    Accessible.role: Accessible.ProgressBar
    Accessible.name: Math.floor(limited * 100) + "%"
    Component.onCompleted: shown = limited
    onLimitedChanged: shown = limited
    Behavior on shown { NumberAnimation { duration: 800; easing.type: Easing.OutCubic } }

    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: AppTheme.border
            strokeWidth: root.strokeWidth
            fillColor: "transparent"
            PathAngleArc {
                centerX: root.width / 2; centerY: root.height / 2
                radiusX: (root.diameter - root.strokeWidth) / 2; radiusY: radiusX
                startAngle: 0; sweepAngle: 360
            }
        }
        ShapePath {
            strokeColor: AppTheme.primary
            strokeWidth: root.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: root.width / 2; centerY: root.height / 2
                radiusX: (root.diameter - root.strokeWidth) / 2; radiusY: radiusX
                startAngle: -90; sweepAngle: 360 * root.shown
            }
        }
    }
    Item { id: center; anchors.centerIn: parent; width: childrenRect.width; height: childrenRect.height }
}
