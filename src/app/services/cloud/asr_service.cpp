/*
 * Runs cloud speech recognition of an uploaded object. triggerAndPoll checks the sign-in, posts
 * the object key, and hands the returned task id to pollAsrResult. That loop sleeps, queries, and
 * counts attempts in cycles of attemptsPerCycle. At the end of each cycle the caller's onTimeout
 * decides whether a new cycle starts. parseResponse turns the finished answer into Sentence
 * records, with translations matched to sentences by index.
 */
#include "services/cloud/asr_service.h"

#include "models/sentence_id.h"
#include "services/cloud/api_client.h"
#include "services/cloud/http_error.h"
#include "services/storage/storage_service.h"
#include "utils/app_date_utils.h"
#include "utils/json_text.h"
#include "utils/user_error.h"
#include "utils/log.h"

#include <QCoroTimer>
#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

namespace quorvel {

namespace {

const QString kSignInFirst = QStringLiteral("请登录后使用此功能");

// A missing or null key gives an empty list; any other non-array value throws.
QJsonArray listOrEmpty(const QJsonObject &body, const QString &key) {
    const QJsonValue v = body.value(key);
    if (v.isNull() || v.isUndefined()) return {};
    if (!v.isArray()) throw ResponseFormatError(QStringLiteral("\"%1\" is not a list").arg(key));
    return v.toArray();
}

// A missing or null time becomes 0; a value of another type throws.
double millisecondsOrZero(const QJsonObject &o, const QString &key) {
    const QJsonValue v = o.value(key);
    if (v.isNull() || v.isUndefined()) return 0;
    if (!v.isDouble()) throw ResponseFormatError(QStringLiteral("\"%1\" is not a number").arg(key));
    return v.toDouble();
}

} // namespace

AsrService::AsrService(ApiClient &api, StorageService &storage) : AsrService(api, storage, Polling()) {}

AsrService::AsrService(ApiClient &api, StorageService &storage, Polling polling)
    : m_api(api), m_storage(storage), m_polling(std::move(polling)) {
    // The sleep is a replaceable hook; without one, a real timer wait is used.
    if (!m_polling.sleep)
        m_polling.sleep = [](std::chrono::milliseconds d) -> QCoro::Task<void> { co_await QCoro::sleepFor(d); };
}

QCoro::Task<AsrResult> AsrService::triggerAndPoll(QString objectKey, QString audioFileId, ProgressCallback onProgress,
                                                  TimeoutCallback onTimeout) {
    // Checked before the trigger request, so a signed-out user sends nothing.
    if (!m_storage.getSettings()->isLoggedIn()) throw UserError(kSignInFirst);
    qCDebug(lcCloud).noquote() << "AsrService.triggerAndPoll: objectKey=" + objectKey;
    QJsonObject data;
    data.insert(QStringLiteral("objectKey"), objectKey);
    const ApiResponse response = co_await m_api.post(QStringLiteral("/api/asr-trigger"), data);
    const std::optional<QString> taskId = response.body.isObject()
        ? jsonText(response.body.toObject().value(QStringLiteral("taskId")))
        : std::nullopt;
    // The task id must be present as non-empty text, or the run stops here.
    if (!taskId || taskId->isEmpty()) throw UserError(QStringLiteral("触发 ASR 任务失败：未获取到任务 ID"));
    co_return co_await pollAsrResult(*taskId, audioFileId, std::move(onProgress), std::move(onTimeout));
}

QCoro::Task<AsrResult> AsrService::pollAsrResult(QString taskId, QString audioFileId, ProgressCallback onProgress,
                                                 TimeoutCallback onTimeout) {
    if (!m_storage.getSettings()->isLoggedIn()) throw UserError(kSignInFirst);
    const int perCycle = m_polling.attemptsPerCycle;
    QueryItems query;
    query.append({QStringLiteral("taskId"), taskId});
    int attempt = 0;
    for (;;) {
        // The wait comes before each query, so the first query goes out one interval after the
        // call.
        co_await m_polling.sleep(m_polling.interval);
        ++attempt;
        if (onProgress) onProgress(attempt, perCycle);
        qCDebug(lcCloud).noquote() << QStringLiteral("AsrService.pollAsrResult: attempt %1/%2").arg(attempt).arg(perCycle);

        std::exception_ptr otherFailure;
        try {
            const ApiResponse response = co_await m_api.get(QStringLiteral("/api/asr-query"), query);
            co_return parseResponse(response.body, audioFileId);
        } catch (const HttpError &e) {
            // 501: still running. Any other answer of the service ends the recognition.
            if (!(e.kind() == HttpError::Kind::BadResponse && e.statusCode() == 501)) throw;
        } catch (const std::exception &e) {
            // With attemptsPerCycle 3, network errors on attempts 1 and 2 are logged and retried,
            // and one on attempt 3 is rethrown without asking onTimeout.
            if (attempt >= perCycle) throw;
            qCDebug(lcCloud).noquote() << "AsrService.pollAsrResult: network error, retrying: " + QString::fromUtf8(e.what());
        }

        if (attempt >= perCycle) {
            bool goOn = false;
            if (onTimeout) goOn = co_await onTimeout();
            if (!goOn) throw UserError(QStringLiteral("ASR 识别超时，请稍后重试"));
            // Progress starts again at 1 of perCycle in the new cycle.
            attempt = 0;
        }
    }
}

AsrResult AsrService::parseResponse(const QJsonValue &json, const QString &audioFileId) {
    if (!json.isObject()) throw ResponseFormatError(QStringLiteral("recognition result is not an object"));
    const QJsonObject body = json.toObject();
    const QJsonArray sentences = listOrEmpty(body, QStringLiteral("sentences"));
    const QJsonArray translations = listOrEmpty(body, QStringLiteral("translations"));

    AsrResult result;
    // The index counts every entry, skipped ones too. For sentences ["", "Hi"], "Hi" takes
    // translations[1] and an id with _1_.
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        if (!sentences[i].isObject()) throw ResponseFormatError(QStringLiteral("sentence %1 is not an object").arg(i));
        const QJsonObject s = sentences[i].toObject();
        const QJsonValue textValue = s.value(QStringLiteral("text"));
        if (!textValue.isNull() && !textValue.isUndefined() && !textValue.isString())
            throw ResponseFormatError(QStringLiteral("\"text\" of sentence %1 is not a string").arg(i));
        const QString text = textValue.toString();
        const double start = millisecondsOrZero(s, QStringLiteral("startTime"));
        const double end = millisecondsOrZero(s, QStringLiteral("endTime"));
        if (text.isEmpty()) continue;   // not trimmed on purpose; the index still counts
        const QString chinese = i < translations.size() ? jsonText(translations[i]).value_or(QString()) : QString();
        // The clock is read once per sentence: prefix s, milliseconds now, index, then the hash of
        // the text.
        const QString id = QStringLiteral("s_%1_%2_%3")
                               .arg(AppDateUtils::now().toMSecsSinceEpoch())
                               .arg(i)
                               .arg(sentenceTextHash(text));
        result.sentences.push_back(Sentence::create(id, audioFileId, start, end, text, chinese));
    }
    return result;
}

} // namespace quorvel
