#include "main/icon_image_provider.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace quorvel {

IconImageProvider::IconImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage IconImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
    const QString name = id.section(QLatin1Char('/'), 0, 0);
    const QString color = id.section(QLatin1Char('/'), 1, 1);
    const QSize out = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(24, 24);
    if (size) *size = out;
    QImage image(out, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QFile file(QStringLiteral(":/Quorvel/qml/icons/") + name + QStringLiteral(".svg"));
    if (!file.open(QIODevice::ReadOnly)) return image;
    QByteArray svg = file.readAll();
    if (!color.isEmpty()) svg.replace("#000", "#" + color.toLatin1());
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

bool loadApplicationFonts() {
    // Only the weights the text styles and screens use; each registration parses a
    // whole file before the first frame.
    static const char *const faces[] = {
        "Nunito_400Regular", "Nunito_500Medium", "Nunito_600SemiBold", "Nunito_700Bold",
        "Fredoka_600SemiBold", "Fredoka_700Bold",
    };
    bool any = false;
    for (const char *face : faces) {
        const QString path = QStringLiteral(":/fonts/%1.ttf").arg(QLatin1String(face));
        if (QFile::exists(path)) any |= QFontDatabase::addApplicationFont(path) >= 0;
    }
    // Every text and control without a family of its own reads in the body face.
    if (any) {
        QFont body = QGuiApplication::font();
        body.setFamilies({QStringLiteral("Nunito"), QStringLiteral("Noto Sans CJK SC")});
        QGuiApplication::setFont(body);
    }
    return any;
}

} // namespace quorvel
