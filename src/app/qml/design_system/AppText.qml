import QtQuick
import Quorvel

// Text in one of the named styles: AppText { textStyle: "h2"; text: "..." }. Each font
// part is bound on its own so an instance can still override size or weight. Every
// such text informs (headings, counts, subtitles, messages), so it is in the
// accessibility tree as a static text; a control that shows its own label as an
// AppText ignores that copy and carries the label as its name.
Text {
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Accessible.focusable: false   // read, never focused
    property string textStyle: "bodyMedium"
    readonly property var styleSpec: AppTextStyles[textStyle] || AppTextStyles.bodyMedium
    font.family: styleSpec.family
    font.pixelSize: styleSpec.pixelSize
    font.weight: styleSpec.weight
    font.letterSpacing: styleSpec.letterSpacing
    color: styleSpec.color
    wrapMode: Text.Wrap
}
