#include "pages/qml_ui_host.h"

#include <QCoroSignal>
#include <QFile>
#include <QPointer>

namespace quorvel {

QCoro::Task<std::optional<bool>> QmlUiHost::confirm(ConfirmRequest request) {
    const int id = m_nextId++;
    QPointer<QmlUiHost> self(this);
    emit confirmRequested(id, request.title, request.message, request.confirmText, request.cancelText, request.destructive);
    while (self) {
        const auto [answerId, result] = co_await qCoro(this, &QmlUiHost::confirmAnswered);
        if (answerId != id) continue;
        if (!result.isValid() || result.isNull()) co_return std::nullopt;
        co_return result.toBool();
    }
    co_return std::nullopt;
}

namespace {
// Road tests cannot drive every platform's file dialog, so QUORVEL_E2E_PICK_FILES may
// name a file whose lines are the paths the picker answers with, read at each request
// (written by the test before it presses the button; no file or no lines = cancelled).
// Unset, as for every user, the dialog opens.
std::optional<QStringList> scriptedPick(bool multiple) {
    const QString script = qEnvironmentVariable("QUORVEL_E2E_PICK_FILES");
    if (script.isEmpty()) return std::nullopt;
    QStringList paths;
    if (QFile f(script); f.open(QIODevice::ReadOnly))
        for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty()) paths << line.trimmed();
    if (!multiple && paths.size() > 1) paths = paths.mid(0, 1);
    return paths;
}
} // namespace

QCoro::Task<QStringList> QmlUiHost::pickFiles(QString title, QStringList extensions, bool multiple) {
    if (auto scripted = scriptedPick(multiple)) co_return *scripted;
    const int id = m_nextId++;
    QPointer<QmlUiHost> self(this);
    QStringList patterns;
    for (const QString &e : extensions) patterns << QStringLiteral("*.") + e;
    const QStringList filters{QStringLiteral("支持的文件 (%1)").arg(patterns.join(QLatin1Char(' ')))};
    emit pickFilesRequested(id, title, filters, multiple);
    while (self) {
        const auto [answerId, paths] = co_await qCoro(this, &QmlUiHost::filesAnswered);
        if (answerId == id) co_return paths;
    }
    co_return QStringList();
}

} // namespace quorvel
