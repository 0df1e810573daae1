#pragma once

#include "pages/ui_host.h"

#include <QList>
#include <QPair>

#include <deque>

// Answers dialogs and pickers from a script and records everything that was shown.
class FakeUiHost : public quorvel::UiHost {
public:
    std::deque<std::optional<bool>> confirmAnswers;   // an empty script dismisses
    std::deque<QStringList> pickerAnswers;            // an empty script cancels
    QList<quorvel::ConfirmRequest> confirms;
    QList<QPair<QString, int>> messages;               // text, duration
    QList<QStringList> pickerFilters;
    int hides = 0;

    QCoro::Task<std::optional<bool>> confirm(quorvel::ConfirmRequest request) override {
        confirms << request;
        std::optional<bool> answer;
        if (!confirmAnswers.empty()) {
            answer = confirmAnswers.front();
            confirmAnswers.pop_front();
        }
        co_return answer;
    }
    void showMessage(const QString &text, int durationMs) override { messages.append({text, durationMs}); }
    void hideMessage() override { ++hides; }
    QCoro::Task<QStringList> pickFiles(QString, QStringList extensions, bool) override {
        pickerFilters << extensions;
        QStringList answer;
        if (!pickerAnswers.empty()) {
            answer = pickerAnswers.front();
            pickerAnswers.pop_front();
        }
        co_return answer;
    }
};
