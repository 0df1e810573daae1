#pragma once

#include "models/sentence.h"

#include <QCoroTask>
#include <QJsonValue>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel {

class ApiClient;
class StorageService;

struct AsrResult {
    std::vector<std::shared_ptr<Sentence>> sentences;   // new, not stored; in the answer's order
};

// Cloud speech recognition of an uploaded file: starts the task, asks for its result
// every few seconds in cycles, and turns the result into sentences of the audio file.
class AsrService {
public:
    using ProgressCallback = std::function<void(int attempt, int attemptsPerCycle)>;
    // Asked after a cycle without a result: go on waiting?
    using TimeoutCallback = std::function<QCoro::Task<bool>()>;
    // Waits before each query; tests pass one that returns at once and records the wait.
    using Sleeper = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    struct Polling {
        std::chrono::milliseconds interval{3000};
        int attemptsPerCycle = 20;
        Sleeper sleep;   // empty: a real timer
    };

    AsrService(ApiClient &api, StorageService &storage);
    AsrService(ApiClient &api, StorageService &storage, Polling polling);

    QCoro::Task<AsrResult> triggerAndPoll(QString objectKey, QString audioFileId, ProgressCallback onProgress,
                                          TimeoutCallback onTimeout);
    QCoro::Task<AsrResult> pollAsrResult(QString taskId, QString audioFileId, ProgressCallback onProgress,
                                         TimeoutCallback onTimeout);

    // A finished answer as sentences of `audioFileId`. Throws ResponseFormatError for a
    // body of the wrong shape.
    static AsrResult parseResponse(const QJsonValue &body, const QString &audioFileId);

private:
    ApiClient &m_api;
    StorageService &m_storage;
    Polling m_polling;
};

} // namespace quorvel
