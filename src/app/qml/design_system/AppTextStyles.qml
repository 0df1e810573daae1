pragma Singleton
import QtQuick

// Named text styles; screens pick one and override size or weight at most.
QtObject {
    // The font parts are plain values (AppText binds them one by one); `font` builds a
    // font value only when a control asks for one, keeping the Qt helper object out of
    // the first frame.
    function make(family, size, weight, color, spacing) {
        const letterSpacing = (spacing || 0) * size
        return { "family": family, "pixelSize": size, "weight": weight, "letterSpacing": letterSpacing,
                 "color": color,
                 get font() {
                     return Qt.font({ family: family, pixelSize: size, weight: weight, letterSpacing: letterSpacing })
                 } }
    }
    readonly property var h1: make(AppTheme.displayFamily, 24, 700, AppTheme.textPrimary)
    readonly property var h2: make(AppTheme.displayFamily, 20, 600, AppTheme.textPrimary)
    readonly property var h3: make(AppTheme.bodyFamily, 18, 600, AppTheme.textPrimary)
    readonly property var h4: make(AppTheme.bodyFamily, 16, 600, AppTheme.textPrimary)
    readonly property var bodyLarge: make(AppTheme.bodyFamily, 18, 400, AppTheme.textPrimary)
    readonly property var bodyMedium: make(AppTheme.bodyFamily, 16, 400, AppTheme.textPrimary)
    readonly property var bodySecondary: make(AppTheme.bodyFamily, 16, 400, AppTheme.textSecondary)
    readonly property var bodySmall: make(AppTheme.bodyFamily, 14, 400, AppTheme.textSecondary)
    readonly property var caption: make(AppTheme.bodyFamily, 12, 400, AppTheme.textSecondary)
    readonly property var captionMuted: make(AppTheme.bodyFamily, 12, 400, AppTheme.textMuted)
    readonly property var label: make(AppTheme.bodyFamily, 12, 600, AppTheme.textSecondary, 0.01)
    readonly property var overline: make(AppTheme.bodyFamily, 10, 600, AppTheme.textMuted, 0.015)
    readonly property var buttonMedium: make(AppTheme.bodyFamily, 16, 600, "#FFFFFF")
    readonly property var buttonSmall: make(AppTheme.bodyFamily, 14, 600, "#FFFFFF")
    readonly property var displayLarge: make(AppTheme.displayFamily, 48, 700, AppTheme.primary)
    readonly property var displayMedium: make(AppTheme.displayFamily, 36, 700, AppTheme.gold)
    readonly property var wordDisplay: make(AppTheme.displayFamily, 32, 700, AppTheme.textPrimary)
    readonly property var sentenceDisplay: make(AppTheme.bodyFamily, 22, 600, AppTheme.textPrimary)
}
