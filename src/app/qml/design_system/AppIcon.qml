import QtQuick
import Quorvel

// One of our monochrome icons in any colour.
Image {
    property string name
    property color tint: AppTheme.textPrimary
    property int size: 24
    width: size
    height: size
    sourceSize.width: size * 2
    sourceSize.height: size * 2
    source: name ? AppTheme.icon(name, tint) : ""
    fillMode: Image.PreserveAspectFit
    smooth: true
}
