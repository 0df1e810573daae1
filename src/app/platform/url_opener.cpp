#include "platform/url_opener.h"

#include <QDebug>
#include <QDesktopServices>

namespace quorvel {

// Invalid URLs are refused before they reach the desktop service; every failure is logged with the
// URL and reported as false.
bool UrlOpener::open(const QUrl &url) {
    const bool opened = url.isValid() && QDesktopServices::openUrl(url);
    if (!opened) qDebug().noquote() << "[UrlOpener] could not open" << url.toString();
    return opened;
}

} // namespace quorvel
