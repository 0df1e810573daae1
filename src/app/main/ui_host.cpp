/*
 * A question to the user is an UiRequest that finishes once and delivers its answer through a
 * queued signal. UiRequests hands out requests under increasing ids and ends the open ones.
 * UiHost's static helpers turn the QVariant answers back into typed results.
 */
#include "main/ui_host.h"

#include <QCoroSignal>

namespace quorvel {

void UiRequest::finish(const QVariant &answer) {
    if (m_finished) return;
    // m_finished is set at once, so any later call is ignored. m_delivered turns true only when
    // the queued lambda runs.
    m_finished = true;
    m_answer = answer;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_delivered = true;
            emit finished();
        },
        Qt::QueuedConnection);
}

// The shared_ptr is passed by value, which keeps the request alive across the suspension.
QCoro::Task<QVariant> UiRequest::wait(std::shared_ptr<UiRequest> request) {
    // Resumes from the queued signal even when finish() came first: the waiting flow never
    // runs inside whatever ended the request.
    if (!request->m_delivered) co_await qCoro(request.get(), &UiRequest::finished);
    co_return request->m_answer;
}

std::pair<int, std::shared_ptr<UiRequest>> UiRequests::open() {
    const int id = m_nextId++;
    auto request = std::make_shared<UiRequest>();
    m_open.insert(id, request);
    return {id, request};
}

bool UiRequests::answer(int id, const QVariant &answer) {
    // take() removes the entry, so a second answer for the same id returns false.
    const auto request = m_open.take(id);
    if (!request) return false;
    request->finish(answer);
    return true;
}

void UiRequests::endAll() {
    // The map is emptied before any request finishes, and each request then ends with an invalid
    // QVariant ("none").
    const auto open = std::exchange(m_open, {});
    for (const auto &request : open) request->finish();
}

QList<int> UiRequests::openIds() const { return m_open.keys(); }

std::optional<bool> UiHost::confirmAnswer(const QVariant &answer) {
    // An invalid or null answer means dismissed; anything else is converted with toBool().
    if (!answer.isValid() || answer.isNull()) return std::nullopt;
    return answer.toBool();
}

std::optional<int> UiHost::choiceAnswer(const QVariant &answer) {
    // "extra" maps to 1, true to 2 and false to 0. Any other value, an invalid one included, gives
    // nullopt.
    if (answer.typeId() == QMetaType::QString && answer.toString() == QLatin1String("extra")) return 1;
    if (answer.typeId() == QMetaType::Bool) return answer.toBool() ? 2 : 0;
    return std::nullopt;
}

QStringList UiHost::pickAnswer(const QVariant &answer) { return answer.toStringList(); }

} // namespace quorvel
