// Cloud speech recognition against the fake service: the polling cycles and their
// questions, the failures that end a run, and the sentences made from a result. The
// wait between queries is recorded instead of slept.
#include "models/sentence_id.h"
#include "services/cloud/asr_service.h"
#include "services/cloud/http_error.h"
#include "support/await_task.h"
#include "support/cloud_fixture.h"
#include "utils/app_date_utils.h"
#include "utils/user_error.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

// The fixture logs every recorded wait, progress report and timeout question into `events` in call
// order, so each test can check a whole run as one list. `answers` is used front to back, one
// entry for each question asked.
struct AsrFixture : CloudFixture {
    QStringList events;                         // "wait 3000", "progress 1/20", "ask"
    std::deque<bool> answers;                   // to the timeout question; empty = no
    std::unique_ptr<AsrService> asr;

    AsrFixture() {
        signIn();
        AsrService::Polling polling;            // the real interval and cycle length
        // The wait records its duration and returns at once, so a 45-query run takes no real time.
        // The value recorded is the default interval from Polling, which expectedEvents takes to
        // be 3000 ms.
        polling.sleep = [this](std::chrono::milliseconds d) -> QCoro::Task<void> {
            events << QStringLiteral("wait %1").arg(d.count());
            co_return;
        };
        // signIn() runs before the service is built. signedOutSendsNothing shows that the token is
        // still checked when a run starts, not only here.
        asr = std::make_unique<AsrService>(*api, *app.storage, polling);
    }
    AsrService::ProgressCallback progress() {
        return [this](int attempt, int total) { events << QStringLiteral("progress %1/%2").arg(attempt).arg(total); };
    }
    AsrService::TimeoutCallback timeout() {
        return [this]() -> QCoro::Task<bool> {
            events << QStringLiteral("ask");
            // With no queued answer the reply is no. That is how decliningToWaitEndsTheRun stops
            // at the first question.
            bool yes = false;
            if (!answers.empty()) {
                yes = answers.front();
                answers.pop_front();
            }
            co_return yes;
        };
    }
    // The object key and file id are fixed here because other tests check them: the key in the
    // trigger body and the id in each sentence's audioFileId.
    AsrResult run() { return awaitTask(asr->triggerAndPoll(QStringLiteral("audio/u/a.mp3"), QStringLiteral("file-1"), progress(), timeout())); }
};

// Wraps a finished body as a JSON answer for readyAfter and for the fake's handlers.
FakeResponse resultBody(const QJsonObject &body) { return FakeResponse::json(body); }

// What a run of `queries` queries looks like when every cycle ends with the question.
QStringList expectedEvents(int queries) {
    QStringList out;
    for (int q = 1; q <= queries; ++q) {
        // The attempt number restarts after every 20 queries. For q=21, 20%20+1 gives 1; for q=40,
        // 39%20+1 gives 20. So 45 queries ask twice and end on progress 5/20.
        const int attempt = (q - 1) % 20 + 1;
        out << QStringLiteral("wait 3000") << QStringLiteral("progress %1/20").arg(attempt);
        // The question comes only after a full cycle, never after the final query of a shorter
        // one.
        if (attempt == 20) out << QStringLiteral("ask");
    }
    return out;
}

} // namespace

class TestAsrService : public QObject {
    Q_OBJECT
private slots:
    // Clears the fixed clock that resultsBecomeSentences sets, so later tests read real time.
    void cleanup() { AppDateUtils::clearNowOverride(); }

    // Waiting the user agrees to: 1..20, the question, 1..20 again, and so on, with the
    // 3-second pause before every query, across cycles too.
    void pollingRunsInCyclesOfTwenty() {
        AsrFixture f;
        // The fake answers "not ready" 44 times and finishes on query 45. That run reaches the
        // question after queries 20 and 40, so two yes answers are needed.
        f.answers = {true, true};
        f.service.readyAfter("GET", "/api/asr-query", 44, resultBody(QJsonObject{
            {"sentences", QJsonArray{QJsonObject{{"text", "Done."}, {"startTime", 0}, {"endTime", 900}}}}}));
        const AsrResult result = f.run();
        QCOMPARE(result.sentences.size(), size_t(1));
        QCOMPARE(f.events, expectedEvents(45));
        const auto queries = f.service.requestsTo(QStringLiteral("/api/asr-query"));
        QCOMPARE(queries.size(), 45);
        // Every query carries the task id that the fake's trigger answer handed out.
        for (const FakeRequest &q : queries) QCOMPARE(q.queryValue(QStringLiteral("taskId")), QStringLiteral("task-1"));
        // The trigger body holds only the object key; the file id is not sent.
        QCOMPARE(f.service.requestsTo(QStringLiteral("/api/asr-trigger")).value(0).json(),
                 (QJsonObject{{"objectKey", "audio/u/a.mp3"}}));
    }

    void decliningToWaitEndsTheRun() {
        AsrFixture f;
        // The fake never finishes within the run, and `answers` is empty. The first question is
        // declined, which leaves exactly one cycle of 20 queries.
        f.service.readyAfter("GET", "/api/asr-query", 1000, resultBody(QJsonObject{}));
        try {
            f.run();
            QFAIL("the run went on without the user");
        } catch (const UserError &e) {
            QCOMPARE(e.message(), QStringLiteral("ASR 识别超时，请稍后重试"));
        }
        QCOMPARE(f.events, expectedEvents(20));
        QCOMPARE(f.service.requestsTo(QStringLiteral("/api/asr-query")).size(), 20);
    }

    void otherAnswersEndTheRunAtOnce_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("500") << 500;
        QTest::newRow("400") << 400;
        QTest::newRow("401") << 401;
    }
    void otherAnswersEndTheRunAtOnce() {
        QFETCH(int, status);
        AsrFixture f;
        int asked = 0;
        f.service.on("GET", "/api/asr-query", [&](const FakeRequest &) {
            // The first three 501 answers are polled past like a running task. The fourth answer
            // carries the row's status and must end the run with an HttpError of that status, with
            // no question asked.
            return ++asked <= 3 ? FakeResponse::json(501, QJsonObject{}) : FakeResponse::json(status, QJsonObject{{"error", "x"}});
        });
        try {
            f.run();
            QFAIL("the run did not fail");
        } catch (const HttpError &e) {
            QCOMPARE(e.statusCode(), status);
        }
        QCOMPARE(asked, 4);
        QVERIFY(!f.events.contains(QStringLiteral("ask")));
    }

    // A finished body of the wrong shape is asked again like a running task, and only the
    // twentieth such answer is passed on.
    void wrongShapeIsRetriedWithinTheCycle_data() {
        QTest::addColumn<int>("badAnswers");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("recovers") << 3 << true;
        QTest::newRow("never recovers") << 1000 << false;
    }
    void wrongShapeIsRetriedWithinTheCycle() {
        QFETCH(int, badAnswers);
        QFETCH(bool, succeeds);
        AsrFixture f;
        int asked = 0;
        f.service.on("GET", "/api/asr-query", [&](const FakeRequest &) {
            // A "sentences" value that is a string rather than a list is the wrong shape.
            if (++asked <= badAnswers) return FakeResponse::json(QJsonObject{{"sentences", "not a list"}});
            return resultBody(QJsonObject{{"sentences", QJsonArray{QJsonObject{{"text", "Hi."}}}}});
        });
        if (succeeds) {
            QCOMPARE(f.run().sentences.size(), size_t(1));
            // Three bad answers and then a good one: four queries in all.
            QCOMPARE(asked, badAnswers + 1);
        } else {
            QVERIFY_THROWS_EXCEPTION(ResponseFormatError, f.run());
            // After the twentieth bad answer the ResponseFormatError is passed on instead of
            // asking the question.
            QCOMPARE(asked, 20);
            QVERIFY(!f.events.contains(QStringLiteral("ask")));
        }
    }

    // The built-in wait is a real timer: a short interval keeps this quick.
    void realTimerPolls() {
        AsrFixture f;
        AsrService::Polling polling;
        polling.interval = 2ms;
        // polling.sleep is left at its default here, so the 2 ms interval is a real timer wait and
        // no "wait" events are recorded.
        AsrService asr(*f.api, *f.app.storage, polling);
        f.service.readyAfter("GET", "/api/asr-query", 2, resultBody(QJsonObject{{"sentences", QJsonArray()}}));
        const AsrResult result = awaitTask(asr.triggerAndPoll(QStringLiteral("k"), QStringLiteral("f"), f.progress(), f.timeout()));
        QVERIFY(result.sentences.empty());
        // Two not-ready answers and then the result give three progress reports and nothing else.
        QCOMPARE(f.events, (QStringList{"progress 1/20", "progress 2/20", "progress 3/20"}));
    }

    void triggerWithoutTaskIdFails_data() {
        QTest::addColumn<QByteArray>("body");
        // Each body lacks a usable task id: the field is missing, null, an empty string, or the
        // body is not an object.
        QTest::newRow("missing") << QByteArray(R"({})");
        QTest::newRow("null") << QByteArray(R"({"taskId":null})");
        QTest::newRow("empty") << QByteArray(R"({"taskId":""})");
        QTest::newRow("array") << QByteArray(R"([])");
    }
    void triggerWithoutTaskIdFails() {
        QFETCH(QByteArray, body);
        AsrFixture f;
        // A text answer serves the raw bytes, which lets a non-object body such as [] be sent.
        f.service.on("POST", "/api/asr-trigger", FakeResponse::text(200, body));
        try {
            f.run();
            QFAIL("no task id was accepted");
        } catch (const UserError &e) {
            QCOMPARE(e.message(), QStringLiteral("触发 ASR 任务失败：未获取到任务 ID"));
        }
        // A failed trigger is never followed by a query.
        QVERIFY(f.service.requestsTo(QStringLiteral("/api/asr-query")).isEmpty());
    }

    void signedOutSendsNothing() {
        AsrFixture f;
        // The token is removed after the service is built. Both entry points must throw before
        // sending anything, even pollAsrResult called with empty callbacks.
        f.settings()->token.reset();
        QVERIFY_THROWS_EXCEPTION(UserError, f.run());
        QVERIFY_THROWS_EXCEPTION(UserError, awaitTask(f.asr->pollAsrResult(QStringLiteral("t"), QStringLiteral("f"), {}, {})));
        QVERIFY(f.service.requests.isEmpty());
    }

    void resultsBecomeSentences_data() {
        QTest::addColumn<QByteArray>("body");
        // These are positions in the answer's sentence list, so a skipped sentence still takes up
        // an index.
        QTest::addColumn<QList<int>>("indexes");          // of the answer's sentences that are kept
        QTest::addColumn<QStringList>("english");
        QTest::addColumn<QStringList>("chinese");
        QTest::addColumn<QList<double>>("starts");
        QTest::newRow("null sentences") << QByteArray(R"({"sentences":null})") << QList<int>() << QStringList() << QStringList()
                                        << QList<double>();
        // The empty text at index 1 is dropped, but "Three." keeps index 2 in its id. Translations
        // are matched by original index, and there is no third entry, so its Chinese text is
        // empty. The start 2000.5 is kept exactly.
        QTest::newRow("empty text skipped, index counts")
            << QByteArray(R"({"sentences":[{"text":"One.","startTime":0,"endTime":1000},
                                          {"text":"","startTime":1000,"endTime":2000},
                                          {"text":"Three.","startTime":2000.5,"endTime":3000}],
                             "translations":["一。","二。"]})")
            << QList<int>{0, 2} << QStringList{"One.", "Three."} << QStringList{"一。", ""} << QList<double>{0, 2000.5};
        // A blank " " text is kept because only empty text is dropped, while null text is dropped.
        // A null start becomes 0, and the numeric translation 7 becomes "7".
        QTest::newRow("blank kept, null start")
            << QByteArray(R"({"sentences":[{"text":" ","startTime":null,"endTime":500},{"text":null}],"translations":[7]})")
            << QList<int>{0} << QStringList{" "} << QStringList{"7"} << QList<double>{0};
    }
    void resultsBecomeSentences() {
        QFETCH(QByteArray, body);
        QFETCH(QList<int>, indexes);
        QFETCH(QStringList, english);
        QFETCH(QStringList, chinese);
        QFETCH(QList<double>, starts);
        // A fixed clock with a 123 ms fraction makes the millisecond part of each id exact.
        const QDateTime now = QDateTime(QDate(2024, 6, 1), QTime(8, 0, 0, 123), Qt::UTC);
        AppDateUtils::setFixedNow(now);
        AsrFixture f;
        f.service.on("GET", "/api/asr-query", FakeResponse::text(200, body));
        const AsrResult result = f.run();

        QCOMPARE(int(result.sentences.size()), indexes.size());
        for (qsizetype k = 0; k < indexes.size(); ++k) {
            const Sentence &s = *result.sentences[k];
            // The id is s_<now in ms>_<original index>_<hash of the English text>.
            QCOMPARE(s.id, QStringLiteral("s_%1_%2_%3").arg(now.toMSecsSinceEpoch()).arg(indexes[k]).arg(sentenceTextHash(english[k])));
            QCOMPARE(s.audioFileId, QStringLiteral("file-1"));
            QCOMPARE(s.englishText, english[k]);
            QCOMPARE(s.chineseText, chinese[k]);
            QCOMPARE(s.startTime, starts[k]);
            QVERIFY(!s.inReviewPool);
            // New sentences start outside the review pool, with interval 1, ease 2.5, no next
            // review, the default group, and updatedAt equal to the fixed now.
            QCOMPARE(s.interval, qint64(1));
            QCOMPARE(s.easeFactor, 2.5);
            QVERIFY(!s.nextReview.isValid());
            QVERIFY(!s.isDeleted);
            QCOMPARE(s.groupId, QStringLiteral("default"));
            QCOMPARE(s.updatedAt, now);
        }
    }
};

QTEST_GUILESS_MAIN(TestAsrService)
#include "tst_asr_service.moc"
