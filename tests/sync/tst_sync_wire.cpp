// Records as a push sends them: the byte form of one record of each table, keys in the
// protocol's order; and service times cut, never rounded, to whole milliseconds.
#include "models/sync_models.h"
#include "utils/app_date_utils.h"
#include "utils/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <limits>

using namespace quorvel;

namespace {
// The 250 ms part makes the millisecond field show in every expected timestamp, and UTC makes the
// text end in Z with no shift applied.
const QDateTime kAt(QDate(2026, 3, 10), QTime(9, 30, 15, 250), Qt::UTC);
// An hour after kAt, so createdAt and updatedAt differ in every row and a writer that swapped the
// two fields would fail.
const QDateTime kLater = kAt.addSecs(3600);

// The push form as the general writer makes it: each value of the order-free object,
// keys in the protocol's order.
template <class T> QByteArray generalForm(const T &r, const QStringList &order) {
    // toWire gives a QJsonObject, whose keys carry no order; the loop below lays its values out in
    // the order the caller passes.
    const QJsonObject object = syncwire::toWire(r);
    OrderedJson json;
    for (const QString &key : order) json.insert(key, object.value(key));
    return json.toJson();
}
// These key lists must match the order toWireJson writes, or every row that compares against
// generalForm fails on order alone.
const QStringList kSentenceOrder = {"id", "audioFileId", "groupId", "startTime", "endTime", "englishText", "chineseText",
                                    "inReviewPool", "interval", "easeFactor", "nextReview", "updatedAt", "isDeleted"};
const QStringList kWordOrder = {"word", "groupId", "meaning", "interval", "easeFactor", "nextReview", "updatedAt", "isDeleted"};
const QStringList kHistoryOrder = {"id", "itemType", "itemId", "rating", "reviewedAt", "intervalBefore", "intervalAfter",
                                   "easeFactorBefore", "easeFactorAfter", "groupId"};
const QStringList kAudioOrder = {"id", "folderId", "fileName", "duration", "isProcessed", "objectKey", "sortOrder",
                                 "createdAt", "updatedAt", "isDeleted"};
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
        // The local path and StorageType given to create never reach the expected bytes; only
        // fileName, objectKey and the other listed keys go on the wire.
        QTest::newRow("audio_files")
            << syncwire::toWireJson(*AudioFile::create("a1", "f1", "/local/path.mp3", "a.mp3", 185, kAt, 3, true,
                                                       StorageType::internal, kLater, false, QString("audio/u/a.mp3")))
            << QByteArray("{\"id\":\"a1\",\"folderId\":\"f1\",\"fileName\":\"a.mp3\",\"duration\":185,\"isProcessed\":true,"
                          "\"objectKey\":\"audio/u/a.mp3\",\"sortOrder\":3,\"createdAt\":\"2026-03-10T09:30:15.250Z\","
                          "\"updatedAt\":\"2026-03-10T10:30:15.250Z\",\"isDeleted\":false}");
        // The true passed here comes out as isDeleted and isDefault is false, so the argument
        // order of create differs from the wire order.
        QTest::newRow("groups") << syncwire::toWireJson(*Group::create("g1", "组", kAt, kLater, true, false))
            << QByteArray("{\"id\":\"g1\",\"name\":\"组\",\"isDefault\":false,\"createdAt\":\"2026-03-10T09:30:15.250Z\","
                          "\"updatedAt\":\"2026-03-10T10:30:15.250Z\",\"isDeleted\":true}");
        // startTime 1000 is written without a fraction while 2500.5 keeps it; nextReview is never
        // set and comes out null, and easeFactor shows its default 2.5.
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
        // The interval is read back from the word, so the row does not pin Word's default
        // interval; a word made without a meaning writes meaning as null.
        QTest::newRow("words") << syncwire::toWireJson(*word)
            << QByteArray("{\"word\":\"plum\",\"groupId\":\"default\",\"meaning\":null,\"interval\":" +
                          QByteArray::number(word->interval) + ",\"easeFactor\":2.5,\"nextReview\":\"2026-03-10T09:30:15.250Z\","
                          "\"updatedAt\":\"2026-03-10T10:30:15.250Z\",\"isDeleted\":false}");
        // A link record has only three keys and no updatedAt or isDeleted.
        QTest::newRow("sentence_words") << syncwire::toWireJson(*SentenceWord::create("s1", "plum", kAt))
            << QByteArray("{\"sentenceId\":\"s1\",\"word\":\"plum\",\"addedAt\":\"2026-03-10T09:30:15.250Z\"}");
        QTest::newRow("review_histories")
            << syncwire::toWireJson(*ReviewHistory::create("sh_1_s1", "sentence", "s1", "good", kAt, 1, 3, 2.5, 2.6, "default"))
            << QByteArray("{\"id\":\"sh_1_s1\",\"itemType\":\"sentence\",\"itemId\":\"s1\",\"rating\":\"good\","
                          "\"reviewedAt\":\"2026-03-10T09:30:15.250Z\",\"intervalBefore\":1,\"intervalAfter\":3,"
                          "\"easeFactorBefore\":2.5,\"easeFactorAfter\":2.6,\"groupId\":\"default\"}");
    }
    // The comparison is byte for byte, so key order, spacing and escapes all count.
    void recordsInTheProtocolOrder() {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, expected);
        QCOMPARE(json, expected);
        // And it is JSON that reads back like the order-free form.
        QJsonParseError error;
        QVERIFY(QJsonDocument::fromJson(json, &error).isObject());
        QCOMPARE(error.error, QJsonParseError::NoError);
    }

    // The push writes records itself; every value must come out as the general writer
    // (and so QJsonDocument) writes it.
    void oddValuesAsTheGeneralWriterWritesThem_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("expected");
        const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
        const QString lone = QString(QChar(0xd800)) + "x";
        const QDateTime local(QDate(2025, 12, 31), QTime(23, 59, 59, 999), Qt::LocalTime);
        // The id and audio id hold a quote and a backslash, so every string field is escaped, not
        // only the texts.
        const auto sentence = [](QString text, double start, double end, double ease, qint64 interval, QDateTime next,
                                 QDateTime updated) {
            auto s = Sentence::create("s\"1", "a\\1", start, end, text, QString::fromUtf8("中文 \u00e9 😀"));
            s->easeFactor = ease;
            s->interval = interval;
            s->nextReview = next;
            s->updatedAt = updated;
            return s;
        };
        // Each row pairs the push writer's bytes with generalForm for the same record, so the
        // reference decides what any odd value looks like.
        const auto row = [](const char *name, const auto &record, const QStringList &order) {
            QTest::newRow(name) << syncwire::toWireJson(*record) << generalForm(*record, order);
        };
        // This row covers C0 controls, quote, backslash and slash, an end of -0.0, an interval of
        // 0 and an invalid nextReview.
        row("controls and quotes", sentence("a\x01\x1f\b\f\n\r\t\"\\/ end", 0, -0.0, 2.5, 0, QDateTime(), kAt), kSentenceOrder);
        // A high surrogate with no low half cannot become valid UTF-8, so both writers must
        // replace or drop it in the same way.
        row("lone surrogate", sentence(lone, 1.5, -2.25, 1.3, -7, kAt, kLater), kSentenceOrder);
        row("not finite", sentence("x", nan, inf, -inf, 1, kAt, kAt), kSentenceOrder);
        // 9007199254740993 rounds to 2^53 as a double, and an interval of 2^60 is beyond what a
        // double holds exactly, so integer and float paths must agree.
        row("beyond 2^53", sentence("x", 9007199254740993.0, -1e300, 1e-7, qint64(1) << 60, kAt, kAt), kSentenceOrder);
        row("small and large fractions", sentence("x", 0.01, 0.015, 999999999.5, -(qint64(1) << 53), kAt, kAt), kSentenceOrder);
        row("fractions near the edges", sentence("x", 0.009999, 123456.123456, 1e9 + 0.5, 1, kAt, kAt), kSentenceOrder);
        row("tiny fractions", sentence("x", 0.0001, 0.00001, -0.001, 1, kAt, kAt), kSentenceOrder);
        // The result depends on the machine's time zone; adding one millisecond rolls day, month
        // and year over, so both writers must convert local time the same way.
        row("local time", sentence("x", 1, 2, 2.5, 1, local, local.addMSecs(1)), kSentenceOrder);
        row("years 1, 500 and 9999", sentence("x", 1, 2, 2.5, 1, QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC),
                                              QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)), kSentenceOrder);
        row("year 500 and before 1970", sentence("x", 1, 2, 2.5, 1, QDateTime(QDate(500, 2, 29), QTime(1, 2, 3, 4), Qt::UTC),
                                                 QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 1), Qt::UTC)), kSentenceOrder);
        // These years fall outside four-digit ISO form, so whatever the reference writes for them,
        // the push writer must write too.
        row("years outside 1 to 9999", sentence("x", 1, 2, 2.5, 1, QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC),
                                                QDateTime(QDate(-3, 6, 1), QTime(12, 0), Qt::UTC)), kSentenceOrder);
        // The meaning is itself JSON text and the group id ends in a newline, so both pass through
        // as escaped strings.
        auto word = Word::create(QString::fromUtf8("naïve"), "g\n", QString::fromUtf8("{\"t\":\"天真\"}"));
        word->nextReview = QDateTime();
        row("word with a meaning", word, kWordOrder);
        auto bare = Word::create("plum", "default");
        bare->easeFactor = 0.1 + 0.2;   // 0.30000000000000004: more digits than written here
        row("word without a meaning", bare, kWordOrder);
        // The file name starts with DEL (0x7f), which JSON need not escape; it also has a negative
        // duration, a 2^62 sort order and no object key.
        row("audio without an object key",
            AudioFile::create("a", "f", "/p", "\x7f.mp3", -1, kAt, qint64(1) << 62, false, StorageType::pending, kAt), kAudioOrder);
        // An empty group id must still be written as an empty string.
        row("history", ReviewHistory::create("h", "word", "w", "again", kAt, 0, 1, 2.36, 2.2, ""), kHistoryOrder);
    }
    void oddValuesAsTheGeneralWriterWritesThem() {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, expected);
        QCOMPARE(json, expected);
    }

    // Many numbers and instants, against the same reference.
    void numbersAndTimesAsTheGeneralWriterWritesThem() {
        // The fixed seed makes any failure repeat on the next run.
        QRandomGenerator random(20260310);
        for (int i = 0; i < 20000; ++i) {
            double before;
            switch (i % 4) {
            // A 44-bit signed integer in [-2^43, 2^43) over 10^0 to 10^8 gives decimals with up to
            // eight places.
            case 0: before = double(qint64(random.generate64() >> 20) - (qint64(1) << 43)) / std::pow(10.0, random.bounded(9)); break;
            // Short decimals: small integers divided by a power of ten.
            case 1: before = double(random.bounded(i % 8 ? 100000 : 20)) / std::pow(10.0, random.bounded(i % 8 ? 7 : 9)); break;
            // A value in [0, 1) scaled by 2^-40 to 2^59 covers tiny, ordinary and large
            // magnitudes.
            case 2: before = std::ldexp(random.generateDouble(), random.bounded(-40, 60)); break;
            default: {
                // Raw 64 bits taken as a double reach NaN, infinities, subnormals and negative
                // zero.
                const quint64 bits = random.generate64();
                std::memcpy(&before, &bits, sizeof before);
            }
            }
            // Milliseconds in [-1e14, 3e14) span instants before year 1, before 1970 and after
            // year 9999.
            const qint64 ms = qint64(random.generate64() % quint64(400000000000000)) - 100000000000000;
            // Odd rounds use UTC and even rounds use local time, so both conversions are
            // exercised.
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, i % 2 ? Qt::UTC : Qt::LocalTime);
            // Shifting a random 64-bit value right by i % 64 spreads intervalBefore from full
            // 64-bit size down to 0 or -1.
            const auto h = ReviewHistory::create("h", "sentence", "s", "good", at, qint64(random.generate64()) >> (i % 64), 1,
                                                 before, -before, "default");
            const QByteArray json = syncwire::toWireJson(*h), expected = generalForm(*h, kHistoryOrder);
            // The number is printed with 17 significant digits, enough to rebuild the exact double
            // that failed.
            if (json != expected) QFAIL(qPrintable(QStringLiteral("%1 / %2: %3 != %4").arg(before, 0, 'g', 17).arg(ms)
                                                       .arg(QString::fromUtf8(json), QString::fromUtf8(expected))));
        }
    }

    void controlCharactersAreEscaped() {
        QByteArray out;
        OrderedJson::writeString(QString::fromUtf8("a\x01\tb\\\""), out);
        QCOMPARE(out, QByteArray("\"a\\u0001\\tb\\\\\\\"\""));
        // Parsing the escaped bytes inside an array must give back the original string.
        QCOMPARE(QJsonDocument::fromJson("[" + out + "]").array().at(0).toString(), QString::fromUtf8("a\x01\tb\\\""));
    }

    void serviceTimesAreCutToMilliseconds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");   // toApiString of the parsed time, "" = invalid
        QTest::newRow("four digits") << "2026-03-10T09:30:00.1236Z" << "2026-03-10T09:30:00.123Z";
        // .999999 is cut to .999 and stays in its second; rounding would carry it into the next
        // second.
        QTest::newRow("six nines stay in their second") << "2026-03-10T09:30:00.999999Z" << "2026-03-10T09:30:00.999Z";
        QTest::newRow("three digits") << "2026-03-10T09:30:00.500Z" << "2026-03-10T09:30:00.500Z";
        QTest::newRow("one digit") << "2026-03-10T09:30:00.5Z" << "2026-03-10T09:30:00.500Z";
        // An offset is applied first, so 17:30 at +08:00 comes back as 09:30 in UTC with .000
        // added.
        QTest::newRow("no fraction, an offset") << "2026-03-10T17:30:00+08:00" << "2026-03-10T09:30:00.000Z";
        // 0.0009 s is under one millisecond, so the cut leaves .000.
        QTest::newRow("micro with an offset") << "2026-03-10T17:30:00.0009+08:00" << "2026-03-10T09:30:00.000Z";
        QTest::newRow("not a time") << "yesterday" << "";
    }
    void serviceTimesAreCutToMilliseconds() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QDateTime t = syncwire::parseTime(text);
        // An invalid parse is mapped to an empty string, the value the rows use to mean "not a
        // time".
        QCOMPARE(t.isValid() ? AppDateUtils::toApiString(t) : QString(), expected);
    }
};

// GUILESS main runs the tests without creating a GUI application object.
QTEST_GUILESS_MAIN(TestSyncWire)
#include "tst_sync_wire.moc"
