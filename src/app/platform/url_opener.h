#pragma once

#include <QObject>
#include <QUrl>

namespace quorvel {

// Opens web and mail links (side bar) in the user's browser or mail program.
class UrlOpener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // False when nothing could open it.
    Q_INVOKABLE static bool open(const QUrl &url);
};

} // namespace quorvel
