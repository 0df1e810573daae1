#pragma once

#include <QQuickImageProvider>

namespace quorvel {

// "image://icon/<name>/<RRGGBB>": one of our monochrome SVG icons drawn in any colour, so
// the same file serves the normal, hovered and selected looks.
class IconImageProvider : public QQuickImageProvider {
public:
    IconImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

// Registers the embedded Nunito (400-700) and Fredoka (600, 700) faces the styles use; false when they are not bundled (the
// platform's fonts are used then, and Chinese text falls back to Noto Sans CJK SC).
bool loadApplicationFonts();

} // namespace quorvel
