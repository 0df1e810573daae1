pragma Singleton
import QtQuick

// The one light theme: colours that carry meaning across every screen.
QtObject {
    readonly property color primary: "#58CC02"
    readonly property color primaryHover: "#4CAD01"
    readonly property color secondary: "#1CB0F6"
    readonly property color tertiary: "#5856D6"
    readonly property color error: "#FF4B4B"
    readonly property color warning: "#FF9600"
    readonly property color gold: "#FFC800"
    readonly property color textPrimary: "#3C3C3C"
    readonly property color textSecondary: "#777777"
    readonly property color textMuted: "#AFAFAF"
    readonly property color border: "#E5E5E5"
    readonly property color background: "#F7F7F7"
    readonly property color surface: "#FFFFFF"
    readonly property color navSelectedBackground: "#EEFFCE"
    readonly property color navHoverBackground: "#F0F0F0"
    readonly property string displayFamily: "Fredoka"
    readonly property string bodyFamily: "Nunito"
    // Qt.PointingHandCursor as a plain number: the frame's first screen binds it without
    // looking up the Qt namespace, whose enum tables take milliseconds to build.
    readonly property int pointingHandCursor: 13

    // "image://icon/<name>/<RRGGBB>" for AppIcon and Image sources.
    function icon(name, tint) {
        return "image://icon/" + name + "/" + String(tint).replace("#", "").slice(-6)
    }
}
