/*
 * Serves QML image requests for ids of the form "name/RRGGBB" by loading the bundled SVG,
 * recolouring its black and drawing it at the requested size. It also loads the bundled fonts off
 * the UI thread. FontWarmUp's constructor sets the application font at once when any face file
 * exists, then starts a worker. The worker registers every face and fulfils a promise that
 * waitForFaces() blocks on, then lays out sample text to warm font resolution. The destructor
 * joins the worker.
 */
#include "main/icon_image_provider.h"

#include <QDebug>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextLayout>

#include <future>
#include <thread>
#include <QPainter>
#include <QSvgRenderer>

namespace quorvel {

IconImageProvider::IconImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage IconImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
    const QString name = id.section(QLatin1Char('/'), 0, 0);
    const QString color = id.section(QLatin1Char('/'), 1, 1);
    // Without a usable requested size the icon is drawn at 24x24, and that size is reported back
    // through size.
    const QSize out = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(24, 24);
    if (size) *size = out;
    QImage image(out, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QFile file(QStringLiteral(":/Quorvel/qml/icons/") + name + QStringLiteral(".svg"));
    // An unknown icon name yields a fully transparent image of the reported size, not a null
    // image.
    if (!file.open(QIODevice::ReadOnly)) return image;
    QByteArray svg = file.readAll();
    // The colour comes without '#' and replaces every byte sequence "#000": the id "home/ff8800"
    // turns "#000" into "#ff8800". An empty colour leaves the file's own colours.
    if (!color.isEmpty()) svg.replace("#000", "#" + color.toLatin1());
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    // Renders into the whole image, so the SVG is scaled to the output size.
    renderer.render(&painter);
    return image;
}

namespace {
// Only the weights the text styles and screens use: each registration parses a whole file.
const char *const kFaces[] = {
    "Nunito_400Regular", "Nunito_500Medium", "Nunito_600SemiBold", "Nunito_700Bold",
    "Fredoka_600SemiBold", "Fredoka_700Bold",
};
QString facePath(const char *face) { return QStringLiteral(":/fonts/%1.ttf").arg(QLatin1String(face)); }

// Every text and control without a family of its own reads in the body face.
void setBodyFont() {
    QFont body = QGuiApplication::font();
    body.setFamilies({QStringLiteral("Nunito"), QStringLiteral("Noto Sans CJK SC")});
    QGuiApplication::setFont(body);
}

void registerFaces() {
    // Face files that are absent are skipped silently; only a present file that fails to register
    // is reported.
    for (const char *face : kFaces)
        if (const QString path = facePath(face); QFile::exists(path) && QFontDatabase::addApplicationFont(path) < 0)
            qWarning().noquote() << "[Startup] cannot register font" << path;
}
} // namespace

struct FontWarmUp::Thread {
    std::promise<void> registered;
    // Taken once at construction, because a promise hands out its future only once.
    std::future<void> faces = registered.get_future();
    std::thread worker;
};

// Bundled counts as true if at least one face file exists.
FontWarmUp::FontWarmUp() : m_thread(new Thread), m_bundled(false) {
    for (const char *face : kFaces) m_bundled |= QFile::exists(facePath(face));
    if (m_bundled) setBodyFont();
    // The lambda keeps the raw Thread pointer, which stays valid because the destructor joins
    // before deleting it.
    m_thread->worker = std::thread([t = m_thread] {
        registerFaces();
        // Fulfilled right after registration, so waitForFaces() does not also wait for the layout
        // warm-up below.
        t->registered.set_value();
        // Lays out what the side bar shows: loads the font configuration and finds the
        // Chinese fallback, both shared with the UI thread afterwards.
        for (const char *family : {"Nunito", "Fredoka"}) {
            QFont font{QString::fromLatin1(family)};
            font.setPixelSize(16);
            QTextLayout layout(QStringLiteral("资料库 复习 统计 同步 设置 Library"), font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
        }
    });
}

void FontWarmUp::waitForFaces() {
    // The first call blocks until the faces are registered; get() empties the future, so later
    // calls return at once.
    if (m_thread->faces.valid()) m_thread->faces.get();
}

FontWarmUp::~FontWarmUp() {
    if (m_thread->worker.joinable()) m_thread->worker.join();
    delete m_thread;
}

} // namespace quorvel
