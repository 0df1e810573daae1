#pragma once

#include "main/ui_host.h"

#include <QList>
#include <QPair>

#include <deque>

// Answers dialogs and pickers from a script and records everything that was shown.
// Modes: Immediate answers as soon as asked; Later keeps each request open until the
// test calls answerPending(); Never keeps it open until the host is destroyed (or
// abandonPending()), which ends it with "none", as the real host does.
class FakeUiHost : public quorvel::UiHost {
public:
    enum class Mode { Immediate, Later, Never };
    Mode mode = Mode::Immediate;

    std::deque<std::optional<bool>> confirmAnswers;   // an empty script dismisses
    std::deque<QStringList> pickerAnswers;            // an empty script cancels
    std::deque<std::optional<int>> choiceAnswers;     // 0 cancel, 1 extra, 2 confirm; empty dismisses
    QList<quorvel::ConfirmRequest> confirms;
    QList<QPair<QString, int>> messages;               // text, duration
    QList<QStringList> pickerFilters;
    int hides = 0;

    ~FakeUiHost() override { m_requests.endAll(); }

    QCoro::Task<std::optional<bool>> confirm(quorvel::ConfirmRequest request) override {
        confirms << request;
        auto [id, pending] = m_requests.open();
        m_pending.push_back({id, Kind::Confirm});
        if (mode == Mode::Immediate) answerPending();
        const QVariant answer = co_await quorvel::UiRequest::wait(pending);
        co_return confirmAnswer(answer);
    }
    QCoro::Task<std::optional<int>> choose(quorvel::ConfirmRequest request) override {
        confirms << request;
        auto [id, pending] = m_requests.open();
        m_pending.push_back({id, Kind::Choice});
        if (mode == Mode::Immediate) answerPending();
        const QVariant answer = co_await quorvel::UiRequest::wait(pending);
        co_return choiceAnswer(answer);
    }
    void showMessage(const QString &text, int durationMs) override { messages.append({text, durationMs}); }
    void hideMessage() override { ++hides; }
    QCoro::Task<QStringList> pickFiles(QString, QStringList extensions, bool) override {
        pickerFilters << extensions;
        auto [id, pending] = m_requests.open();
        m_pending.push_back({id, Kind::Pick});
        if (mode == Mode::Immediate) answerPending();
        const QVariant answer = co_await quorvel::UiRequest::wait(pending);
        co_return pickAnswer(answer);
    }

    int pendingCount() const { return int(m_requests.openIds().size()); }
    // Answers every open request from the script, oldest first (Later mode).
    void answerPending() {
        for (const auto &[id, kind] : std::exchange(m_pending, {})) {
            QVariant answer;
            if (kind == Kind::Confirm && !confirmAnswers.empty()) {
                if (confirmAnswers.front()) answer = *confirmAnswers.front();
                confirmAnswers.pop_front();
            } else if (kind == Kind::Choice && !choiceAnswers.empty()) {
                if (const auto c = choiceAnswers.front()) answer = *c == 1 ? QVariant(QStringLiteral("extra")) : QVariant(*c == 2);
                choiceAnswers.pop_front();
            } else if (kind == Kind::Pick && !pickerAnswers.empty()) {
                answer = pickerAnswers.front();
                pickerAnswers.pop_front();
            }
            m_requests.answer(id, answer);
        }
    }
    // Every open request ends with "none", as when its dialog goes away unanswered.
    void abandonPending() {
        m_pending.clear();
        m_requests.endAll();
    }

private:
    quorvel::UiRequests m_requests;
    enum class Kind { Confirm, Choice, Pick };
    std::vector<std::pair<int, Kind>> m_pending;
};
