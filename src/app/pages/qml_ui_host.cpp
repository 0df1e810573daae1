/*
 * Turns the dialog requests into signal round trips with QML. Each call takes a fresh id from
 * m_nextId, emits a request signal and then awaits the matching answer signal, which QML raises
 * through confirmFinished or filesPicked. Answers with another id belong to other pending calls
 * and are skipped.
 */
#include "pages/qml_ui_host.h"

#include <QCoroSignal>
#include <QPointer>

namespace quorvel {

QCoro::Task<std::optional<bool>> QmlUiHost::confirm(ConfirmRequest request) {
    const int id = m_nextId++;
    QPointer<QmlUiHost> self(this);
    emit confirmRequested(id, request.title, request.message, request.confirmText, request.cancelText, request.destructive);
    while (self) {
        const auto [answerId, result] = co_await qCoro(this, &QmlUiHost::confirmAnswered);
        if (answerId != id) continue;
        // An undefined or null answer means the dialog was dismissed rather than answered.
        if (!result.isValid() || result.isNull()) co_return std::nullopt;
        co_return result.toBool();
    }
    co_return std::nullopt;
}

QCoro::Task<QStringList> QmlUiHost::pickFiles(QString title, QStringList extensions, bool multiple) {
    const int id = m_nextId++;
    QPointer<QmlUiHost> self(this);
    QStringList patterns;
    for (const QString &e : extensions) patterns << QStringLiteral("*.") + e;
    // All extensions share one filter; {"mp3","wav"} gives "(*.mp3 *.wav)".
    const QStringList filters{QStringLiteral("支持的文件 (%1)").arg(patterns.join(QLatin1Char(' ')))};
    emit pickFilesRequested(id, title, filters, multiple);
    while (self) {
        const auto [answerId, paths] = co_await qCoro(this, &QmlUiHost::filesAnswered);
        if (answerId == id) co_return paths;
    }
    co_return QStringList();
}

} // namespace quorvel
