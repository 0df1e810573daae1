// Records as a push sends them: the byte form of one record of each table, keys in the
// protocol's order; and service times cut, never rounded, to whole milliseconds.
#include "models/sync_models.h"
#include "utils/app_date_utils.h"
#include "utils/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace quorvel;

namespace {
const QDateTime kAt(QDate(2026, 3, 10), QTime(9, 30, 15, 250), Qt::UTC);
const QDateTime kLater = kAt.addSecs(3600);
} // namespace

class TestSyncWire : public QObject {
    Q_OBJECT
private slots:
    void recordsInTheProtocolOrder_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("folders") << syncwire::toWireJson(*Folder::create("f1", "听力 \"A\"", kAt, 2, kLater, false))
            << QByteArray("{\"id\":\"f1\",\"name\":\"听力 \\\"A\\\"\",\"sortOrder\":2,\"createdAt\":\"2026-03-10T09:30:15.250Z\","
                          "\"updatedAt\":\"2026-03-10T10:30:15.250Z\",\"isDeleted\":false}");
        QTest::newRow("audio_files")
            << syncwire::toWireJson(*AudioFile::create("a1", "f1", "/local/path.mp3", "a.mp3", 185, kAt, 3, true,
                                                       StorageType::internal, kLater, false, QString("audio/u/a.mp3")))
            << QByteArray("{\"id\":\"a1\",\"folderId\":\"f1\",\"fileName\":\"a.mp3\",\"duration\":185,\"isProcessed\":true,"
                          "\"objectKey\":\"audio/u/a.mp3\",\"sortOrder\":3,\"createdAt\":\"2026-03-10T09:30:15.250Z\","
                          "\"updatedAt\":\"2026-03-10T10:30:15.250Z\",\"isDeleted\":false}");
        QTest::newRow("groups") << syncwire::toWireJson(*Group::create("g1", "组", kAt, kLater, true, false))
            << QByteArray("{\"id\":\"g1\",\"name\":\"组\",\"isDefault\":false,\"createdAt\":\"2026-03-10T09:30:15.250Z\","
                          "\"updatedAt\":\"2026-03-10T10:30:15.250Z\",\"isDeleted\":true}");
        auto sentence = Sentence::create("s1", "a1", 1000, 2500.5, "Hi.\n", "你好");
        sentence->groupId = "default";
        sentence->interval = 4;
        sentence->updatedAt = kLater;
        QTest::newRow("sentences") << syncwire::toWireJson(*sentence)
            << QByteArray("{\"id\":\"s1\",\"audioFileId\":\"a1\",\"groupId\":\"default\",\"startTime\":1000,\"endTime\":2500.5,"
                          "\"englishText\":\"Hi.\\n\",\"chineseText\":\"你好\",\"inReviewPool\":false,\"interval\":4,"
                          "\"easeFactor\":2.5,\"nextReview\":null,\"updatedAt\":\"2026-03-10T10:30:15.250Z\",\"isDeleted\":false}");
        auto word = Word::create("plum", "default");
        word->nextReview = kAt;
        word->updatedAt = kLater;
        QTest::newRow("words") << syncwire::toWireJson(*word)
            << QByteArray("{\"word\":\"plum\",\"groupId\":\"default\",\"meaning\":null,\"interval\":" +
                          QByteArray::number(word->interval) + ",\"easeFactor\":2.5,\"nextReview\":\"2026-03-10T09:30:15.250Z\","
                          "\"updatedAt\":\"2026-03-10T10:30:15.250Z\",\"isDeleted\":false}");
        QTest::newRow("sentence_words") << syncwire::toWireJson(*SentenceWord::create("s1", "plum", kAt))
            << QByteArray("{\"sentenceId\":\"s1\",\"word\":\"plum\",\"addedAt\":\"2026-03-10T09:30:15.250Z\"}");
        QTest::newRow("review_histories")
            << syncwire::toWireJson(*ReviewHistory::create("sh_1_s1", "sentence", "s1", "good", kAt, 1, 3, 2.5, 2.6, "default"))
            << QByteArray("{\"id\":\"sh_1_s1\",\"itemType\":\"sentence\",\"itemId\":\"s1\",\"rating\":\"good\","
                          "\"reviewedAt\":\"2026-03-10T09:30:15.250Z\",\"intervalBefore\":1,\"intervalAfter\":3,"
                          "\"easeFactorBefore\":2.5,\"easeFactorAfter\":2.6,\"groupId\":\"default\"}");
    }
    void recordsInTheProtocolOrder() {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, expected);
        QCOMPARE(json, expected);
        // And it is JSON that reads back like the order-free form.
        QJsonParseError error;
        QVERIFY(QJsonDocument::fromJson(json, &error).isObject());
        QCOMPARE(error.error, QJsonParseError::NoError);
    }

    void controlCharactersAreEscaped() {
        QByteArray out;
        OrderedJson::writeString(QString::fromUtf8("a\x01\tb\\\""), out);
        QCOMPARE(out, QByteArray("\"a\\u0001\\tb\\\\\\\"\""));
        QCOMPARE(QJsonDocument::fromJson("[" + out + "]").array().at(0).toString(), QString::fromUtf8("a\x01\tb\\\""));
    }

    void serviceTimesAreCutToMilliseconds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");   // toApiString of the parsed time, "" = invalid
        QTest::newRow("four digits") << "2026-03-10T09:30:00.1236Z" << "2026-03-10T09:30:00.123Z";
        QTest::newRow("six nines stay in their second") << "2026-03-10T09:30:00.999999Z" << "2026-03-10T09:30:00.999Z";
        QTest::newRow("three digits") << "2026-03-10T09:30:00.500Z" << "2026-03-10T09:30:00.500Z";
        QTest::newRow("one digit") << "2026-03-10T09:30:00.5Z" << "2026-03-10T09:30:00.500Z";
        QTest::newRow("no fraction, an offset") << "2026-03-10T17:30:00+08:00" << "2026-03-10T09:30:00.000Z";
        QTest::newRow("micro with an offset") << "2026-03-10T17:30:00.0009+08:00" << "2026-03-10T09:30:00.000Z";
        QTest::newRow("not a time") << "yesterday" << "";
    }
    void serviceTimesAreCutToMilliseconds() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QDateTime t = syncwire::parseTime(text);
        QCOMPARE(t.isValid() ? AppDateUtils::toApiString(t) : QString(), expected);
    }
};

QTEST_GUILESS_MAIN(TestSyncWire)
#include "tst_sync_wire.moc"
