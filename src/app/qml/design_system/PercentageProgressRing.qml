import QtQuick
import Quorvel

// Ring plus "NN%": the label shows the fraction as given (cut, not rounded); the ring
// never draws more than a full circle.
ProgressRing {
    id: ring
    readonly property string label: Math.floor(fraction * 100) + "%"
    Accessible.name: label
    AppText {
        objectName: "percentText"
        Accessible.ignored: true   // the ring carries it as its name
        textStyle: "bodyMedium"
        font.pixelSize: 24
        font.weight: Font.Bold
        color: AppTheme.textPrimary
        text: ring.label
    }
}
