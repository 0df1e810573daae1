#pragma once

#include "pages/ui_host.h"

#include <QObject>
#include <QVariant>

namespace quorvel {

// UiHost for the running application: requests go to the QML root (ConfirmDialog, the
// message bar, the file dialog) as signals; QML answers through the invokables.
class QmlUiHost : public QObject, public UiHost {
    Q_OBJECT
public:
    using QObject::QObject;

    QCoro::Task<std::optional<bool>> confirm(ConfirmRequest request) override;
    void showMessage(const QString &text, int durationMs = 4000) override { emit messageRequested(text, durationMs); }
    void hideMessage() override { emit hideMessageRequested(); }
    QCoro::Task<QStringList> pickFiles(QString title, QStringList extensions, bool multiple) override;

    // result: true, false, or undefined (dismissed).
    Q_INVOKABLE void confirmFinished(int id, const QVariant &result) { emit confirmAnswered(id, result); }
    Q_INVOKABLE void filesPicked(int id, const QStringList &paths) { emit filesAnswered(id, paths); }

signals:
    void confirmRequested(int id, const QString &title, const QString &message, const QString &confirmText,
                          const QString &cancelText, bool destructive);
    void messageRequested(const QString &text, int durationMs);
    void hideMessageRequested();
    void pickFilesRequested(int id, const QString &title, const QStringList &nameFilters, bool multiple);
    void confirmAnswered(int id, const QVariant &result);
    void filesAnswered(int id, const QStringList &paths);

private:
    int m_nextId = 1;
};

// Build-time settings the screens show.
class AppConfig : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString websiteUrl READ websiteUrl CONSTANT)
    Q_PROPERTY(QString supportEmail READ supportEmail CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    using QObject::QObject;
    QString websiteUrl() const { return QStringLiteral(QUORVEL_WEBSITE_URL); }
    QString supportEmail() const { return QStringLiteral(QUORVEL_SUPPORT_EMAIL); }
    QString version() const { return QStringLiteral(QUORVEL_VERSION); }
};

} // namespace quorvel
