// Records: codecs, read rules and defaults.
#include "support/frames.h"
#include "support/temp_store.h"
#include "utils/app_date_utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>

using namespace quorvel;
using namespace quorvel::store;

namespace {
// Builds a UTC QDateTime from epoch milliseconds, so stored times and their JSON forms do not
// depend on the machine's time zone, and the time-spec check after a restart can expect Qt::UTC.
QDateTime utc(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

// Renders a value through the store's type registry as compact JSON bytes, so two records compare
// equal here exactly when their JSON forms match byte for byte.
QByteArray json(const Value &v, const TypeRegistry &types) {
    return QJsonDocument(valueToJson(v, types).toObject()).toJson(QJsonDocument::Compact);
}

// Every record with every field set away from its default.
std::vector<std::pair<QString, Value>> samples() {
    // A fresh list is built on every call, and everyRecordSurvivesRestart calls it twice: the box
    // names and their order must come out the same both times, because the values read back are
    // matched to the saved JSON by position.
    std::vector<std::pair<QString, Value>> out;
    out.emplace_back("folders", Folder::create("f1", "精听 1", utc(1000), 3, utc(2000), true));
    out.emplace_back("audio_files", AudioFile::create("a1", "f1", "/music/a.mp3", "a.mp3", 95, utc(3000), 7, true,
                                                      StorageType::pending, utc(4000), true, QStringLiteral("oss/a")));
    // The sentence is created with defaults and then changed field by field, so that each field
    // differs from what defaultsWhenCreated expects (interval 1, ease 2.5, no next review, group
    // "default").
    auto s = Sentence::create("s1", "a1", 1234.5, 5678.25, "Hello there.", "你好。");
    s->inReviewPool = true;
    s->interval = 12;
    s->easeFactor = 2.36;
    s->nextReview = utc(5000);
    s->isDeleted = true;
    s->groupId = "group_1";
    out.emplace_back("sentences", s);
    // Interval 4 and ease 1.3 move the word away from its creation defaults of interval 0 and ease
    // 2.5.
    auto w = Word::create("serendipity", "group_1", QStringLiteral("{\"word\":\"serendipity\"}"));
    w->interval = 4;
    w->easeFactor = 1.3;
    w->isDeleted = true;
    out.emplace_back("words", w);
    out.emplace_back("sentence_words", SentenceWord::create("s1", "hello", utc(6000)));
    out.emplace_back("review_history",
                     ReviewHistory::create("sh_7000_s1", "sentence", "s1", "hard", utc(7000), 1, 2, 2.5, 2.35, "group_1"));
    out.emplace_back("groups", Group::create("group_8000", "第二组", utc(8000), utc(9000), true, false));
    out.emplace_back("playback_states", PlaybackState::create("f1", "a1", "a.mp3", 61000, 95000, utc(10000)));
    auto settings = std::make_shared<AppSettings>();
    settings->minSentenceDuration = 1.5;
    settings->skipNonSpeech = false;
    settings->playMode = true;
    settings->token = "secret";
    settings->userId = "u1";
    settings->deviceId = "d1";
    // lastSyncAt is optional and starts empty; it is set here so that a filled map has to survive
    // the restart.
    settings->lastSyncAt = QMap<QString, QString>{{"sentences", "2024-01-01T00:00:00.000Z"}};
    settings->currentGroupId = "group_8000";
    settings->retainedFlag = false;
    settings->userEmail = "a@b.c";
    settings->accountCreatedAt = utc(11000);
    settings->syncVersion = 5;
    settings->folderLoopModes = QMap<QString, QString>{{"f1", "one"}};
    out.emplace_back("settings", settings);
    return out;
}
} // namespace

class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { AppDateUtils::clearNowOverride(); }

    // Each sample goes into its own box under the key "key" and its JSON is kept; after a reopen
    // each is read back through an untyped box and compared. A second reopen then reads through
    // typed boxes to check what the JSON comparison alone does not: the UTC time spec, the enum
    // value and the optional object key.
    void everyRecordSurvivesRestart() {
        TempStore t;
        std::vector<QByteArray> before;
        for (const auto &[boxName, v] : samples()) {
            t.store->openBox(boxName)->put(QStringLiteral("key"), v);
            before.push_back(json(v, t.store->types()));
        }
        t.reopenStore();
        int i = 0;
        for (const auto &[boxName, v] : samples()) {
            const Value back = t.store->openBox(boxName)->get(QStringLiteral("key"));
            QVERIFY2(back.is<std::shared_ptr<StoredObject>>(), qPrintable(boxName));
            // i walks the saved JSON in the same order that samples() produced the records.
            QCOMPARE(json(back, t.store->types()), before[size_t(i++)]);
        }
        t.reopenStore();
        auto settings = t.store->openBox<AppSettings>(QStringLiteral("settings")).get(QStringLiteral("key"));
        QCOMPARE(settings->lastSyncAt->value("sentences"), QStringLiteral("2024-01-01T00:00:00.000Z"));
        QCOMPARE(settings->accountCreatedAt.timeSpec(), Qt::UTC);
        auto audio = t.store->openBox<AudioFile>(QStringLiteral("audio_files")).get(QStringLiteral("key"));
        QCOMPARE(audio->storageType, StorageType::pending);
        QCOMPARE(*audio->objectKey, QStringLiteral("oss/a"));
    }

    void defaultsWhenCreated() {
        // A fixed "now" makes every creation stamp predictable; cleanup clears the override after
        // each test, so it does not leak into the next one.
        const QDateTime now = utc(1700000000000);
        AppDateUtils::setFixedNow(now);
        auto s = Sentence::create("s", "a", 0, 1, "e", "");
        QCOMPARE(s->interval, qint64(1));
        QCOMPARE(s->easeFactor, 2.5);
        // A new sentence has no next review, while a new word is due at once (its nextReview
        // equals now).
        QVERIFY(!s->nextReview.isValid());
        QCOMPARE(s->groupId, QStringLiteral("default"));
        QCOMPARE(s->updatedAt, now);
        auto w = Word::create("apple", "default");
        QCOMPARE(w->nextReview, now);
        QCOMPARE(w->interval, qint64(0));
        QCOMPARE(w->toString(), QStringLiteral("Word(word: apple, interval: 0, ease: 2.5)"));
        // Left out, the storage arguments default to external storage with no object key.
        auto a = AudioFile::create("a", "f", "/p", "p.mp3", 0, now, 0);
        QCOMPARE(a->storageType, StorageType::external);
        QVERIFY(!a->objectKey);
        auto g = Group::defaultGroup();
        QCOMPARE(g->id, QStringLiteral("default"));
        QCOMPARE(g->name, QStringLiteral("默认分组"));
        QVERIFY(g->isDefault && !g->isDeleted);
        QCOMPARE(g->createdAt, now);
        // Signed in means a non-empty token: a default token and a null token both count as signed
        // out, and "t" counts as signed in.
        AppSettings settings;
        QVERIFY(!settings.isLoggedIn());
        settings.token = QString();
        QVERIFY(!settings.isLoggedIn());
        settings.token = QStringLiteral("t");
        QVERIFY(settings.isLoggedIn());
        // Enum text takes the form "TypeName.value", and reviewRatingFromName reads the bare value
        // name back.
        QCOMPARE(storageTypeText(StorageType::internal), QStringLiteral("StorageType.internal"));
        QCOMPARE(reviewRatingText(ReviewRating::easy), QStringLiteral("ReviewRating.easy"));
        QCOMPARE(reviewRatingFromName("hard"), std::optional<ReviewRating>(ReviewRating::hard));
    }

    // Frames written by older or other versions of the application.
    void readRules_data() {
        // variant picks one change to a hand-built sentence frame, and opens says whether reading
        // it must succeed.
        QTest::addColumn<int>("variant");
        QTest::addColumn<bool>("opens");
        QTest::newRow("sentence without updatedAt") << 0 << true;
        QTest::newRow("sentence without groupId") << 1 << false;
        QTest::newRow("sentence with groupId of another type") << 2 << false;
        QTest::newRow("sentence with unknown field 40") << 3 << true;
        QTest::newRow("sentence with its fields in reverse order") << 4 << true;
        QTest::newRow("sentence with whole-number times as integers") << 5 << true;
        QTest::newRow("sentence with a null groupId") << 6 << false;
    }
    void readRules() {
        QFETCH(int, variant);
        QFETCH(bool, opens);
        TempStore t;
        const auto &types = t.store->types();
        // The fields are numbered 0 to 12 in order. Going by the checks below, field 10 is
        // updatedAt and the last one, field 12, is groupId.
        std::vector<std::pair<int, Value>> fields{
            {0, Value("s1")}, {1, Value("a1")}, {2, Value(10.0)}, {3, Value(20.0)}, {4, Value("Hi.")},
            {5, Value("")}, {6, Value(false)}, {7, Value(qint64(1))}, {8, Value(2.5)}, {9, Value()},
            {10, Value(utc(5))}, {11, Value(false)}, {12, Value("default")}};
        // Erasing at position 10 drops updatedAt, so the reader has to fill it in with the fixed
        // "now" set below.
        if (variant == 0) fields.erase(fields.begin() + 10);
        // pop_back removes groupId, which the reader treats as required: opening must throw a
        // Corrupt error that names groupId.
        if (variant == 1) fields.pop_back();
        if (variant == 2) fields.back().second = Value(qint64(3));
        // A field number the reader does not know, here 40, is skipped and the record still opens.
        if (variant == 3) fields.emplace_back(40, Value("from a newer version"));
        // Reversed fields still read correctly, which shows that fields are matched by their
        // number and not by their position.
        if (variant == 4) std::reverse(fields.begin(), fields.end());
        // Integers are accepted where the times are doubles: 10 and 20 read back as 10.0 and 20.0.
        if (variant == 5) {
            fields[2].second = Value(qint64(10));
            fields[3].second = Value(qint64(20));
        }
        if (variant == 6) fields.back().second = Value();
        // The frame is written straight to the box file, bypassing the store's own writer; "now"
        // is fixed only after this and before the read, because the read is where a missing
        // updatedAt gets filled in.
        writeFileBytes(t.path("sentences.qbox"), frames::recordFrame("s1", Sentence::kTypeId, fields, types));
        const QDateTime now = utc(1800000000000);
        AppDateUtils::setFixedNow(now);
        // Every row ends up in exactly one branch: a successful read requires opens, and a throw
        // requires !opens, so a row with the wrong expectation fails either way.
        try {
            auto s = t.store->openBox<Sentence>(QStringLiteral("sentences")).get(QStringLiteral("s1"));
            QVERIFY(opens);
            QCOMPARE(s->englishText, QStringLiteral("Hi."));
            QCOMPARE(s->updatedAt, variant == 0 ? now : utc(5));
            QCOMPARE(s->startTime, 10.0);
            QCOMPARE(s->endTime, 20.0);
            QCOMPARE(s->groupId, QStringLiteral("default"));
        } catch (const StoreError &e) {
            QVERIFY2(!opens, qPrintable(e.message()));
            QCOMPARE(e.kind(), StoreError::Kind::Corrupt);
            QVERIFY(e.message().contains(QStringLiteral("groupId")));
        }
    }

    void settingsDropRetiredFieldsOnSave() {
        TempStore t;
        const auto &types = t.store->types();
        // The fields are given out of order (11 comes last), and among them are field 0 and other
        // numbers that the rewritten frame drops; token (11) and syncVersion (19) are still read.
        const std::vector<std::pair<int, Value>> fields{
            {0, Value("retired")}, {3, Value(3.0)}, {4, Value(true)}, {8, Value(false)}, {9, Value(qint64(9))},
            {16, Value(true)}, {19, Value(qint64(5))}, {11, Value("tok")}};
        writeFileBytes(t.path("settings.qbox"), frames::recordFrame("app_settings", AppSettings::kTypeId, fields, types));
        auto box = t.store->openBox<AppSettings>(QStringLiteral("settings"));
        auto s = box.get(AppSettings::kKey);
        QVERIFY(s->isLoggedIn());
        QCOMPARE(s->syncVersion, qint64(5));
        // lastSyncAt has no field in this frame, so it stays empty.
        QVERIFY(!s->lastSyncAt);
        s->save();
        // The rewritten frame holds exactly the thirteen known fields.
        const QByteArray file = readFileBytes(t.path("settings.qbox"));
        // The first u32 of the file is used as the offset where the frame rewritten by save
        // starts.
        const qint64 second = ByteReader(file.constData(), file.constData() + file.size()).u32();
        const QByteArray frame = file.mid(second);
        // The key takes a two-byte length plus one byte per character, so 4 + keyLen skips the
        // four-byte frame header and the key.
        const int keyLen = 2 + int(AppSettings::kKey.size());
        // The type byte is 32 plus the type id, the same encoding storageTypeBytes builds by hand
        // as 32 + 7.
        QCOMPARE(int(quint8(frame[4 + keyLen])), 32 + AppSettings::kTypeId);
        QCOMPARE(int(quint8(frame[4 + keyLen + 1])), 13);
        QCOMPARE(int(quint8(frame[4 + keyLen + 2])), 3);  // first field number written
    }

    void storageTypeBytes_data() {
        // Bytes 0 to 2 map to internal, external and pending; the out-of-range byte 7 falls back
        // to internal.
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("type");
        QTest::newRow("0") << 0 << int(StorageType::internal);
        QTest::newRow("1") << 1 << int(StorageType::external);
        QTest::newRow("2") << 2 << int(StorageType::pending);
        QTest::newRow("7") << 7 << int(StorageType::internal);
    }
    void storageTypeBytes() {
        QFETCH(int, byte);
        QFETCH(int, type);
        TempStore t;
        // A raw record: the key, the type byte for type id 7, then one byte used as the enum
        // index, wrapped into a frame by frames::frame.
        const QByteArray raw = frames::keyBytes("x") + QByteArray(1, char(32 + 7)) + QByteArray(1, char(byte));
        writeFileBytes(t.path("e.qbox"), frames::frame(raw));
        const Value v = t.store->openBox(QStringLiteral("e"))->get(QStringLiteral("x"));
        QCOMPARE(int(v.as<EnumValue>().index), type);
    }

    // Both links are built from the same sentence and word, so they share the key "s1_apple": the
    // second put replaces the first and the box holds one entry.
    void linkKeyIsUnique() {
        TempStore t;
        auto links = t.store->openBox<SentenceWord>(QStringLiteral("sentence_words"));
        for (int i = 0; i < 2; ++i) {
            auto l = SentenceWord::create("s1", "apple");
            links.put(l->boxKey(), l);
        }
        QCOMPARE(links.length(), 1);
        QCOMPARE(links.keys().front().toString(), QStringLiteral("s1_apple"));
    }

    // registerRecordCodecs already registers the Folder codec, so registering it a second time
    // must throw StoreError; id 7 is registered, while 5 and 9 are not.
    void registryRejectsBadIds() {
        BoxStore s;
        registerRecordCodecs(s);
        QVERIFY_THROWS_EXCEPTION(StoreError, s.registerType(std::make_shared<RecordCodec<Folder>>()));
        QVERIFY(s.types().isRegistered(7));
        QVERIFY(!s.types().isRegistered(5));
        QVERIFY(!s.types().isRegistered(9));
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
