/*
 * Turns UiHost's awaitable requests into QML signals. Each request opens an id with a pending
 * answer in m_requests, emits a signal carrying that id and suspends. It resumes when QML calls
 * confirmFinished, filesPicked or abandon with the id, and the stored QVariant is then converted
 * into the typed result. Without a connected listener the request is answered empty at once.
 */
#include "main/qml_ui_host.h"

#include <QMetaMethod>

namespace quorvel {

// Ends every open request on destruction so that no awaiting coroutine is left waiting for an
// answer.
QmlUiHost::~QmlUiHost() { m_requests.endAll(); }

QCoro::Task<std::optional<bool>> QmlUiHost::confirm(ConfirmRequest request) {
    // confirm never sends a third-button text; choose passes the caller's one through.
    request.extraText.clear();
    auto [id, pending] = m_requests.open();
    emit confirmRequested(id, request.title, request.message, request.confirmText, request.cancelText, request.destructive,
                          request.extraText);
    // Answered before the await, so a request nobody displays does not stay open.
    if (!isSignalConnected(QMetaMethod::fromSignal(&QmlUiHost::confirmRequested))) m_requests.answer(id, QVariant());
    // Nothing of `this` is used after the wait: the host may be gone by then.
    const QVariant answer = co_await UiRequest::wait(pending);
    co_return confirmAnswer(answer);
}

QCoro::Task<std::optional<int>> QmlUiHost::choose(ConfirmRequest request) {
    auto [id, pending] = m_requests.open();
    emit confirmRequested(id, request.title, request.message, request.confirmText, request.cancelText, request.destructive,
                          request.extraText);
    if (!isSignalConnected(QMetaMethod::fromSignal(&QmlUiHost::confirmRequested))) m_requests.answer(id, QVariant());
    const QVariant answer = co_await UiRequest::wait(pending);
    co_return choiceAnswer(answer);
}

void QmlUiHost::confirmFinished(int id, const QVariant &result) {
    QVariant answer;
    // Only the exact string "extra" survives as a string. Other valid values become bools, for
    // example 1 becomes true. Undefined or null stays an empty variant, meaning dismissed.
    if (result.typeId() == QMetaType::QString && result.toString() == QLatin1String("extra")) answer = QStringLiteral("extra");
    else if (result.isValid() && !result.isNull()) answer = result.toBool();
    m_requests.answer(id, answer);
}

QCoro::Task<QStringList> QmlUiHost::pickFiles(QString title, QStringList extensions, bool multiple) {
    QStringList patterns;
    for (const QString &e : extensions) patterns << QStringLiteral("*.") + e;
    const QStringList filters{QStringLiteral("支持的文件 (%1)").arg(patterns.join(QLatin1Char(' ')))};
    // One file dialog: a newer pick takes it over and the older one ends as cancelled.
    if (m_openPick) m_requests.answer(std::exchange(m_openPick, 0), QVariant());
    auto [id, pending] = m_requests.open();
    m_openPick = id;
    emit pickFilesRequested(id, title, filters, multiple);
    // Goes through filesPicked so that m_openPick is cleared as well, with an empty list.
    if (!isSignalConnected(QMetaMethod::fromSignal(&QmlUiHost::pickFilesRequested))) filesPicked(id, {});
    const QVariant answer = co_await UiRequest::wait(pending);
    co_return pickAnswer(answer);
}

void QmlUiHost::filesPicked(int id, const QStringList &paths) {
    // Cleared only for the current pick; an answer for a replaced pick leaves the newer pick's id
    // in place.
    if (id == m_openPick) m_openPick = 0;
    m_requests.answer(id, paths);
}

} // namespace quorvel
