/*
 * Exposes to QML, as constant properties, the website address, support email, version and author
 * name; each getter builds its string anew on every call from a compile-time macro or a literal,
 * so nothing is stored.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

// Build-time settings the screens show.
class AppConfig : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root owns the configuration")
    Q_PROPERTY(QString websiteUrl READ websiteUrl CONSTANT)
    Q_PROPERTY(QString supportEmail READ supportEmail CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString authorName READ authorName CONSTANT)
public:
    using QObject::QObject;
    // QUORVEL_WEBSITE_URL, QUORVEL_SUPPORT_EMAIL and QUORVEL_VERSION must expand to string
    // literals, since QStringLiteral only accepts literals.
    QString websiteUrl() const { return QStringLiteral(QUORVEL_WEBSITE_URL); }
    QString supportEmail() const { return QStringLiteral(QUORVEL_SUPPORT_EMAIL); }
    QString version() const { return QStringLiteral(QUORVEL_VERSION); }
    QString authorName() const { return QStringLiteral("Quorvel 团队"); }
};

} // namespace quorvel
