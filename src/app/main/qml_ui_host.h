#pragma once

#include "main/ui_host.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

// UiHost for the running application: requests go to the QML root (ConfirmDialog, the
// message bar, the file dialog) as signals; QML answers through the invokables. A request
// that nobody in QML listens for ends at once with "none"; a new file pick replaces the
// one still open (there is one file dialog); destroying the host ends every open request.
class QmlUiHost : public QObject, public UiHost {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root owns the UI host")
public:
    using QObject::QObject;
    ~QmlUiHost() override;

    QCoro::Task<std::optional<bool>> confirm(ConfirmRequest request) override;
    void showMessage(const QString &text, int durationMs = 4000) override { emit messageRequested(text, durationMs); }
    void hideMessage() override { emit hideMessageRequested(); }
    QCoro::Task<QStringList> pickFiles(QString title, QStringList extensions, bool multiple) override;
    QCoro::Task<std::optional<int>> choose(ConfirmRequest request) override;

    // result: true, false, "extra" (the third button), or undefined (dismissed). Answers to
    // ended requests are ignored.
    Q_INVOKABLE void confirmFinished(int id, const QVariant &result);
    Q_INVOKABLE void filesPicked(int id, const QStringList &paths);
    // The dialog of request `id` went away without an answer.
    Q_INVOKABLE void abandon(int id) { m_requests.answer(id, QVariant()); }

    QList<int> openRequests() const { return m_requests.openIds(); }

signals:
    void confirmRequested(int id, const QString &title, const QString &message, const QString &confirmText,
                          const QString &cancelText, bool destructive, const QString &extraText);
    void messageRequested(const QString &text, int durationMs);
    void hideMessageRequested();
    void pickFilesRequested(int id, const QString &title, const QStringList &nameFilters, bool multiple);

private:
    UiRequests m_requests;
    int m_openPick = 0;
};

} // namespace quorvel
