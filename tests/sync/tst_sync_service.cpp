// The sync engine against the fake service: selection and slices of the push, paging and
// bookmarks of the pull, the merge rules per record type, pulled deletions and their
// cascades, the clean-up before the push and after the pull, and failures mid-run.
#include "services/sync/sync_service.h"
#include "support/await_task.h"
#include "support/cloud_fixture.h"
#include "utils/app_date_utils.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

using namespace quorvel;

namespace {

// All times here are whole seconds after one fixed UTC instant, so data rows can give them as
// small integers: at(300) is five minutes after 08:00, and apiTime(300) is its wire string.
const QDateTime kBase = QDateTime(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC);
QDateTime at(int seconds) { return kBase.addSecs(seconds); }
QString apiTime(int seconds) { return AppDateUtils::toApiString(at(seconds)); }

// A CloudFixture signed in to the fake service, whose pull route answers from `pages`. Its helpers
// put records straight into the store and read back what the client sent.
struct SyncFixture : CloudFixture {
    // Built on the fixture's client and storage. `pages` is declared after it, and each test fills
    // it before the run.
    SyncService sync{*api, *app.storage};
    // Pull answers per table, one per page (offset / 50); later pages answer empty.
    QMap<QString, QList<QJsonObject>> pages;

    SyncFixture() {
        signIn();
        // Replaces the pull's default answer for every table. The page index is offset / 50, so
        // offset 100 asks for the third page of that table's list.
        service.on("POST", "/api/sync/pull", [this](const FakeRequest &r) {
            const QJsonObject body = r.json();
            // An unknown table gives an empty list, so every page index falls past its end.
            const QList<QJsonObject> list = pages.value(body.value("table").toString());
            const int page = body.value("offset").toInt() / 50;
            if (page < list.size()) return FakeResponse::json(list[page]);
            // Past the end of the list, or for a table without pages, the answer is an empty last
            // page with a null maxUpdatedAt, which leaves the table's bookmark as it was.
            return FakeResponse::json(QJsonObject{{"records", QJsonArray()}, {"hasMore", false}, {"maxUpdatedAt", QJsonValue()}});
        });
    }
    StorageService &st() { return *app.storage; }

    // Appends one answer to the table's list, so calls in order make pages 0, 1, 2. By default the
    // answer is a last page with maxUpdatedAt at 1000 seconds.
    void page(const QString &table, QJsonArray records, QJsonValue maxUpdatedAt = apiTime(1000), QJsonValue hasMore = false) {
        pages[table] << QJsonObject{{"records", records}, {"hasMore", hasMore}, {"maxUpdatedAt", maxUpdatedAt}};
    }
    // Runs a whole sync to its end, and keeps the progress reports only when a list is given.
    SyncResult run(QList<SyncProgress> *progress = nullptr) {
        return awaitTask(sync.sync([progress](const SyncProgress &p) {
            if (progress) progress->append(p);
        }));
    }
    // Every record pushed for the table, across all push requests, in the order they were sent.
    QList<QJsonObject> pushed(const QString &table) const {
        QList<QJsonObject> out;
        for (const FakeRequest &r : service.requestsTo("/api/sync/push")) {
            const QJsonObject body = r.json();
            if (body.value("table").toString() != table) continue;
            for (const QJsonValue &v : body.value("records").toArray()) out << v.toObject();
        }
        return out;
    }
    QList<QJsonObject> pullRequests(const QString &table) const {
        QList<QJsonObject> out;
        for (const FakeRequest &r : service.requestsTo("/api/sync/pull"))
            if (r.json().value("table").toString() == table) out << r.json();
        return out;
    }
    // Also stamps the current sync version, so the run does not treat the settings as old and
    // clear the bookmark (see versionStepClearsOldBookmarks).
    void setBookmark(const QString &table, const QString &time) {
        auto s = st().getSettings();
        // The map is created when the settings have none yet; the bookmarks of other tables are
        // kept.
        QMap<QString, QString> map = s->lastSyncAt.value_or(QMap<QString, QString>());
        map.insert(table, time);
        s->lastSyncAt = map;
        s->syncVersion = SyncService::kCurrentSyncVersion;
        st().saveSettings(s);
    }

    // Created at 0 with sort order 1; `updated` is its updatedAt in seconds.
    std::shared_ptr<Folder> folder(const QString &id, int updated = 0, bool deleted = false) {
        auto f = Folder::create(id, "folder " + id, at(0), 1, at(updated), deleted);
        st().folders().put(id, f);
        return f;
    }
    // An audio file stored as external, with duration 60, created and updated at 0.
    std::shared_ptr<AudioFile> audio(const QString &id, const QString &folderId, bool deleted = false) {
        auto a = AudioFile::create(id, folderId, QString(), id + ".mp3", 60, at(0), 1, false, StorageType::external, at(0), deleted);
        st().audioFiles().put(id, a);
        return a;
    }
    // A sentence updated at 0, with the English text "Hello <id>" and a Chinese text, so a merge
    // that takes the pulled content shows in its texts.
    std::shared_ptr<Sentence> sentence(const QString &id, const QString &audioId = "a1", const QString &groupId = "default") {
        auto s = Sentence::create(id, audioId, 0, 1000, "Hello " + id, "你好");
        s->groupId = groupId;
        s->updatedAt = at(0);
        st().sentences().put(id, s);
        return s;
    }
    // A word due at 100 seconds and updated at 0, with the progress Word::create gives it.
    std::shared_ptr<Word> word(const QString &w, const QString &groupId = "default") {
        auto r = Word::create(w, groupId);
        r->nextReview = at(100);
        r->updatedAt = at(0);
        st().words().put(w, r);
        return r;
    }
    // Stored under its box key, which the tests read back as "<sentenceId>_<word>", for example
    // "s1_apple".
    void link(const QString &sentenceId, const QString &w) {
        auto l = SentenceWord::create(sentenceId, w, at(0));
        st().sentenceWords().put(l->boxKey(), l);
    }
    // A review rated good at 0 seconds, with interval 1 to 3 and ease 2.5 to 2.6. itemId names the
    // sentence or word, and `type` says which of the two it is.
    void history(const QString &id, const QString &type, const QString &itemId, const QString &groupId = "default") {
        auto h = ReviewHistory::create(id, type, itemId, "good", at(0), 1, 3, 2.5, 2.6, groupId);
        st().reviewHistory().put(id, h);
    }
};

// A pulled sentence whose content (audio file, group, texts) always differs from what sentence()
// stores, so a test can see whether content came from the pull. Only progress and time vary.
QJsonObject wireSentence(const QString &id, int updated, qint64 interval, double ease, QJsonValue nextReview) {
    return QJsonObject{{"id", id}, {"audioFileId", "a-remote"}, {"groupId", "g-remote"}, {"startTime", 500.5}, {"endTime", 1500},
                       {"englishText", "Remote text"}, {"chineseText", QJsonValue()}, {"inReviewPool", true},
                       {"interval", interval}, {"easeFactor", ease}, {"nextReview", nextReview},
                       {"updatedAt", apiTime(updated)}, {"isDeleted", false}};
}

// Every record of a store as it travels, per table and key.
QMap<QString, QMap<QString, QJsonObject>> everythingIn(StorageService &st) {
    // Keyed by table name, then by the same key each box uses, with each record in its wire form.
    // Comparing two such maps compares every field that travels.
    QMap<QString, QMap<QString, QJsonObject>> out;
    st.folders().forEach([&](const Folder &r) { out["folders"][r.id] = syncwire::toWire(r); });
    st.audioFiles().forEach([&](const AudioFile &r) { out["audio_files"][r.id] = syncwire::toWire(r); });
    st.groups().forEach([&](const Group &r) { out["groups"][r.id] = syncwire::toWire(r); });
    st.sentences().forEach([&](const Sentence &r) { out["sentences"][r.id] = syncwire::toWire(r); });
    st.words().forEach([&](const Word &r) { out["words"][r.word] = syncwire::toWire(r); });
    st.sentenceWords().forEach([&](const SentenceWord &r) { out["sentence_words"][r.boxKey()] = syncwire::toWire(r); });
    st.reviewHistory().forEach([&](const ReviewHistory &r) { out["review_histories"][r.id] = syncwire::toWire(r); });
    return out;
}

// One installation: its own data directory and client, signed in to the shared account.
struct Machine {
    // Each machine has its own data directory. Both store the same token, so the fake service
    // treats them as one account.
    AppFixture app;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<SyncService> sync;

    explicit Machine(const FakeService &service) {
        app.start();
        api = std::make_unique<ApiClient>(*app.storage);
        api->init(ApiClient::Options{service.baseUrl(), CloudFixture::quick()});
        sync = std::make_unique<SyncService>(*api, *app.storage);
        auto s = app.storage->getSettings();
        s->token = QStringLiteral("tok-shared-account");
        s->userId = QStringLiteral("user-1");
        app.storage->saveSettings(s);
    }
    StorageService &st() { return *app.storage; }
    void run() {
        // A failed run fails the test with the run's own message.
        const SyncResult result = awaitTask(sync->sync({}));
        QVERIFY2(result.success, qPrintable(result.errorMessage));
    }
    // Everything that travels, per table and key: what two machines must agree on.
    QMap<QString, QMap<QString, QJsonObject>> everything() { return everythingIn(st()); }
};

// The box's keys as display strings, in the order the box yields them.
template <class T> QStringList keysOf(const store::Box<T> &box) {
    QStringList out;
    for (const store::Key &k : box.keys()) out << k.display();
    return out;
}

// The wire value of a time, or JSON null for a negative number.
QJsonValue timeOrNull(int seconds) { return seconds < 0 ? QJsonValue() : QJsonValue(apiTime(seconds)); }

} // namespace

class TestSyncService : public QObject {
    Q_OBJECT
private slots:
    // Now is fixed at 5000 seconds for every test. A pulled history without its own updatedAt gets
    // this time (see linksAndHistoriesAreInsertOnly).
    void init() { AppDateUtils::setFixedNow(at(5000)); }
    void cleanup() { AppDateUtils::clearNowOverride(); }

    // ---- merge rules ------------------------------------------------------------------

    // Seconds < 0 stand for "no next review".
    void sentenceMerge_data() {
        QTest::addColumn<int>("localUpdated");
        QTest::addColumn<qint64>("localInterval");
        QTest::addColumn<double>("localEase");
        QTest::addColumn<int>("localNext");
        QTest::addColumn<int>("pulledUpdated");
        QTest::addColumn<qint64>("pulledInterval");
        QTest::addColumn<double>("pulledEase");
        QTest::addColumn<int>("pulledNext");
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<double>("ease");
        QTest::addColumn<int>("next");
        QTest::addColumn<bool>("contentFromPull");
        // These rows check the merge rules. Interval and ease take the larger value. Next review
        // takes the earlier of two dates, or the only one present. updatedAt always takes the
        // pulled time, and content comes only from a strictly newer pull. In this row: interval
        // max(2, 6) = 6, ease 2.7, next review min(400, 300) = 300, and since 200 > 100 the
        // content comes over.
        QTest::newRow("newer pull, larger progress") << 100 << qint64(2) << 2.5 << 400 << 200 << qint64(6) << 2.7 << 300
                                                     << qint64(6) << 2.7 << 300 << true;
        // The pull is at 100 against the local 200, so the content stays local, yet interval 9,
        // ease 2.9 and the earlier review at 350 still come over.
        QTest::newRow("older pull still raises progress") << 200 << qint64(2) << 2.5 << 400 << 100 << qint64(9) << 2.9 << 350
                                                          << qint64(9) << 2.9 << 350 << false;
        // The newer copy brings its content but not its smaller interval 1 or ease 1.3, and
        // min(300, 900) keeps the review at 300.
        QTest::newRow("newer pull never lowers progress") << 100 << qint64(9) << 2.9 << 300 << 200 << qint64(1) << 1.3 << 900
                                                          << qint64(9) << 2.9 << 300 << true;
        // Both are at 100, so the pull is not newer and the content stays local, though the
        // progress is the same anyway.
        QTest::newRow("equal time is not newer") << 100 << qint64(1) << 2.5 << 300 << 100 << qint64(1) << 2.5 << 300
                                                 << qint64(1) << 2.5 << 300 << false;
        QTest::newRow("local without next review takes the pulled") << 100 << qint64(1) << 2.5 << -1 << 50 << qint64(1) << 2.5
                                                                    << 700 << qint64(1) << 2.5 << 700 << false;
        // A pulled null review date leaves the local 600 in place while the newer content comes
        // over.
        QTest::newRow("pulled null keeps the local") << 100 << qint64(1) << 2.5 << 600 << 200 << qint64(1) << 2.5 << -1
                                                     << qint64(1) << 2.5 << 600 << true;
        QTest::newRow("both absent stay absent") << 100 << qint64(1) << 2.5 << -1 << 200 << qint64(1) << 2.5 << -1
                                                 << qint64(1) << 2.5 << -1 << true;
        // Against a local ease that is not a number, the pulled 3.1 is not taken. The check below
        // uses isnan because NaN never equals itself.
        QTest::newRow("local ease not a number stays") << 100 << qint64(1) << qQNaN() << 600 << 200 << qint64(1) << 3.1 << 600
                                                       << qint64(1) << qQNaN() << 600 << true;
    }
    void sentenceMerge() {
        QFETCH(int, localUpdated);
        QFETCH(qint64, localInterval);
        QFETCH(double, localEase);
        QFETCH(int, localNext);
        QFETCH(int, pulledUpdated);
        QFETCH(qint64, pulledInterval);
        QFETCH(double, pulledEase);
        QFETCH(int, pulledNext);
        QFETCH(qint64, interval);
        QFETCH(double, ease);
        QFETCH(int, next);
        QFETCH(bool, contentFromPull);
        SyncFixture f;
        auto local = f.sentence("s1");
        local->updatedAt = at(localUpdated);
        local->interval = localInterval;
        local->easeFactor = localEase;
        local->nextReview = localNext < 0 ? QDateTime() : at(localNext);
        // The local copy is marked deleted, so every row also checks that a live pulled copy
        // clears the flag.
        local->isDeleted = true;   // a pulled live copy brings it back
        local->save();

        // Merges one pulled page directly, without a run or any request.
        f.sync._mergeRecords("sentences", QJsonArray{wireSentence("s1", pulledUpdated, pulledInterval, pulledEase, timeOrNull(pulledNext))});

        // The box's own object carries the merge, and so does the file.
        f.app.restart();
        const auto s = f.st().sentences().get("s1");
        QCOMPARE(s->interval, interval);
        if (std::isnan(ease)) QVERIFY(std::isnan(s->easeFactor));
        else QCOMPARE(s->easeFactor, ease);
        QCOMPARE(s->nextReview, next < 0 ? QDateTime() : at(next));
        // updatedAt becomes the pulled time in every row, including the older ones.
        QCOMPARE(s->updatedAt, at(pulledUpdated));
        QCOMPARE(s->isDeleted, false);
        QCOMPARE(s->englishText, contentFromPull ? QStringLiteral("Remote text") : QStringLiteral("Hello s1"));
        QCOMPARE(s->groupId, contentFromPull ? QStringLiteral("g-remote") : QStringLiteral("default"));
        // The pulled chineseText is null, which arrives as an empty string.
        QCOMPARE(s->chineseText, contentFromPull ? QString() : QStringLiteral("你好"));
        QCOMPARE(s->audioFileId, contentFromPull ? QStringLiteral("a-remote") : QStringLiteral("a1"));
    }

    void mergeChangesTheObjectTheBoxHolds() {
        SyncFixture f;
        auto local = f.sentence("s1");
        // The object returned by sentence() is the one the merge changes in place, so its interval
        // is 7 without reading it again.
        f.sync._mergeRecords("sentences", QJsonArray{wireSentence("s1", 200, 7, 2.6, apiTime(300))});
        QCOMPARE(local->interval, qint64(7));
        local->englishText = "edited after the merge";
        local->save();   // still the box's object: the edit is not lost
        QCOMPARE(f.st().sentences().get("s1")->englishText, QStringLiteral("edited after the merge"));
    }

    void laterRecordOfAPageSeesTheEarlierMerge() {
        SyncFixture f;
        f.sentence("s1");
        // Two copies of s1 on one page. The second, older copy merges against the first copy's
        // result, so the interval is max(4, 2) = 4 and the review is 400, the earlier of the two
        // pulled dates.
        f.sync._mergeRecords("sentences", QJsonArray{wireSentence("s1", 300, 4, 2.6, apiTime(500)),
                                                     wireSentence("s1", 200, 2, 2.5, apiTime(400))});
        const auto s = f.st().sentences().get("s1");
        QCOMPARE(s->interval, qint64(4));
        QCOMPARE(s->nextReview, at(400));
        QCOMPARE(s->updatedAt, at(200));   // the pulled time, even an older one
    }

    // A record that comes back as it is held (what a pull returns after a push) is not
    // written again; any change to what the merge keeps is.
    void unchangedRecordIsNotWrittenAgain_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("updated");
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<double>("ease");
        QTest::addColumn<int>("next");
        QTest::addColumn<bool>("written");
        // Held: updated 100, interval 3, ease 2.5, next review 400.
        for (const char *table : {"sentences", "words"}) {
            // Row names carry the table as a prefix, so each case runs once for sentences and once
            // for words.
            const QByteArray t(table);
            QTest::newRow(t + ": as held") << QString(t) << 100 << qint64(3) << 2.5 << 400 << false;
            // Interval 2 and ease 2.4 lose to 3 and 2.5, and 500 loses to 400, so the merge keeps
            // every value. At the same time 100 the differing pulled content is not taken either,
            // so nothing is written.
            QTest::newRow(t + ": smaller progress, later review") << QString(t) << 100 << qint64(2) << 2.4 << 500 << false;
            QTest::newRow(t + ": larger interval") << QString(t) << 100 << qint64(4) << 2.5 << 400 << true;
            QTest::newRow(t + ": larger ease") << QString(t) << 100 << qint64(3) << 2.6 << 400 << true;
            QTest::newRow(t + ": earlier review") << QString(t) << 100 << qint64(3) << 2.5 << 300 << true;
            // An older time still changes updatedAt, which the merge always takes from the pull,
            // so the record is written again.
            QTest::newRow(t + ": older time") << QString(t) << 50 << qint64(3) << 2.5 << 400 << true;
            QTest::newRow(t + ": newer time") << QString(t) << 150 << qint64(3) << 2.5 << 400 << true;
        }
    }
    void unchangedRecordIsNotWrittenAgain() {
        QFETCH(QString, table);
        QFETCH(int, updated);
        QFETCH(qint64, interval);
        QFETCH(double, ease);
        QFETCH(int, next);
        QFETCH(bool, written);
        SyncFixture f;
        store::BoxBase *box = nullptr;
        QJsonObject pulled;
        if (table == "sentences") {
            auto s = f.sentence("s1");
            s->updatedAt = at(100), s->interval = 3, s->easeFactor = 2.5, s->nextReview = at(400);
            s->save();
            box = f.st().sentences().base();
            // The pulled sentence also carries different content, which only a newer time would
            // bring over.
            pulled = wireSentence("s1", updated, interval, ease, apiTime(next));
        } else {
            auto w = f.word("apple");
            w->updatedAt = at(100), w->interval = 3, w->easeFactor = 2.5, w->nextReview = at(400);
            w->save();
            box = f.st().words().base();
            pulled = QJsonObject{{"word", "apple"}, {"groupId", "g2"}, {"meaning", "n. 苹果"}, {"interval", interval},
                                 {"easeFactor", ease}, {"nextReview", apiTime(next)}, {"updatedAt", apiTime(updated)},
                                 {"isDeleted", false}};
        }
        // The write offset is read before the merge; a larger offset afterwards is how a write is
        // detected.
        const qint64 size = box->writeOffset();
        f.sync._mergeRecords(table, QJsonArray{pulled});
        QCOMPARE(box->writeOffset() > size, written);
    }

    void wordMerge_data() {
        QTest::addColumn<int>("pulledUpdated");
        QTest::addColumn<qint64>("pulledInterval");
        QTest::addColumn<double>("pulledEase");
        QTest::addColumn<int>("pulledNext");
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<double>("ease");
        QTest::addColumn<int>("next");
        QTest::addColumn<QString>("groupId");
        // Local: updated 100, interval 3, ease 2.5, next 100, group "default".
        QTest::newRow("newer and further") << 200 << qint64(5) << 2.6 << 300 << qint64(5) << 2.6 << 100 << "g2";
        // Against the local word (interval 3, updated 100, due 100), a newer pull gives interval
        // 5, ease 2.6 and group g2 but keeps the earlier review at 100. An older pull changes no
        // progress except for its earlier review at 60.
        QTest::newRow("older and earlier") << 50 << qint64(1) << 2.0 << 60 << qint64(3) << 2.5 << 60 << "default";
        // A newer pull whose group is null sets the word's group to "default"; an empty groupId in
        // a row is sent as JSON null.
        QTest::newRow("newer null group is the default") << 200 << qint64(3) << 2.5 << 100 << qint64(3) << 2.5 << 100 << "";
    }
    void wordMerge() {
        QFETCH(int, pulledUpdated);
        QFETCH(qint64, pulledInterval);
        QFETCH(double, pulledEase);
        QFETCH(int, pulledNext);
        QFETCH(qint64, interval);
        QFETCH(double, ease);
        QFETCH(int, next);
        QFETCH(QString, groupId);
        SyncFixture f;
        auto w = f.word("apple");
        w->interval = 3;
        w->updatedAt = at(100);
        w->save();
        f.sync._mergeRecords("words", QJsonArray{QJsonObject{
            {"word", "apple"}, {"groupId", groupId.isEmpty() ? QJsonValue() : QJsonValue(groupId)}, {"meaning", "n. 苹果"},
            {"interval", pulledInterval}, {"easeFactor", pulledEase}, {"nextReview", apiTime(pulledNext)},
            {"updatedAt", apiTime(pulledUpdated)}, {"isDeleted", false}}});
        const auto r = f.st().words().get("apple");
        QCOMPARE(r->interval, interval);
        QCOMPARE(r->easeFactor, ease);
        QCOMPARE(r->nextReview, at(next));
        QCOMPARE(r->updatedAt, at(pulledUpdated));
        QCOMPARE(r->groupId, groupId.isEmpty() ? QStringLiteral("default") : groupId);
        // The local word has no meaning, so a meaning appears only when a newer pull brings the
        // content.
        QCOMPARE(r->meaning.has_value(), pulledUpdated > 100);
    }

    void folderMerge_data() {
        QTest::addColumn<int>("pulledUpdated");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("sortOrder");
        // A folder takes the whole pulled record only when it is strictly newer. An equal or older
        // time changes nothing, including updatedAt.
        QTest::newRow("same time changes nothing") << 100 << "folder f1" << qint64(1);
        QTest::newRow("one second newer replaces") << 101 << "Remote" << qint64(9);
        QTest::newRow("older changes nothing") << 99 << "folder f1" << qint64(1);
    }
    void folderMerge() {
        QFETCH(int, pulledUpdated);
        QFETCH(QString, name);
        QFETCH(qint64, sortOrder);
        SyncFixture f;
        f.folder("f1", 100);
        f.sync._mergeRecords("folders", QJsonArray{QJsonObject{{"id", "f1"}, {"name", "Remote"}, {"sortOrder", 9},
                                                               {"createdAt", apiTime(0)}, {"updatedAt", apiTime(pulledUpdated)}, {"isDeleted", false}}});
        const auto r = f.st().folders().get("f1");
        QCOMPARE(r->name, name);
        QCOMPARE(r->sortOrder, sortOrder);
        // Unlike sentences and words, a folder keeps its own updatedAt of 100 when the pull is
        // older: max(100, 99) = 100.
        QCOMPARE(r->updatedAt, at(qMax(100, pulledUpdated)));
    }

    void newAudioFileWaitsForDownload() {
        SyncFixture f;
        auto mine = f.audio("a1", "f1");
        mine->filePath = "/music/a1.mp3";
        mine->save();
        // A record never held here: it arrives with a storage key but no local file.
        const QJsonObject remote{{"id", "a2"}, {"folderId", "f1"}, {"fileName", "lesson.mp3"}, {"duration", 61},
                                 {"isProcessed", true}, {"objectKey", "audio/u/a2.mp3"}, {"sortOrder", QJsonValue()},
                                 {"createdAt", apiTime(0)}, {"updatedAt", apiTime(10)}, {"isDeleted", false}};
        // The same file as a1, but newer (10 against 0) and renamed.
        QJsonObject newerMine = remote;
        newerMine["id"] = "a1";
        newerMine["fileName"] = "renamed.mp3";
        f.sync._mergeRecords("audio_files", QJsonArray{remote, newerMine});
        const auto a2 = f.st().audioFiles().get("a2");
        // A new file from the pull waits for download: pending, with no path, and its null
        // sortOrder becomes 0.
        QCOMPARE(a2->storageType, StorageType::pending);
        QCOMPARE(a2->filePath, QString());
        QCOMPARE(a2->sortOrder, qint64(0));
        QCOMPARE(a2->objectKey, std::optional<QString>("audio/u/a2.mp3"));
        const auto a1 = f.st().audioFiles().get("a1");
        QCOMPARE(a1->fileName, QStringLiteral("renamed.mp3"));
        QCOMPARE(a1->filePath, QStringLiteral("/music/a1.mp3"));   // this machine's own
        // A newer pull updates a1's metadata but keeps where this machine stores the file.
        QCOMPARE(a1->storageType, StorageType::external);
    }

    void linksAndHistoriesAreInsertOnly() {
        SyncFixture f;
        f.link("s1", "apple");
        f.history("h1", "sentence", "s1");
        // The first link and the first history already exist with other values; the second of each
        // is new.
        f.sync._mergeRecords("sentence_words", QJsonArray{
            QJsonObject{{"sentenceId", "s1"}, {"word", "apple"}, {"addedAt", apiTime(900)}},
            QJsonObject{{"sentenceId", "s2"}, {"word", "pear"}, {"addedAt", apiTime(900)}}});
        f.sync._mergeRecords("review_histories", QJsonArray{
            QJsonObject{{"id", "h1"}, {"itemType", "sentence"}, {"itemId", "s1"}, {"rating", "again"}, {"reviewedAt", apiTime(900)},
                        {"intervalBefore", 5}, {"intervalAfter", 1}, {"easeFactorBefore", 2.5}, {"easeFactorAfter", 2.3},
                        {"groupId", "g9"}},
            QJsonObject{{"id", "h2"}, {"itemType", "word"}, {"itemId", "pear"}, {"rating", "easy"}, {"reviewedAt", apiTime(900)},
                        {"intervalBefore", 1}, {"intervalAfter", 4}, {"easeFactorBefore", 2.5}, {"easeFactorAfter", 2.65},
                        {"groupId", QJsonValue()}, {"isDeleted", QJsonValue()}}});
        // Links and histories are insert-only: the held link keeps its time 0 and the held history
        // keeps its rating, though the pulled copies differ.
        QCOMPARE(f.st().sentenceWords().get("s1_apple")->addedAt, at(0));
        QCOMPARE(f.st().sentenceWords().get("s2_pear")->addedAt, at(900));
        QCOMPARE(f.st().reviewHistory().get("h1")->rating, QStringLiteral("good"));
        const auto h2 = f.st().reviewHistory().get("h2");
        // A null group on a pulled history becomes "default", and a null isDeleted is accepted.
        QCOMPARE(h2->groupId, QStringLiteral("default"));
        QCOMPARE(h2->intervalAfter, qint64(4));
        // Pulled histories carry no updatedAt, so h2 gets the fixed now from init(), which is 5000
        // seconds.
        QCOMPARE(h2->updatedAt, at(5000));
    }

    void malformedRecordFailsThePageBeforeItsWrite_data() {
        QTest::addColumn<QJsonValue>("bad");
        QTest::addColumn<QString>("message");
        // Each row spoils one copy of the same valid sentence s2, in one way.
        const QJsonObject good = wireSentence("s2", 300, 8, 2.8, apiTime(10));
        QJsonObject missing = good;
        missing.remove("interval");
        QJsonObject fraction = good;
        fraction["interval"] = 2.5;
        QJsonObject text = good;
        text["easeFactor"] = "2.5";
        QJsonObject badTime = good;
        badTime["updatedAt"] = "yesterday at 500";
        QTest::newRow("missing interval") << QJsonValue(missing) << "数据解析失败，请检查数据完整性或联系客服";
        QTest::newRow("fractional interval") << QJsonValue(fraction) << "数据解析失败，请检查数据完整性或联系客服";
        QTest::newRow("ease as text") << QJsonValue(text) << "数据解析失败，请检查数据完整性或联系客服";
        QTest::newRow("not an object") << QJsonValue(42) << "数据解析失败，请检查数据完整性或联系客服";
        // An updatedAt that does not parse fails with a different message from the four malformed
        // shapes above.
        QTest::newRow("time that does not parse") << QJsonValue(badTime) << "同步失败，请稍后重试";
    }
    void malformedRecordFailsThePageBeforeItsWrite() {
        QFETCH(QJsonValue, bad);
        QFETCH(QString, message);
        SyncFixture f;
        f.sentence("s1");
        f.sentence("s3");
        // The bad record comes last, after a valid update of s1 and a deletion of s3, so neither
        // of those may be applied before the page fails.
        f.page("sentences", QJsonArray{wireSentence("s1", 300, 8, 2.8, apiTime(10)),
                                       QJsonObject{{"id", "s3"}, {"isDeleted", true}}, bad});
        const SyncResult result = f.run();
        QVERIFY(!result.success);
        QCOMPARE(result.errorMessage, message);
        // A failed run reports no counts at all.
        QVERIFY(result.counts.isEmpty());
        QCOMPARE(f.st().sentences().get("s1")->interval, qint64(1));   // not even in memory
        QVERIFY(f.st().sentences().containsKey("s3"));                // its deletion did not run
        // s2 is the id of the damaged copy, so it must not be created.
        QVERIFY(!f.st().sentences().containsKey("s2"));
    }

    // ---- pulled deletions ---------------------------------------------------------------

    void pulledDeletionWinsAndCascades() {
        SyncFixture f;
        auto s1 = f.sentence("s1");
        s1->updatedAt = at(9000);   // edited here after the last run
        s1->save();
        f.sentence("s2");
        f.link("s1", "apple");
        f.link("s2", "apple");
        f.history("sh_1_s1", "sentence", "s1");
        f.history("wh_1_s1", "word", "s1");   // a word that happens to be spelt like the id
        // The pulled deletion of s1 wins over the local edit at 9000. The unknown id "gone" is
        // passed over without an error.
        f.sync._mergeRecords("sentences", QJsonArray{QJsonObject{{"id", "s1"}, {"isDeleted", true}},
                                                     QJsonObject{{"id", "gone"}, {"isDeleted", true}}});
        QVERIFY(!f.st().sentences().containsKey("s1"));
        QVERIFY(f.st().sentences().containsKey("s2"));
        // Only s1's link and its sentence-type history go. The word-type history with itemId s1
        // stays, because histories are matched by type as well as by item.
        QVERIFY(!f.st().sentenceWords().containsKey("s1_apple"));
        QVERIFY(f.st().sentenceWords().containsKey("s2_apple"));
        QVERIFY(!f.st().reviewHistory().containsKey("sh_1_s1"));
        QVERIFY(f.st().reviewHistory().containsKey("wh_1_s1"));
    }

    // A few pulled deletions are looked up key by key, many are found in one pass over
    // the box: both remove exactly the named records and what hangs on them, whatever
    // the ids' lengths, and nothing of another type that happens to share an id.
    void pulledDeletionsOfAnyNumberRemoveExactlyTheirs_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("count");   // of 100 records, every third from the first
        QTest::newRow("two sentences") << "sentences" << 2;
        QTest::newRow("thirty sentences") << "sentences" << 30;
        QTest::newRow("two words") << "words" << 2;
        QTest::newRow("thirty words") << "words" << 30;
    }
    void pulledDeletionsOfAnyNumberRemoveExactlyTheirs() {
        QFETCH(QString, table);
        QFETCH(int, count);
        SyncFixture f;
        QStringList ids;
        for (int i = 0; i < 100; ++i) {
            // Ids of several lengths; the words are spelt like the sentences' ids.
            const QString id = QStringLiteral("x%1").arg(i * 37 % 1000, i % 3 + 1, 10, QLatin1Char('0'));
            ids << id;
            f.sentence(id);
            f.word(id);
            // Each id is both a sentence and a word, linked to itself, with one history of each
            // type, so a deletion of one type must leave the records of the other type.
            f.link(id, id);
            f.history("sh_" + id, "sentence", id);
            f.history("wh_" + id, "word", id);
        }
        QJsonArray records;
        QSet<QString> gone;
        for (int i = 0; i < count; ++i) {
            gone.insert(ids[i * 3]);
            // Every third id from the first (ids[0], ids[3], and so on) is deleted: 2 or 30 of
            // them.
            records.append(QJsonObject{{table == "words" ? "word" : "id", ids[i * 3]}, {"isDeleted", true}});
        }
        f.sync._mergeRecords(table, records);
        const bool words = table == "words";
        for (const QString &id : std::as_const(ids)) {
            const bool removed = gone.contains(id);
            // A word deletion keeps every sentence, and a sentence deletion keeps every word.
            QCOMPARE(f.st().sentences().containsKey(id), words || !removed);
            QCOMPARE(f.st().words().containsKey(id), !words || !removed);
            // The self-link hangs on both records, so it goes whichever table deleted the id.
            QCOMPARE(f.st().sentenceWords().containsKey(SentenceWord::keyFor(id, id)), !removed);
            QCOMPARE(f.st().reviewHistory().containsKey("sh_" + id), words || !removed);
            QCOMPARE(f.st().reviewHistory().containsKey("wh_" + id), !words || !removed);
        }
        QCOMPARE(f.st().sentences().length(), words ? 100 : 100 - count);
        // Each deletion takes exactly one of the 200 histories, the one of its own type.
        QCOMPARE(f.st().reviewHistory().length(), 200 - count);
    }

    // The service hands a word's deletion out before links and histories made for it
    // earlier (tables come in order): those arriving in the same run are not taken, whether
    // the word was held here or never reached this machine. Sent again live after its
    // deletion, the word keeps them.
    void dependantsPulledAfterTheirParentsDeletion_data() {
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("sentAgain");
        QTest::newRow("held here") << true << false;
        QTest::newRow("never held here") << false << false;
        QTest::newRow("deleted, then sent again") << true << true;
    }
    void dependantsPulledAfterTheirParentsDeletion() {
        QFETCH(bool, held);
        QFETCH(bool, sentAgain);
        SyncFixture f;
        f.sentence("s1");
        if (held) f.word("pear");
        // The live copy, updated at 300, that the second words page sends back in the sent-again
        // row.
        const QJsonObject live{{"word", "pear"}, {"groupId", "default"}, {"meaning", QJsonValue()}, {"interval", 1},
                               {"easeFactor", 2.5}, {"nextReview", apiTime(100)}, {"updatedAt", apiTime(300)}, {"isDeleted", false}};
        // hasMore is true only when a second words page follows with the live copy.
        f.page("words", {QJsonObject{{"word", "pear"}, {"isDeleted", true}}}, apiTime(200), sentAgain);
        if (sentAgain) f.page("words", {live}, apiTime(300));
        f.page("sentence_words", {QJsonObject{{"sentenceId", "s1"}, {"word", "pear"}, {"addedAt", apiTime(50)}},
                                  QJsonObject{{"sentenceId", "s1"}, {"word", "plum"}, {"addedAt", apiTime(50)}}});
        // The word-type history of pear hangs on the deleted word; the sentence-type one only
        // shares the item id.
        f.page("review_histories",
               {QJsonObject{{"id", "wh_1_pear"}, {"itemType", "word"}, {"itemId", "pear"}, {"rating", "good"},
                            {"reviewedAt", apiTime(60)}, {"intervalBefore", 1}, {"intervalAfter", 2}, {"easeFactorBefore", 2.5},
                            {"easeFactorAfter", 2.6}, {"groupId", "default"}},
                QJsonObject{{"id", "sh_1_pear"}, {"itemType", "sentence"}, {"itemId", "pear"}, {"rating", "good"},
                            {"reviewedAt", apiTime(60)}, {"intervalBefore", 1}, {"intervalAfter", 2}, {"easeFactorBefore", 2.5},
                            {"easeFactorAfter", 2.6}, {"groupId", "default"}}});
        QVERIFY(f.run().success);
        // Without the live copy, neither the word nor the link and history pulled after its
        // deletion are taken, even when the word was never held here.
        QCOMPARE(f.st().words().containsKey("pear"), sentAgain);
        QCOMPARE(f.st().sentenceWords().containsKey("s1_pear"), sentAgain);
        QCOMPARE(f.st().reviewHistory().containsKey("wh_1_pear"), sentAgain);
        // Others are untouched: a link to another word, a sentence's history of that id.
        QVERIFY(f.st().sentenceWords().containsKey("s1_plum"));
        QVERIFY(f.st().reviewHistory().containsKey("sh_1_pear"));
    }

    // The same for whole chains: a folder's deletion before its file, the file's sentence
    // and their links and histories; a group's deletion before a word and a sentence of it.
    // Sent again live after its deletion, the folder keeps them.
    void recordsPulledAfterTheirFolderOrGroupsDeletion_data() {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<bool>("sentAgain");
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("folder sent again") << "folder" << true;
        QTest::newRow("group") << "group" << false;
    }
    void recordsPulledAfterTheirFolderOrGroupsDeletion() {
        QFETCH(QString, parent);
        QFETCH(bool, sentAgain);
        SyncFixture f;
        f.folder("f1");
        f.audio("a1", "f1");
        f.word("plum");
        // Gives a record the pulled time 300 and, when asked, the deletion flag, then returns its
        // wire form.
        const auto wire = [](auto record, bool deleted = false) {
            record->isDeleted = deleted;
            record->updatedAt = at(300);
            return syncwire::toWire(*record);
        };
        const bool folder = parent == "folder";
        if (folder) {
            // The folder f9 is deleted on the first folders page; in the sent-again row, a second
            // page brings it back live.
            f.page("folders", {wire(Folder::create("f9", "Gone", at(0), 1, at(0)), true)}, apiTime(200), sentAgain);
            if (sentAgain) f.page("folders", {wire(Folder::create("f9", "Back", at(0), 1, at(0)))});
            // a9 hangs on the deleted f9, and a8 on the held folder f1.
            f.page("audio_files", {wire(AudioFile::create("a9", "f9", QString(), "a9.mp3", 60, at(0), 1)),
                                   wire(AudioFile::create("a8", "f1", QString(), "a8.mp3", 60, at(0), 2))});
        } else {
            // group_9 is deleted, and the word pear of that group arrives afterwards.
            f.page("groups", {wire(Group::create("group_9", "Gone", at(0), at(0)), true)});
            f.page("words", {wire(Word::create("pear", "group_9"))});
        }
        // s9 hangs on a9 in the folder rows and on group_9 in the group row; s8 hangs only on held
        // records.
        auto orphan = Sentence::create("s9", folder ? "a9" : "a1", 0, 1000, "Gone", "");
        orphan->groupId = folder ? "default" : "group_9";
        f.page("sentences", {wire(orphan), wire(Sentence::create("s8", "a1", 0, 1000, "Kept", ""))});
        f.page("sentence_words", {syncwire::toWire(*SentenceWord::create("s9", "plum", at(50))),
                                  syncwire::toWire(*SentenceWord::create("s8", "plum", at(50)))});
        f.page("review_histories", {syncwire::toWire(*ReviewHistory::create("sh_1_s9", "sentence", "s9", "good", at(60), 1, 2, 2.5, 2.6, "default")),
                                    syncwire::toWire(*ReviewHistory::create("sh_1_s8", "sentence", "s8", "good", at(60), 1, 2, 2.5, 2.6, "default"))});
        QVERIFY(f.run().success);
        const bool kept = sentAgain;
        if (folder) QCOMPARE(f.st().audioFiles().containsKey("a9"), kept);
        else QVERIFY(!f.st().words().containsKey("pear"));
        QCOMPARE(f.st().sentences().containsKey("s9"), kept);
        QCOMPARE(f.st().sentenceWords().containsKey("s9_plum"), kept);
        QCOMPARE(f.st().reviewHistory().containsKey("sh_1_s9"), kept);
        // What hangs on records still here is taken.
        QVERIFY(f.st().sentences().containsKey("s8"));
        QVERIFY(f.st().sentenceWords().containsKey("s8_plum"));
        QVERIFY(f.st().reviewHistory().containsKey("sh_1_s8"));
        if (folder) QVERIFY(f.st().audioFiles().containsKey("a8"));
    }

    // Deletions spread over pages of one run, with a link and a history added by a screen
    // while the run waits between pages: every dependant of a deleted sentence goes.
    void deletionsOnSeveralPagesOfARun() {
        SyncFixture f;
        f.setBookmark("sentences", apiTime(1));
        for (const QString id : {"s1", "s2", "s3"}) {
            f.sentence(id);
            f.link(id, "apple");
            f.history("sh_" + id, "sentence", id);
        }
        // Three sentences pages: s1 deleted, s2 deleted, then an empty last page. The first two
        // say that more follow.
        f.page("sentences", QJsonArray{QJsonObject{{"id", "s1"}, {"isDeleted", true}}}, apiTime(10), true);
        f.page("sentences", QJsonArray{QJsonObject{{"id", "s2"}, {"isDeleted", true}}}, apiTime(10), true);
        f.page("sentences", QJsonArray(), apiTime(10), false);
        bool added = false;
        // requestReceived fires for each request. Only the sentences pull reaches offset 50, since
        // every other table is answered by one page, so the link and the history are added just
        // before the second page deletes s2.
        QObject::connect(&f.service, &FakeService::requestReceived, &f.service, [&f, &added] {
            const FakeRequest &r = f.service.requests.last();
            if (added || r.json().value("offset").toInt() != 50) return;
            added = true;
            f.link("s2", "pear");
            // A history whose id does not start with sh_ still goes with s2, since it names s2 as
            // its sentence.
            f.history("wh_late_s2", "sentence", "s2");
        });
        QVERIFY(f.run().success);
        QVERIFY(added);
        // Only s3 remains, with its own link and history. The late link and history of s2 went
        // with s2.
        QCOMPARE(keysOf(f.st().sentences()), QStringList{"s3"});
        QCOMPARE(keysOf(f.st().sentenceWords()), QStringList{"s3_apple"});
        QCOMPARE(keysOf(f.st().reviewHistory()), QStringList{"sh_s3"});
    }

    // The deletions of a table's pull are removed when its pages are in; the store must
    // still end as if each page's deletions had been removed right after that page (a
    // reference store gets the same pages merged one by one), also when a later page
    // names a deleted key again or the pull fails part-way.
    void deletionsOfAPullEndAsPageByPage_data() {
        QTest::addColumn<QList<QJsonArray>>("pages");
        QTest::addColumn<int>("failingPage");   // answered with a server error; -1: none
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QStringList>("sentences");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QStringList>("histories");
        // del(id) is a pulled deletion of that sentence. Each store holds s1 to s4, each with a
        // link to apple and a history, plus the word's own history.
        const auto del = [](const QString &id) { return QJsonValue(QJsonObject{{"id", id}, {"isDeleted", true}}); };
        const QJsonValue resent = wireSentence("s1", 20, 4, 2.6, apiTime(30));
        QJsonObject bad = wireSentence("s4", 20, 4, 2.6, apiTime(30));
        bad.remove("interval");
        const QStringList all{"s1", "s2", "s3", "s4"};
        const QStringList allButS1Links{"s2_apple", "s3_apple", "s4_apple"};
        const QStringList allButS1Histories{"sh_s2", "sh_s3", "sh_s4", "wh_apple"};
        // Empty pages and an id never held change nothing, and s1, s2 and s3 go with their links
        // and histories.
        QTest::newRow("spread over pages") << QList<QJsonArray>{{del("s1")}, {del("s2"), del("never-here")}, {}, {del("s3")}}
                                           << -1 << true << QStringList{"s4"} << QStringList{"s4_apple"}
                                           << QStringList{"sh_s4", "wh_apple"};
        // s1 is deleted on the first page and comes back live on the second. The sentence is made
        // anew from the pull, but its link and history, removed with the deletion, do not return.
        QTest::newRow("deleted, then sent again") << QList<QJsonArray>{{del("s1")}, {resent}} << -1 << true << all
                                                  << allButS1Links << allButS1Histories;
        QTest::newRow("deleted, then sent again and deleted on one page")
            << QList<QJsonArray>{{del("s1")}, {resent, del("s1")}} << -1 << true << all << allButS1Links << allButS1Histories;
        // A second deletion of s1 on a later page removes nothing more.
        QTest::newRow("deleted on two pages") << QList<QJsonArray>{{del("s1")}, {del("s2")}, {del("s1")}} << -1 << true
                                              << QStringList{"s3", "s4"} << QStringList{"s3_apple", "s4_apple"}
                                              << QStringList{"sh_s3", "sh_s4", "wh_apple"};
        // The pull stops at the third page's error, so only s1 and s2 are gone and the bookmark
        // stays where it was.
        QTest::newRow("server error on the third page") << QList<QJsonArray>{{del("s1")}, {del("s2")}, {del("s3")}} << 2 << false
                                                        << QStringList{"s3", "s4"} << QStringList{"s3_apple", "s4_apple"}
                                                        << QStringList{"sh_s3", "sh_s4", "wh_apple"};
        // The second page fails as a whole on the record without an interval, so s2 and its
        // dependants stay and only s1 is gone.
        QTest::newRow("malformed second page") << QList<QJsonArray>{{del("s1")}, {del("s2"), bad}} << -1 << false
                                               << QStringList{"s2", "s3", "s4"} << allButS1Links << allButS1Histories;
    }
    void deletionsOfAPullEndAsPageByPage() {
        QFETCH(QList<QJsonArray>, pages);
        QFETCH(int, failingPage);
        QFETCH(bool, succeeds);
        QFETCH(QStringList, sentences);
        QFETCH(QStringList, links);
        QFETCH(QStringList, histories);
        SyncFixture f, reference;
        for (SyncFixture *x : {&f, &reference}) {
            x->setBookmark("sentences", apiTime(1));
            x->word("apple");
            x->history("wh_apple", "word", "apple");
            for (const QString id : {"s1", "s2", "s3", "s4"}) {
                x->sentence(id);
                x->link(id, "apple");
                x->history("sh_" + id, "sentence", id);
            }
        }
        // Every page but the last says that more follow.
        for (int i = 0; i < pages.size(); ++i) f.page("sentences", pages[i], apiTime(10), i + 1 < pages.size());
        // Replaces the fixture's handler so that the chosen sentences page answers with a server
        // error.
        f.service.on("POST", "/api/sync/pull", [&f, failingPage](const FakeRequest &r) {
            const QJsonObject body = r.json();
            const QList<QJsonObject> list = f.pages.value(body.value("table").toString());
            const int page = body.value("offset").toInt() / 50;
            if (body.value("table").toString() == QLatin1String("sentences") && page == failingPage)
                return FakeResponse::json(500, QJsonObject{{"error", "boom"}});
            if (page < list.size()) return FakeResponse::json(list[page]);
            return FakeResponse::json(QJsonObject{{"records", QJsonArray()}, {"hasMore", false}});
        });
        const SyncResult result = f.run();
        QCOMPARE(result.success, succeeds);
        // Nothing is asked after a failing page: with the error on page 2, that makes three
        // requests.
        QCOMPARE(f.pullRequests("sentences").size(), failingPage < 0 ? pages.size() : failingPage + 1);

        // The reference merges the same pages directly, one after another, stopping before the
        // failing page. This is the page-by-page outcome the run must match.
        for (int i = 0; i < pages.size() && i != failingPage; ++i) {
            try {
                reference.sync._mergeRecords("sentences", pages[i]);
            } catch (const std::exception &) {
                break;   // a page that fails is not written, and the pull stops there
            }
        }
        // Every record that travels must match the reference, not only the keys listed in the row.
        QCOMPARE(everythingIn(f.st()), everythingIn(reference.st()));
        QCOMPARE(keysOf(f.st().sentences()), sentences);
        QCOMPARE(keysOf(f.st().sentenceWords()), links);
        QCOMPARE(keysOf(f.st().reviewHistory()), histories);
        // The bookmark moves to the pages' maxUpdatedAt of 10 only when the run succeeds;
        // otherwise it stays at 1.
        QCOMPARE(f.st().getSettings()->lastSyncAt->value("sentences"), succeeds ? apiTime(10) : apiTime(1));
        if (sentences.contains("s1") && succeeds)
            QCOMPARE(f.st().sentences().get("s1")->englishText, QStringLiteral("Remote text"));   // made anew
    }

    void pulledFolderDeletionCascades() {
        SyncFixture f;
        f.folder("f1");
        f.folder("f2");
        f.audio("a1", "f1");
        f.audio("a2", "f2");
        f.sentence("s1", "a1");
        f.sentence("s2", "a2");
        f.link("s1", "apple");
        f.history("sh_1_s1", "sentence", "s1");
        f.word("apple");
        // Deleting f1 goes down its chain: a1, the sentence s1 on a1, then s1's link and history.
        // f2's chain and the word apple stay.
        f.sync._mergeRecords("folders", QJsonArray{QJsonObject{{"id", "f1"}, {"isDeleted", true}}});
        QCOMPARE(f.st().folders().keys().size(), size_t(1));
        QVERIFY(!f.st().audioFiles().containsKey("a1"));
        QVERIFY(!f.st().sentences().containsKey("s1"));
        QVERIFY(!f.st().sentenceWords().containsKey("s1_apple"));
        QVERIFY(!f.st().reviewHistory().containsKey("sh_1_s1"));
        QVERIFY(f.st().audioFiles().containsKey("a2"));
        QVERIFY(f.st().sentences().containsKey("s2"));
        QVERIFY(f.st().words().containsKey("apple"));
    }

    // A deletion pulled from the service takes our copies of the audio with the records,
    // directly or through its folder, as a deletion here does; a file another live
    // record still points to stays.
    void pulledDeletionsRemoveOurCopies_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("id");
        QTest::newRow("audio file") << "audio_files" << "a1";
        QTest::newRow("its folder") << "folders" << "f1";
    }
    void pulledDeletionsRemoveOurCopies() {
        QFETCH(QString, table);
        QFETCH(QString, id);
        SyncFixture f;
        f.folder("f1");
        f.folder("f2");
        // Two real files in the app directory: one used by a1 alone, and one shared by a2 under f1
        // and a3 under f2.
        const QString ours = f.app.path("a1.mp3"), shared = f.app.path("shared.mp3");
        for (const QString &path : {ours, shared}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("ID3");
        }
        const auto place = [&](const QString &audioId, const QString &folderId, const QString &path) {
            auto a = f.audio(audioId, folderId);
            a->filePath = path;
            a->storageType = StorageType::internal;
            a->save();
        };
        place("a1", "f1", ours);
        place("a2", "f1", shared);
        place("a3", "f2", shared);
        // Deleting a1, or deleting f1 with both of its file records, removes a1's own file. The
        // shared file stays because a3, under f2, still points to it.
        f.sync._mergeRecords(table, QJsonArray{QJsonObject{{"id", id}, {"isDeleted", true}}});
        QVERIFY(!f.st().audioFiles().containsKey("a1"));
        QVERIFY(!QFile::exists(ours));
        QVERIFY(QFile::exists(shared));
    }

    void pulledGroupDeletionCascades() {
        SyncFixture f;
        f.st().groups().put("g1", Group::create("g1", "G1", at(0), at(0)));
        f.word("apple", "g1");
        f.word("pear", "default");
        f.sentence("s1", "a1", "g1");
        f.sentence("s2", "a1", "default");
        f.link("s2", "apple");
        f.link("s1", "pear");
        f.history("wh_apple", "word", "apple");
        // This history is of s2, which stays, but its group is g1.
        f.history("sh_s2_in_g1", "sentence", "s2", "g1");
        f.history("sh_s2", "sentence", "s2");
        // Deleting g1 takes its words and sentences and every link that touches them (s2_apple
        // through apple, s1_pear through s1). It also takes the histories of removed items and
        // those of group g1, so only sh_s2 stays.
        f.sync._mergeRecords("groups", QJsonArray{QJsonObject{{"id", "g1"}, {"isDeleted", true}}});
        QVERIFY(!f.st().groups().containsKey("g1"));
        QVERIFY(!f.st().words().containsKey("apple"));
        QVERIFY(!f.st().sentences().containsKey("s1"));
        QVERIFY(f.st().words().containsKey("pear"));
        QVERIFY(f.st().sentences().containsKey("s2"));
        QVERIFY(f.st().sentenceWords().keys().empty());
        QCOMPARE(f.st().reviewHistory().keys().size(), size_t(1));
        QVERIFY(f.st().reviewHistory().containsKey("sh_s2"));
    }

    void defaultGroupIsNeverRemoved() {
        SyncFixture f;
        f.word("apple");
        // A pulled deletion of the default group is ignored, and its word stays.
        f.sync._mergeRecords("groups", QJsonArray{QJsonObject{{"id", "default"}, {"isDeleted", true}}});
        QVERIFY(f.st().groups().containsKey("default"));
        QVERIFY(f.st().words().containsKey("apple"));

        // A deletion of the default group made here is still pushed as a deletion, but the run
        // leaves the group and its word in place.
        auto g = f.st().groups().get("default");
        g->isDeleted = true;
        g->updatedAt = at(10);
        g->save();
        const SyncResult result = f.run();
        QVERIFY(result.success);
        // One group record goes out, marked deleted.
        QCOMPARE(f.pushed("groups").size(), 1);
        QCOMPARE(f.pushed("groups")[0].value("isDeleted").toBool(), true);
        QVERIFY(f.st().groups().containsKey("default"));
        QVERIFY(f.st().words().containsKey("apple"));
    }

    // ---- the run -----------------------------------------------------------------------

    void deletedFolderTakesItsChildrenBeforeThePush() {
        SyncFixture f;
        // f1 is deleted here and has two files under it: a1, internal with a real file, and a2,
        // already deleted. f2 is live and holds a3.
        f.folder("f1", 0, true);
        f.folder("f2");
        auto internal = f.audio("a1", "f1");
        const QString bytes = f.app.path("a1.mp3");
        QFile file(bytes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("ID3");
        file.close();
        internal->filePath = bytes;
        internal->storageType = StorageType::internal;
        internal->save();
        f.audio("a2", "f1", true);
        f.audio("a3", "f2");
        f.sentence("s1", "a1");
        f.sentence("s2", "a2");
        f.sentence("s3", "a3");
        f.link("s1", "apple");
        f.link("s3", "apple");
        f.word("apple");

        const SyncResult result = f.run();
        QVERIFY(result.success);
        // Before the push, the clean-up removes f1's children and a1's file. So of the files,
        // sentences and links, only those under f2 go out, beside both folders.
        QVERIFY(!QFile::exists(bytes));
        QCOMPARE(f.pushed("folders").size(), 2);
        for (const QJsonObject &o : f.pushed("folders"))
            QCOMPARE(o.value("isDeleted").toBool(), o.value("id").toString() == QLatin1String("f1"));
        QCOMPARE(f.pushed("audio_files").size(), 1);
        QCOMPARE(f.pushed("audio_files")[0].value("id").toString(), QStringLiteral("a3"));
        QCOMPARE(f.pushed("sentences").size(), 1);
        QCOMPARE(f.pushed("sentence_words").size(), 1);
        QCOMPARE(f.pushed("sentence_words")[0].value("sentenceId").toString(), QStringLiteral("s3"));
        // After the push the deleted folder leaves the store as well.
        QVERIFY(!f.st().folders().containsKey("f1"));
        QCOMPARE(f.st().audioFiles().keys().size(), size_t(1));
        QCOMPARE(f.st().sentences().keys().size(), size_t(1));
    }

    // A deletion made while a table has no bookmark still reaches the service.
    void deletionWithoutBookmarkIsPushed() {
        SyncFixture f;
        f.folder("f1");
        f.folder("f2");
        // f3 is deleted here while folders have no bookmark, so all three folders are pending.
        f.folder("f3", 0, true);
        // The pending counts come in table order as (table, count) pairs, with folders first.
        QCOMPARE(f.sync.getPendingSyncCounts().value(0), qMakePair(QStringLiteral("folders"), 3));
        const SyncResult result = f.run();
        QVERIFY(result.success);
        // All three folders are counted as pushed, including the deletion.
        QCOMPARE(result.count("push_folders"), 3);
        bool sawDeletion = false;
        for (const QJsonObject &o : f.pushed("folders"))
            if (o.value("id").toString() == QLatin1String("f3")) sawDeletion = o.value("isDeleted").toBool();
        QVERIFY(sawDeletion);
        // Once it has been pushed, the deleted folder is removed here.
        QVERIFY(!f.st().folders().containsKey("f3"));
    }

    void pushesInSlicesOfFifty() {
        SyncFixture f;
        // The ids are zero-padded, so the box's key order is the numeric order, s000 to s119.
        for (int i = 0; i < 120; ++i) f.sentence(QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')));
        QList<SyncProgress> progress;
        const SyncResult result = f.run(&progress);
        QVERIFY(result.success);
        QList<int> sizes;
        for (const FakeRequest &r : f.service.requestsTo("/api/sync/push"))
            if (r.json().value("table").toString() == QLatin1String("sentences")) sizes << r.json().value("records").toArray().size();
        // 120 records go out in slices of at most 50: 50, 50, 20.
        QCOMPARE(sizes, (QList<int>{50, 50, 20}));
        QCOMPARE(result.count("push_sentences"), 120);
        QCOMPARE(f.pushed("sentences")[0].value("id").toString(), QStringLiteral("s000"));   // box order
        QCOMPARE(f.pushed("sentences")[119].value("id").toString(), QStringLiteral("s119"));
        QStringList order;
        // The counts list every table's push, in table order, before every table's pull.
        for (const auto &[k, v] : result.counts) order << k;
        QStringList expected;
        for (const QString &t : synctable::all) expected << "push_" + t;
        for (const QString &t : synctable::all) expected << "pull_" + t;
        QCOMPARE(order, expected);
        // 7 tables give 7 push starts and 7 pull starts, plus one report for the single page each
        // pull gets: 21 in all. The push slices add none.
        QCOMPARE(progress.size(), 21);   // a start per table and phase, one per pulled page
    }

    void selectionFollowsTheBookmark() {
        SyncFixture f;
        f.setBookmark("folders", apiTime(100));
        f.folder("old", 100);
        // With the bookmark at 100, "old" at 100 is not after it and stays out. "new" at 101 and
        // the deleted "gone" at 150 are pending.
        f.folder("new", 101);
        f.folder("gone", 150, true);
        f.audio("orphan", "");
        f.link("s1", "apple");
        // The link was made at 0 and the bookmark is 0, so the link is not after the bookmark and
        // is not pending.
        f.setBookmark("sentence_words", apiTime(0));
        const auto counts = f.sync.getPendingSyncCounts();
        // There is one count per table, 7 in all: index 0 is folders, 1 audio files, 5 links.
        QCOMPARE(counts.size(), 7);
        QCOMPARE(counts[0].second, 2);   // new, gone
        QCOMPARE(counts[1].second, 0);   // an audio file without a folder never goes out
        QCOMPARE(counts[5].second, 0);
        // Without bookmarks, every folder, live or deleted, is pending again: 3.
        f.sync.resetForFullSync();
        QCOMPARE(f.sync.getPendingSyncCounts()[0].second, 3);
    }

    void pagingAndBookmarks() {
        SyncFixture f;
        f.setBookmark("words", apiTime(50));
        auto word = [](const QString &w, int updated) {
            return QJsonObject{{"word", w}, {"groupId", "default"}, {"meaning", QJsonValue()}, {"interval", 1}, {"easeFactor", 2.5},
                               {"nextReview", apiTime(10)}, {"updatedAt", apiTime(updated)}, {"isDeleted", false}};
        };
        // Three words pages: one record with maxUpdatedAt 700; an empty page with a null
        // maxUpdatedAt that says more follow; and a last page with one record and null for both
        // maxUpdatedAt and hasMore.
        f.page("words", QJsonArray{word("a", 60)}, apiTime(700), true);
        f.page("words", QJsonArray(), QJsonValue(), true);   // an empty page that says more follow
        f.page("words", QJsonArray{word("b", 61)}, QJsonValue(), QJsonValue());
        f.page("folders", QJsonArray(), apiTime(900));            // nothing received: no bookmark
        QList<SyncProgress> progress;
        const SyncResult result = f.run(&progress);
        QVERIFY(result.success);
        const auto requests = f.pullRequests("words");
        // The empty middle page still asks for the next one, so there are three requests, at
        // offsets 0, 50 and 100, each with limit 50.
        QCOMPARE(requests.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // Every page of one pull sends the bookmark the run started with, 50, not one advanced
            // by earlier pages.
            QCOMPARE(requests[i].value("offset").toInt(), i * 50);
            QCOMPARE(requests[i].value("limit").toInt(), 50);
            QCOMPARE(requests[i].value("lastSyncAt").toString(), apiTime(50));
        }
        // Folders have no bookmark, so their pull sends null.
        QCOMPARE(f.pullRequests("folders")[0].value("lastSyncAt"), QJsonValue());
        // Two words were received, one on each non-empty page.
        QCOMPARE(result.count("pull_words"), 2);
        const auto bookmarks = *f.st().getSettings()->lastSyncAt;
        // The bookmark becomes 700, the only maxUpdatedAt the words pages gave; the later nulls do
        // not clear it.
        QCOMPARE(bookmarks.value("words"), apiTime(700));
        // An empty folders page with maxUpdatedAt 900 sets no bookmark, since nothing was
        // received.
        QVERIFY(!bookmarks.contains("folders"));
        QList<int> wordTotals;
        for (const SyncProgress &p : progress)
            if (p.phase == QLatin1String("pull") && p.table == QLatin1String("words")) wordTotals << p.current << p.total;
        // The values are (current, total) pairs. The start is (0, 1). After one record on a page
        // that says more follow, the total is 1 + 50 = 51. The empty page keeps (1, 51), and the
        // last page ends at (2, 2).
        QCOMPARE(wordTotals, (QList<int>{0, 1, 1, 51, 1, 51, 2, 2}));
    }

    void recordsWithoutMaxUpdatedAtKeepTheBookmark() {
        SyncFixture f;
        f.setBookmark("folders", apiTime(5));
        // A page with a record but a null maxUpdatedAt.
        f.page("folders", QJsonArray{QJsonObject{{"id", "f9"}, {"name", "N"}, {"sortOrder", 1}, {"createdAt", apiTime(0)},
                                                 {"updatedAt", apiTime(9)}, {"isDeleted", false}}}, QJsonValue());
        QVERIFY(f.run().success);
        QVERIFY(f.st().folders().containsKey("f9"));
        // The record is merged, but the bookmark stays at 5.
        QCOMPARE(f.st().getSettings()->lastSyncAt->value("folders"), apiTime(5));
    }

    void invalidMaxUpdatedAtFailsAfterTheMerge() {
        SyncFixture f;
        f.page("folders", QJsonArray{QJsonObject{{"id", "f9"}, {"name", "N"}, {"sortOrder", 1}, {"createdAt", apiTime(0)},
                                                 {"updatedAt", apiTime(9)}, {"isDeleted", false}}}, "2024-13-500");
        const SyncResult result = f.run();
        QVERIFY(!result.success);
        QCOMPARE(result.errorMessage, QStringLiteral("同步失败，请稍后重试"));
        QVERIFY(f.st().folders().containsKey("f9"));
        QVERIFY(!f.st().getSettings()->lastSyncAt);
    }

    void failureMidRunKeepsWhatWasDone() {
        SyncFixture f;
        f.folder("f1");
        // f1 is a live folder and f0 one deleted here; both are pushed before the pull.
        f.folder("f0", 0, true);
        f.page("folders", QJsonArray{QJsonObject{{"id", "f9"}, {"name", "N"}, {"sortOrder", 1}, {"createdAt", apiTime(0)},
                                                 {"updatedAt", apiTime(9)}, {"isDeleted", false}}}, apiTime(400));
        f.setBookmark("sentences", apiTime(1));
        // Every sentences pull fails with a server error. Other tables get their first page at
        // offset 0 and an empty page after that.
        f.service.on("POST", "/api/sync/pull", [&f](const FakeRequest &r) {
            const QString table = r.json().value("table").toString();
            if (table == QLatin1String("sentences")) return FakeResponse::json(500, QJsonObject{{"error", "boom"}});
            const QList<QJsonObject> list = f.pages.value(table);
            if (!list.isEmpty() && r.json().value("offset").toInt() == 0) return FakeResponse::json(list[0]);
            return FakeResponse::json(QJsonObject{{"records", QJsonArray()}, {"hasMore", false}});
        });
        const SyncResult result = f.run();
        QVERIFY(!result.success);
        QCOMPARE(result.errorMessage, QStringLiteral("服务器内部错误，请联系管理员"));
        // The failed run reports no counts, although pushes and merges happened.
        QVERIFY(result.counts.isEmpty());
        QCOMPARE(f.pushed("folders").size(), 2);                    // pushed before the failure
        QVERIFY(f.st().folders().containsKey("f9"));                 // merged stays merged
        QVERIFY(f.st().folders().containsKey("f0"));                 // the clean-up did not run
        const auto bookmarks = *f.st().getSettings()->lastSyncAt;
        // The folders pull completed before the failure, so its bookmark of 400 is kept.
        QCOMPARE(bookmarks.value("folders"), apiTime(400));
        QCOMPARE(bookmarks.value("sentences"), apiTime(1));              // the failing table keeps its own
        // The run stops at the failing sentences pull, so no words pull follows.
        QCOMPARE(f.pullRequests("words").size(), 0);
    }

    void versionStepClearsOldBookmarks() {
        SyncFixture f;
        auto s = f.st().getSettings();
        s->lastSyncAt = QMap<QString, QString>{{"folders", apiTime(100)}};
        // Settings from sync version 4, with a folders bookmark at 100.
        s->syncVersion = 4;
        f.st().saveSettings(s);
        f.folder("f1", 10);
        QVERIFY(f.run().success);
        // The step to the current version clears the bookmarks: the folder updated at 10, before
        // the old bookmark, is still pushed, and the pull sends no lastSyncAt.
        QCOMPARE(f.pushed("folders").size(), 1);
        QCOMPARE(f.pullRequests("folders")[0].value("lastSyncAt"), QJsonValue());
        QCOMPARE(f.st().getSettings()->syncVersion, qint64(5));
    }

    // Two installations sync through the fake service: a review of the same sentence on
    // each, an edit on one, a deletion on the other; both end with the same records.
    void twoMachinesConverge() {
        FakeService service;
        QDateTime clock = at(0);
        // One clock drives now on both machines and the service's stamps. later() moves it on 60
        // seconds, so each run's records are stamped after those of the last run.
        AppDateUtils::setNowOverride([&clock] { return clock; });
        service.syncClock = [&clock] { return clock; };
        const auto later = [&clock] { clock = clock.addSecs(60); };
        Machine a(service), b(service);

        a.st().folders().put("f1", Folder::create("f1", "Lessons", clock, 1, clock));
        // a1 points to a file path on A only.
        a.st().audioFiles().put("a1", AudioFile::create("a1", "f1", "/music/a1.mp3", "a1.mp3", 60, clock, 1));
        for (const QString id : {"s1", "s2", "s3"}) {
            auto s = Sentence::create(id, "a1", 0, 1000, "Text " + id, "文本");
            s->inReviewPool = true;
            s->nextReview = clock;
            s->updatedAt = clock;
            a.st().sentences().put(id, s);
        }
        auto apple = Word::create("apple", "default");
        a.st().words().put("apple", apple);
        a.st().sentenceWords().put("s3_apple", SentenceWord::create("s3", "apple", clock));
        const QDateTime firstDue = clock;
        later();
        // A pushes everything, then B pulls it into an empty store.
        a.run();
        later();
        b.run();
        // After one push and one pull, both machines hold the same records.
        QCOMPARE(b.everything(), a.everything());
        // B has no file for a1, so its copy waits for download.
        QCOMPARE(b.st().audioFiles().get("a1")->storageType, StorageType::pending);

        later();   // A reviews s1 and edits s2
        auto s1 = a.st().sentences().get("s1");
        s1->interval = 3;
        s1->easeFactor = 2.6;
        s1->nextReview = clock.addDays(3);
        const QDateTime dueOnA = s1->nextReview;
        s1->updatedAt = clock;
        s1->save();
        auto s2 = a.st().sentences().get("s2");
        s2->englishText = "Edited on A";
        s2->updatedAt = clock;
        s2->save();
        a.st().addReviewHistory(ReviewHistory::create("sh_a_s1", "sentence", "s1", "good", clock, 1, 3, 2.5, 2.6, "default"));
        later();   // B reviews s1 and the word, and deletes s3
        auto bs1 = b.st().sentences().get("s1");
        bs1->interval = 2;
        bs1->easeFactor = 2.7;
        bs1->nextReview = clock.addDays(2);
        bs1->updatedAt = clock;
        bs1->save();
        auto bApple = b.st().words().get("apple");
        bApple->interval = 4;
        bApple->updatedAt = clock;
        bApple->save();
        b.st().addReviewHistory(ReviewHistory::create("sh_b_s1", "sentence", "s1", "easy", clock, 1, 2, 2.5, 2.7, "default"));
        b.st().deleteSentence("s3");
        // The earliest due date of every copy the service saw wins on both machines.
        const QDateTime earliestDue = std::min({firstDue, dueOnA, bs1->nextReview});

        // A, B, A: A pushes its review and edit; B pushes its own changes and pulls A's; then A
        // pulls B's.
        for (Machine *m : {&a, &b, &a}) {
            later();
            m->run();
        }
        const auto onA = a.everything();
        QCOMPARE(b.everything(), onA);
        const QJsonObject merged = onA["sentences"]["s1"];
        // Interval max(3, 2) = 3 and ease max(2.6, 2.7) = 2.7 mix the two reviews.
        QCOMPARE(merged.value("interval").toInt(), 3);
        QCOMPARE(merged.value("easeFactor").toDouble(), 2.7);
        // Here earliestDue is firstDue, days before the dates of both reviews.
        QCOMPARE(merged.value("nextReview").toString(), AppDateUtils::toApiString(earliestDue));
        QCOMPARE(onA["sentences"]["s2"].value("englishText").toString(), QStringLiteral("Edited on A"));
        QVERIFY(!onA["sentences"].contains("s3"));
        // The only link hung on s3, which was deleted on B.
        QVERIFY(onA["sentence_words"].isEmpty());
        QCOMPARE(onA["review_histories"].keys(), (QStringList{"sh_a_s1", "sh_b_s1"}));
        // B's interval of 4 for apple comes back to A.
        QCOMPARE(onA["words"]["apple"].value("interval").toInt(), 4);
    }

    // Many runs of random work on two machines, each syncing now and then: audio files,
    // sentences and words made, edited, reviewed (with their histories), linked and
    // deleted, more than a page of each. Every record is changed and linked only by the machine that made it,
    // so no two edits compete; the other machine sees it through the service. After a last
    // round both hold the same records and nothing deleted has come back. (Histories of a
    // sentence or word deleted here stay here, as the clean-up keeps them; the other
    // machine drops them with the pulled deletion: only those of live items are compared,
    // and a machine may hold histories of a missing item only where the item was deleted.)
    void randomWorkConverges_data() {
        QTest::addColumn<int>("seed");
        for (int seed : {1, 2, 3, 4}) QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
    void randomWorkConverges() {
        QFETCH(int, seed);
        FakeService service;
        QDateTime clock = at(0);
        AppDateUtils::setNowOverride([&clock] { return clock; });
        service.syncClock = [&clock] { return clock; };
        Machine a(service), b(service);
        Machine *machines[2] = {&a, &b};
        QRandomGenerator random{quint32(seed)};
        // What each machine made (and may still change), and what was deleted anywhere.
        QStringList sentencesOf[2], wordsOf[2], filesOf[2];
        QHash<QString, QString> fileOf;   // sentence -> audio file
        // deletedOn[m] holds the sentences and words deleted on machine m; goneWithFile holds the
        // sentences deleted with their file.
        QSet<QString> deletedSentences, deletedWords, deletedFiles, deletedOn[2], goneWithFile;
        int made = 0;
        const auto newFile = [&](int m) {
            // `made` numbers every file, sentence and word, so ids never repeat across machines.
            const QString file = QStringLiteral("a%1").arg(++made);
            // Each machine's files live in its own folder, f0 or f1, with the running number as
            // their sort order.
            machines[m]->st().audioFiles().put(file, AudioFile::create(file, QStringLiteral("f%1").arg(m), "/music/" + file + ".mp3",
                                                                       file + ".mp3", 60, clock, made, false, StorageType::external, clock));
            filesOf[m] << file;
        };
        for (int m = 0; m < 2; ++m) {
            // Each machine starts with its own folder and one file.
            machines[m]->st().folders().put(QStringLiteral("f%1").arg(m), Folder::create(QStringLiteral("f%1").arg(m), "Lessons", clock, m, clock));
            newFile(m);
        }
        // Callers reach this only with a non-empty list: the branches below make a sentence or a
        // word first when the machine has none, and file deletions always leave at least two
        // files.
        const auto pick = [&random](const QStringList &list) { return list.at(int(random.bounded(quint32(list.size())))); };
        for (int step = 0; step < 1200; ++step) {
            // Every step moves the clock on 30 seconds, so each change and each history id gets
            // its own time.
            clock = clock.addSecs(30);
            const int m = int(random.bounded(2u));
            StorageService &st = machines[m]->st();
            // op, out of 100, chooses the work. Under 2 is a sync, under 4 a new file, 4 a file
            // deletion, under 30 a sentence, under 45 a word, under 55 an edit, under 70 a review,
            // under 85 a link and under 93 a sentence deletion; the rest delete a word.
            const int op = int(random.bounded(100u));
            if (op < 2) {
                machines[m]->run();
            } else if (op < 4) {
                newFile(m);
            } else if (op < 5 && filesOf[m].size() > 2) {
                // A file goes with its sentences (and, elsewhere, their histories).
                const QString file = filesOf[m].takeAt(int(random.bounded(quint32(filesOf[m].size()))));
                st.deleteAudioFile(file);
                deletedFiles << file;
                // Marks every sentence ever made on the file. Sentences deleted earlier only enter
                // the sets again, which changes nothing.
                for (auto it = fileOf.cbegin(); it != fileOf.cend(); ++it)
                    if (it.value() == file) {
                        sentencesOf[m].removeOne(it.key());
                        deletedSentences << it.key();
                        deletedOn[m] << it.key();
                        goneWithFile << it.key();
                    }
            } else if (op < 30 || sentencesOf[m].isEmpty()) {
                const QString id = QStringLiteral("s%1").arg(++made);
                // Only this machine's files are picked, so a sentence and its file always come
                // from the same machine.
                fileOf[id] = pick(filesOf[m]);
                auto s = Sentence::create(id, fileOf[id], made, made + 900, "Text " + id, "文本");
                s->updatedAt = clock;
                st.sentences().put(id, s);
                sentencesOf[m] << id;
            } else if (op < 45 || wordsOf[m].isEmpty()) {
                const QString w = QStringLiteral("w%1").arg(++made);
                auto word = Word::create(w, "default", "{}");
                word->updatedAt = clock;
                st.addWord(word);
                wordsOf[m] << w;
            } else if (op < 55) {
                auto s = st.sentences().get(pick(sentencesOf[m]));
                s->englishText = QStringLiteral("Edited at %1").arg(step);
                s->updatedAt = clock;
                s->save();
            } else if (op < 70) {
                const bool sentence = random.bounded(2u) == 0;
                const QString item = sentence ? pick(sentencesOf[m]) : pick(wordsOf[m]);
                // The clock's milliseconds make each history id unique, since the clock moves on
                // every step.
                const QString id = (sentence ? "sh_" : "wh_") + QString::number(clock.toMSecsSinceEpoch()) + "_" + item;
                if (sentence) {
                    auto s = st.sentences().get(item);
                    // A review raises the interval by 1 to 3 and sets the next review that many
                    // days ahead.
                    s->interval += 1 + int(random.bounded(3u));
                    s->nextReview = clock.addDays(s->interval);
                    s->updatedAt = clock;
                    s->save();
                } else {
                    auto w = st.words().get(item);
                    w->interval += 1 + int(random.bounded(3u));
                    w->nextReview = clock.addDays(w->interval);
                    w->updatedAt = clock;
                    w->save();
                }
                st.addReviewHistory(ReviewHistory::create(id, sentence ? "sentence" : "word", item, "good", clock, 1, 2, 2.5, 2.6, "default"));
            } else if (op < 85) {
                // A pair linked again would only change the time here: links are insert-only.
                auto link = SentenceWord::create(pick(sentencesOf[m]), pick(wordsOf[m]), clock);
                if (!st.sentenceWords().containsKey(link->boxKey())) st.addSentenceWord(link);
            } else if (op < 93) {
                const QString id = sentencesOf[m].takeAt(int(random.bounded(quint32(sentencesOf[m].size()))));
                st.deleteSentence(id);
                deletedSentences << id;
                deletedOn[m] << id;
            } else if (!wordsOf[m].isEmpty()) {
                const QString w = wordsOf[m].takeAt(int(random.bounded(quint32(wordsOf[m].size()))));
                st.deleteWord(w);
                deletedWords << w;
                deletedOn[m] << w;
            }
        }
        // Two rounds, A, B, A, B, so each machine pulls what the other pushed in its last run.
        for (int m : {0, 1, 0, 1}) {
            clock = clock.addSecs(60);
            machines[m]->run();
        }
        auto onA = machines[0]->everything();
        auto onB = machines[1]->everything();
        for (int m = 0; m < 2; ++m) {
            auto &side = m == 0 ? onA : onB;
            auto &histories = side["review_histories"];
            // Histories of items missing on this side are dropped before the comparison, once each
            // is checked to belong to an item deleted on this machine or with its file.
            for (auto h = histories.begin(); h != histories.end();) {
                const QString item = h->value("itemId").toString();
                if (side[h->value("itemType").toString() == "sentence" ? "sentences" : "words"].contains(item)) {
                    ++h;
                    continue;
                }
                // A sentence that went with its file before it was ever pushed never reaches
                // the other machine, but its histories do (they are kept where it was deleted).
                QVERIFY2(deletedOn[m].contains(item) || goneWithFile.contains(item),
                         qPrintable(h.key() + " outlived an item deleted elsewhere"));
                h = histories.erase(h);
            }
        }
        // Loops over the union of both sides' tables; value() gives an empty map for a table that
        // one side lacks.
        for (const QString &table : onA.keys() + onB.keys())
            QVERIFY2(onA.value(table) == onB.value(table), qPrintable("the machines differ in " + table));
        // Enough of each that pushes and pulls take several pages.
        QVERIFY(onA["sentences"].size() > 80);
        // More than 50 records per table means that pushes and pulls took more than one page.
        QVERIFY(onA["review_histories"].size() > 50);
        QVERIFY(onA["sentence_words"].size() > 30);
        QVERIFY(!deletedFiles.isEmpty());
        // Nothing deleted anywhere came back. A stands for both machines here, since they were
        // found equal above.
        for (const QString &id : deletedSentences) QVERIFY2(!onA["sentences"].contains(id), qPrintable(id + " came back"));
        for (const QString &w : deletedWords) QVERIFY2(!onA["words"].contains(w), qPrintable(w + " came back"));
        for (const QString &file : deletedFiles) QVERIFY2(!onA["audio_files"].contains(file), qPrintable(file + " came back"));
        // No sentence outlives its file, and no link outlives either of its ends.
        for (const QJsonObject &s : onA["sentences"]) QVERIFY(onA["audio_files"].contains(s.value("audioFileId").toString()));
        for (const QJsonObject &l : onA["sentence_words"])
            QVERIFY(onA["sentences"].contains(l.value("sentenceId").toString()) && onA["words"].contains(l.value("word").toString()));
    }

    void errorTexts_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("message");
        // _formatErrorMessage turns an error description into the text shown to the user; the rows
        // pair each kind of description with its message.
        QTest::newRow("type cast") << "\"id\" (type cast)" << "数据解析失败，请检查数据完整性或联系客服";
        // A refused connection gets its own message, apart from the other socket errors on the
        // next row.
        QTest::newRow("refused") << "[connection error] SocketException: Connection refused" << "无法连接到服务器，请检查网络连接或稍后重试";
        QTest::newRow("socket") << "[connection error] SocketException: Host unreachable" << "网络连接失败，请检查网络设置";
        QTest::newRow("receive timeout") << "[receive timeout] TimeoutException" << "服务器响应超时，请稍后重试";
        QTest::newRow("server") << "[bad response] HTTP status 503 Server error" << "服务器内部错误，请联系管理员";
        // A 401 inside a bad-response description counts as a client error; only a bare "401"
        // gives its own message.
        QTest::newRow("401 is a client error") << "[bad response] HTTP status 401 Client error" << "请求参数错误，请稍后重试";
        QTest::newRow("bare 401") << "401" << "登录已过期，请重新登录";
        // A connection timeout falls to the general failure message, the same one as an updatedAt
        // that does not parse.
        QTest::newRow("connection timeout") << "[connection timeout] The connection could not be set up in time" << "同步失败，请稍后重试";
    }
    void errorTexts() {
        QFETCH(QString, description);
        QFETCH(QString, message);
        QCOMPARE(SyncService::_formatErrorMessage(description), message);
    }
};

QTEST_GUILESS_MAIN(TestSyncService)
#include "tst_sync_service.moc"
