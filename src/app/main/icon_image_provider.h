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

// Registers the embedded Nunito (400-700) and Fredoka (600, 700) faces the styles use on a
// worker thread, which then also resolves the fonts of the first screen (font
// configuration, Chinese fallback) while the UI thread builds it. The application font is
// set at once; call waitForFaces() before any text is laid out, so that no text resolves
// a family before it is registered. Without bundled faces the platform's fonts are used
// and Chinese text falls back to Noto Sans CJK SC.
class FontWarmUp {
public:
    FontWarmUp();
    ~FontWarmUp();   // joins the worker
    bool bundled() const { return m_bundled; }
    void waitForFaces();

private:
    struct Thread;
    Thread *m_thread;
    bool m_bundled;
};

} // namespace quorvel
