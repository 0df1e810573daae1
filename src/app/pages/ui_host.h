#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

struct ConfirmRequest {
    QString title;
    QString message;
    QString confirmText;
    QString cancelText = QStringLiteral("取消");   // "" shows a single button (a notice)
    bool destructive = false;
};

// Everything a screen controller shows besides its own page: the confirmation dialog, the
// transient message bar and the native file pickers. The application implements it in
// QML; tests answer it from a script.
class UiHost {
public:
    virtual ~UiHost() = default;
    // true: confirm pressed; false: cancel pressed; nothing: dismissed by a click outside.
    virtual QCoro::Task<std::optional<bool>> confirm(ConfirmRequest request) = 0;
    virtual void showMessage(const QString &text, int durationMs = 4000) = 0;
    virtual void hideMessage() = 0;
    // Paths chosen by the user (empty when cancelled). `extensions` without dots.
    virtual QCoro::Task<QStringList> pickFiles(QString title, QStringList extensions, bool multiple) = 0;

    QCoro::Task<std::optional<bool>> notice(QString title, QString message, QString buttonText = QStringLiteral("确定")) {
        return confirm(ConfirmRequest{std::move(title), std::move(message), std::move(buttonText), QString(), false});
    }
};

} // namespace quorvel
