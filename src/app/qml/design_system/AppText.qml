import QtQuick
import Quorvel

// Text in one of the named styles: AppText { textStyle: "h2"; text: "..." }. Each font
// part is bound on its own so an instance can still override size or weight.
Text {
    property string textStyle: "bodyMedium"
    readonly property var styleSpec: AppTextStyles[textStyle] || AppTextStyles.bodyMedium
    font.family: styleSpec.family
    font.pixelSize: styleSpec.pixelSize
    font.weight: styleSpec.weight
    font.letterSpacing: styleSpec.letterSpacing
    color: styleSpec.color
    wrapMode: Text.Wrap
}
