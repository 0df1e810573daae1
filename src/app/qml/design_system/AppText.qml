import QtQuick
import Quorvel

// Text in one of the named styles: AppText { textStyle: "h2"; text: "..." }. Each font
// part is bound on its own so an instance can still override size or weight.
Text {
    property string textStyle: "bodyMedium"
    readonly property var styleSpec: AppTextStyles[textStyle] || AppTextStyles.bodyMedium
    font.family: styleSpec.font.family
    font.pixelSize: styleSpec.font.pixelSize
    font.weight: styleSpec.font.weight
    font.letterSpacing: styleSpec.font.letterSpacing
    color: styleSpec.color
    wrapMode: Text.Wrap
}
