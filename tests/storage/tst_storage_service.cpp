// Queries and changes through the storage service, and the statistics checked against
// literal (slow) definitions on random data.
#include "services/statistics/statistics_queries.h"
#include "services/review/review_algorithm.h"
#include "providers/folder_provider.h"
#include "providers/word_provider.h"
#include "services/storage/store_lifecycle_service.h"
#include "store/file_util.h"
#include "store/record_edit.h"
#include "support/app_fixture.h"
#include "support/fresh_load.h"
#include "utils/app_date_utils.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

using namespace quorvel;

namespace {
// The init slot fixes the clock to this instant before every test function, so "today" means the
// same date to the service and to the literal definitions below.
const QDateTime kNow = QDateTime(QDate(2024, 3, 11), QTime(15, 0), Qt::UTC);  // the day after a DST change in the US

// The id joins the review instant in milliseconds with the item id, so reviews of one item at
// different instants get distinct ids; only the item, time, group and type vary, and the rating
// and numbers are fixed.
std::shared_ptr<ReviewHistory> review(const QString &itemId, const QDateTime &at, const QString &group = "default",
                                      const QString &type = "sentence") {
    return ReviewHistory::create(QStringLiteral("sh_%1_%2").arg(at.toMSecsSinceEpoch()).arg(itemId), type, itemId, "good",
                                 at, 1, 3, 2.5, 2.5, group);
}

// ---- Literal definitions: plain scans, one history pass per sentence, one per day ----
namespace ref {
using G = GroupFilter;
// A filter that tests false matches every group; otherwise the group id must be equal.
bool inG(const G &g, const QString &id) { return !g || *g == id; }
// Counts non-deleted reviews whose local time falls in the half-open range from this date's local
// midnight to the next one. A review at exactly midnight belongs to the later day, and a 23- or
// 25-hour day around a DST change keeps its true length.
int countByDate(StorageService &s, const QDate &date, const G &g) {
    const QDateTime start = AppDateUtils::localMidnight(date), end = AppDateUtils::localMidnight(date.addDays(1));
    int n = 0;
    for (const auto &h : s.reviewHistory().values()) {
        const QDateTime d = AppDateUtils::toLocalDate(h->reviewedAt);
        if (!h->isDeleted && inG(g, h->groupId) && d >= start && d < end) ++n;
    }
    return n;
}
// When today has no review yet, counting starts from yesterday, so an unpractised today does not
// end the run. With reviews 1 and 2 days ago the result is 2. With a review only 2 days ago,
// yesterday counts 0, so the result is 0.
int streak(StorageService &s, const G &g) {
    QDate day = AppDateUtils::localNow().date();
    if (countByDate(s, day, g) == 0) day = day.addDays(-1);
    int n = 0;
    while (countByDate(s, day, g) > 0) {
        ++n;
        day = day.addDays(-1);
    }
    return n;
}
// Only sentence-type history counts, so a word review that shares the item id is ignored.
int reviewsOf(StorageService &s, const QString &sentenceId) {
    int n = 0;
    for (const auto &h : s.reviewHistory().values())
        if (!h->isDeleted && h->itemType == "sentence" && h->itemId == sentenceId) ++n;
    return n;
}
// The audio count is whatever getAudioFilesByFolder returns. Sentences come only through those
// files, and the pool flag adds 0 or 1.
QVariantMap folderStats(StorageService &s, const QString &folderId) {
    int total = 0, reviewed = 0, reviews = 0;
    const auto files = s.getAudioFilesByFolder(folderId);
    for (const auto &f : files)
        for (const auto &sen : s.getSentencesByAudio(f->id)) {
            ++total;
            reviewed += sen->inReviewPool;
            reviews += reviewsOf(s, sen->id);
        }
    return {{"audioCount", int(files.size())}, {"totalSentences", total}, {"reviewedSentences", reviewed}, {"reviewCount", reviews}};
}
// Only pooled sentences add to the reviewed, mature and review counts; interval above 21 counts as
// mature. With 4 pooled sentences and one at interval 22, the rate is 0.25. With none pooled it is
// 0.0, which avoids dividing by zero.
QVariantMap fileStats(StorageService &s, const QString &fileId) {
    int count = 0, reviewed = 0, reviews = 0, mature = 0;
    for (const auto &sen : s.getSentencesByAudio(fileId)) {
        ++count;
        if (!sen->inReviewPool) continue;
        ++reviewed;
        mature += sen->interval > 21;
        reviews += reviewsOf(s, sen->id);
    }
    return {{"sentenceCount", count}, {"reviewedCount", reviewed}, {"reviewCount", reviews},
            {"masteryRate", reviewed ? double(mature) / reviewed : 0.0}};
}
// Each of the last `days` dates, today included, is seeded with 0, so days without reviews still
// appear. Reviews outside that window fail the count check and never add a key.
DayCounts heatmap(StorageService &s, int days, const G &g) {
    DayCounts m;
    const QDate today = AppDateUtils::localNow().date();
    for (int i = days - 1; i >= 0; --i) m[today.addDays(-i)] = 0;
    for (const auto &h : s.reviewHistory().values()) {
        if (h->isDeleted || !inG(g, h->groupId)) continue;
        const QDate d = AppDateUtils::toLocalDate(h->reviewedAt).date();
        if (m.count(d)) ++m[d];
    }
    return m;
}
// Seven days starting today. Words are taken as getAllWords(g) returns them, with no further
// filter. Sentences must be live, pooled, have a valid nextReview and match the group. Anything
// due before today is in no bucket.
DayCounts prediction(StorageService &s, const G &g) {
    DayCounts m;
    const QDate today = AppDateUtils::localNow().date();
    for (int i = 0; i < 7; ++i) {
        const QDate day = today.addDays(i);
        int n = 0;
        auto hit = [&](const QDateTime &t) { return AppDateUtils::toLocalDate(t).date() == day; };
        for (const auto &w : s.getAllWords(g)) n += hit(w->nextReview);
        for (const auto &sen : s.sentences().values())
            n += !sen->isDeleted && sen->inReviewPool && sen->nextReview.isValid() && inG(g, sen->groupId) && hit(sen->nextReview);
        m[day] = n;
    }
    return m;
}
} // namespace ref

// A random library: 3 folders, files with shared sort orders, sentences in and out of the
// pool, words, and a history spanning 80 days with gaps.
void fillRandom(StorageService &s, quint32 seed) {
    // The same seed always builds the same library, so a failing seed can be rerun exactly.
    QRandomGenerator rng(seed);
    const QStringList groups{"default", "group_1", "group_2"};
    auto group = [&] { return groups[int(rng.bounded(3))]; };
    // 3 folders × 4 files × 12 sentences gives 144 sentences before deletions.
    for (int f = 0; f < 3; ++f) {
        s.addFolder(Folder::create(QStringLiteral("folder%1").arg(f), "F", kNow, f));
        for (int a = 0; a < 4; ++a) {
            const QString fid = QStringLiteral("file%1_%2").arg(f).arg(a);
            // The sort order is only 0 or 1, so files in a folder often tie. The creation time, a
            // seconds before kNow, then decides their order.
            auto file = AudioFile::create(fid, QStringLiteral("folder%1").arg(f), "", fid, 60, kNow.addSecs(-a), rng.bounded(2));
            // About one file in six is soft-deleted, but its sentences are still added.
            file->isDeleted = rng.bounded(6) == 0;
            s.addAudioFile(file);
            for (int i = 0; i < 12; ++i) {
                auto sen = Sentence::create(QStringLiteral("s_%1_%2").arg(fid).arg(i), fid, i * 1000, i * 1000 + 900, "x", "");
                sen->inReviewPool = rng.bounded(2);
                sen->isDeleted = rng.bounded(8) == 0;
                // Intervals run from -1 to 38, crossing the interval > 21 line used for mastery.
                sen->interval = qint64(rng.bounded(40)) - 1;
                sen->groupId = group();
                // Two sentences in three get a nextReview between 6 days before and 10 days after
                // kNow. Some are overdue, some fall in the seven-day prediction window, and some
                // lie beyond it.
                if (rng.bounded(3)) sen->nextReview = kNow.addSecs(qint64(rng.bounded(16 * 86400)) - 6 * 86400);
                s.addSentences({sen});
                // Zero to three reviews per sentence, all within the last 80 days and so inside
                // the 90-day heatmap. About one in ten is deleted, and each uses the sentence's
                // group so the group filters agree.
                const int reviews = int(rng.bounded(4));
                for (int r = 0; r < reviews; ++r) {
                    auto h = review(sen->id, kNow.addSecs(-qint64(rng.bounded(80 * 86400))), sen->groupId);
                    h->isDeleted = rng.bounded(10) == 0;
                    s.addReviewHistory(h);
                }
            }
        }
    }
    // 40 words, about one in seven deleted, due from 4 days before to 8 days after kNow, each with
    // one review in the last 5 days.
    for (int w = 0; w < 40; ++w) {
        auto word = Word::create(QStringLiteral("w%1").arg(w), group());
        word->interval = qint64(rng.bounded(30)) - 1;
        word->isDeleted = rng.bounded(7) == 0;
        word->nextReview = kNow.addSecs(qint64(rng.bounded(12 * 86400)) - 4 * 86400);
        s.addWord(word);
        s.addReviewHistory(review(word->word, kNow.addSecs(-qint64(rng.bounded(5 * 86400))), word->groupId, "word"));
    }
    // An unbroken run of days for the streak.
    for (int d = 0; d < 20; ++d) s.addReviewHistory(review(QStringLiteral("streak%1").arg(d), kNow.addDays(-d), "group_1"));
}
} // namespace

// A small library for the write-failure cases: folder "f" with audio files a0..a2 (a0
// has four sentences, two in the review pool), the word "apple" and stored settings.
void smallLibrary(StorageService &s) {
    // a0..a2 get sort orders 0, 1, 2. Tests below rely on a0 = 0 and a2 = 2.
    s.addFolder(Folder::create("f", "听力", kNow, 0));
    for (int i = 0; i < 3; ++i)
        s.addAudioFile(AudioFile::create(QStringLiteral("a%1").arg(i), "f", "", QStringLiteral("%1.mp3").arg(i), 60, kNow, i));
    std::vector<std::shared_ptr<Sentence>> sentences;
    for (int i = 0; i < 4; ++i) sentences.push_back(Sentence::create(QStringLiteral("s%1").arg(i), "a0", i * 1000, i * 1000 + 900, "Hi.", "嗨。"));
    s.addSentences(sentences);
    // Pooling s0 and s1 gives the remove-from-pool change something to undo.
    s.addSentenceToReviewPool("s0", "default");
    s.addSentenceToReviewPool("s1", "default");
    s.addWord(ReviewAlgorithm::createNewWord("apple", "default"));
    // Saving a loop mode writes the settings box, so its file is non-empty before the size limit
    // is taken.
    s.saveLoopModeForFolder("f", PlaybackLoopMode::all);
}

// Each test function builds its own AppFixture, and init/cleanup set and clear the fixed clock
// around it.
class TestStorageService : public QObject {
    Q_OBJECT

private slots:
    // Every change of records the boxes hold, failing at its append (the file cannot
    // grow): memory is left as a fresh load of the files gives it, and once the disk has
    // room again the same change goes through.
    void failedEditLeavesMemoryAsTheFileHasIt_data() {
        // Each row name must be a key of the changes map below, or changes.at throws.
        QTest::addColumn<QString>("change");
        for (const char *change : {"deleteFolder", "renameFolder", "deleteAudioFile", "reorder", "addToReviewPool",
                                   "removeFromReviewPool", "deleteSentence", "replaceSentences", "addSentences",
                                   "wordReview", "removeWord", "loopMode", "settings"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void failedEditLeavesMemoryAsTheFileHasIt() {
        QFETCH(QString, change);
        AppFixture app;
        app.start();
        auto &s = *app.storage;
        smallLibrary(s);
        FolderProvider folders(s);
        WordProvider words(s, nullptr);
        // Change name mapped to the box base name it writes and the action. The lambdas capture s,
        // folders and words by reference, so they are valid only inside this function.
        const std::map<QString, std::pair<QString, std::function<void()>>> changes{
            {"deleteFolder", {"folders", [&] { s.deleteFolder("f"); }}},
            {"renameFolder", {"folders", [&] { folders.renameFolder("f", "新名字"); }}},
            {"deleteAudioFile", {"audio_files", [&] { s.deleteAudioFile("a1"); }}},
            {"reorder", {"audio_files", [&] { s.updateAudioFilesOrder({s.getAudioFile("a2"), s.getAudioFile("a0"), s.getAudioFile("a1")}); }}},
            {"addToReviewPool", {"sentences", [&] { s.addSentenceToReviewPool("s2", "default"); }}},
            {"removeFromReviewPool", {"sentences", [&] { s.removeSentenceFromReviewPool("s0"); }}},
            {"deleteSentence", {"sentences", [&] { s.deleteSentence("s3"); }}},
            {"replaceSentences", {"sentences", [&] {
                 // All four a0 sentences are replaced by a single new one.
                 s.replaceSentences(s.getSentencesByAudio("a0"), {Sentence::create("n1", "a0", 0, 1, "New.", "新。")});
             }}},
            {"addSentences", {"sentences", [&] {
                 s.addSentences({Sentence::create("n1", "a1", 0, 1, "A.", ""), Sentence::create("n2", "a1", 1, 2, "B.", "")});
             }}},
            {"wordReview", {"words", [&] { words.updateWordReview("apple", ReviewRating::easy); }}},
            {"removeWord", {"words", [&] { s.removeWordFromReviewPool("apple"); }}},
            {"loopMode", {"settings", [&] { s.saveLoopModeForFolder("f", PlaybackLoopMode::one); }}},
            {"settings", {"settings", [&] { s.editSettings([](AppSettings &a) { a.userEmail = "x@example.com"; }); }}},
        };
        // Each change with the box it writes to; the limit is that file's current size.
        const auto &[box, run] = changes.at(change);
        // Capping the file at its current size makes the change's first append exceed it.
        const qint64 size = QFileInfo(app.path(box + ".qbox")).size();
        QVERIFY(size > 0);
        // The run must produce a store error of kind Io. No error, or any other kind, fails with
        // the message.
        const auto error = underFileSizeLimit(size, run);
        QVERIFY2(error && error->kind() == store::StoreError::Kind::Io, "the change did not fail");
        // Memory must equal a fresh load of the files, so nothing of the failed change stayed in
        // memory.
        QCOMPARE(differenceFromFreshLoad(*app.store), QString());
        // The same action is run again without the cap. It must succeed and grow the file, so the
        // failure left nothing that blocks a retry.
        run();
        QCOMPARE(differenceFromFreshLoad(*app.store), QString());
        QVERIFY(QFileInfo(app.path(box + ".qbox")).size() > size);
    }

    // Leaving the window flushes only the boxes written since their last flush: focus
    // changes come often and each fsync of a clean box would be wasted.
    void focusLossFlushesOnlyBoxesWithUnflushedWrites() {
        AppFixture app;
        app.start();
        auto &s = *app.storage;
        smallLibrary(s);
        StoreLifecycleObserver observer(*app.store);
        // This first flush clears what smallLibrary wrote, so every box starts clean before
        // counting.
        observer.didChangeAppLifecycleState(AppLifecycleState::inactive);   // whatever was written so far

        store::fileutil::FaultPlan fsyncs;   // counts, fails nothing
        fsyncs.kinds = store::fileutil::FaultPlan::Sync;
        store::fileutil::setFaultPlan(&fsyncs);
        // The destructor clears the global fault plan even when a failing QCOMPARE returns early,
        // so later tests never see it.
        struct Lift { ~Lift() { store::fileutil::setFaultPlan(nullptr); } } lift;
        // Nothing written since the last flush, so no fsync is expected.
        observer.didChangeAppLifecycleState(AppLifecycleState::hidden);
        QCOMPARE(fsyncs.counted, 0);

        // Three writes touch two boxes, settings and sentences, so the next flush must sync twice,
        // not three times.
        s.saveLoopModeForFolder("f", PlaybackLoopMode::one);   // settings
        s.deleteSentence("s3");                                 // sentences
        s.saveLoopModeForFolder("f", PlaybackLoopMode::all);   // settings again
        // Resetting the count measures only the flush that follows.
        fsyncs.counted = 0;
        observer.didChangeAppLifecycleState(AppLifecycleState::inactive);
        QCOMPARE(fsyncs.counted, 2);
        // Resumed and paused come with no new writes, so the count stays at 2.
        observer.didChangeAppLifecycleState(AppLifecycleState::resumed);
        observer.didChangeAppLifecycleState(AppLifecycleState::paused);
        QCOMPARE(fsyncs.counted, 2);
        QCOMPARE(differenceFromFreshLoad(*app.store), QString());
    }

    // A record that a sync pull removed while a screen still held it is not written
    // back: the save fails, nothing of the change reaches the box.
    void recordsThatLeftTheirBoxAreNotPutBack() {
        AppFixture app;
        app.start();
        auto &s = *app.storage;
        smallLibrary(s);
        // These shared pointers are taken before the deletion, so files[1] still refers to a1.
        const auto files = s.getAudioFilesByFolder("f");
        // Removes a1 from the in-memory box directly, without going through the service.
        s.audioFiles().deleteKey("a1");   // as a pulled deletion removes it
        std::vector<std::shared_ptr<AudioFile>> reordered{files[2], files[1], files[0]};
        // The batch holds the removed a1, so the whole order update throws.
        QVERIFY_THROWS_EXCEPTION(store::StoreError, s.updateAudioFilesOrder(reordered));
        QVERIFY(!s.audioFiles().containsKey("a1"));
        // a0 and a2 keep their smallLibrary orders 0 and 2, so no part of the batch was applied.
        QCOMPARE(s.getAudioFile("a0")->sortOrder, qint64(0));   // the batch took nothing
        QCOMPARE(s.getAudioFile("a2")->sortOrder, qint64(2));
        QCOMPARE(differenceFromFreshLoad(*app.store), QString());

        auto word = s.getWord("apple");
        // put stores a new object under the same key, leaving `word` detached from the box.
        s.words().put("apple", ReviewAlgorithm::createNewWord("apple", "default"));   // replaced by a pull
        // Editing the detached object throws.
        QVERIFY_THROWS_EXCEPTION(store::StoreError, store::editRecord(word, [](Word &w) { w.interval = 9; }));
        // The held object still matches the stored interval, so the 9 was not kept on it.
        QCOMPARE(word->interval, s.getWord("apple")->interval);
        QCOMPARE(differenceFromFreshLoad(*app.store), QString());
    }

    // Qt calls init and cleanup around every test function, including those declared above.
    void init() { AppDateUtils::setFixedNow(kNow); }
    // Clearing the override keeps a clock moved inside a test from reaching the next one.
    void cleanup() { AppDateUtils::clearNowOverride(); }

    void audioFilesOrderAndMaxSortOrder() {
        AppFixture app;
        app.start();
        auto &s = *app.storage;
        // An empty folder reports -1.
        QCOMPARE(s.getMaxSortOrder("f"), qint64(-1));
        auto gone = AudioFile::create("gone", "f", "", "g", 0, kNow, 5);
        s.addAudioFile(gone);
        s.deleteAudioFile("gone");
        // A deleted file's sort order 5 is not counted.
        QCOMPARE(s.getMaxSortOrder("f"), qint64(-1));
        s.addAudioFile(AudioFile::create("late", "f", "", "l", 0, kNow.addSecs(10), 1));
        s.addAudioFile(AudioFile::create("early", "f", "", "e", 0, kNow, 1));
        // "first" has sort order 0 and the latest creation time, yet comes first, so sort order
        // decides before time. "early" and "late" tie at 1 and are ordered by creation time.
        // "other" is in folder g and its 9 does not affect f's maximum.
        s.addAudioFile(AudioFile::create("first", "f", "", "x", 0, kNow.addSecs(99), 0));
        s.addAudioFile(AudioFile::create("other", "g", "", "o", 0, kNow, 9));
        QStringList ids;
        for (const auto &f : s.getAudioFilesByFolder("f")) ids << f->id;
        QCOMPARE(ids, (QStringList{"first", "early", "late"}));
        QCOMPARE(s.getMaxSortOrder("f"), qint64(1));
    }

    void deletingAudioRemovesOnlyOurCopies() {
        AppFixture app;
        app.start();
        auto &s = *app.storage;
        const QString ours = app.path("ours.mp3"), theirs = app.path("theirs.mp3");
        // Creates two empty files on disk; each QFile closes as the loop scope ends.
        for (const QString &p : {ours, theirs}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        s.addAudioFile(AudioFile::create("a", "f", ours, "ours.mp3", 1, kNow, 0, false, StorageType::internal));
        s.addAudioFile(AudioFile::create("b", "f", theirs, "theirs.mp3", 1, kNow, 1, false, StorageType::external));
        // Moving the clock 5 s makes the deletion time distinguishable from the creation time.
        AppDateUtils::setFixedNow(kNow.addSecs(5));
        s.deleteAudioFile("a");
        s.deleteAudioFile("b");
        // An unknown id must not throw.
        s.deleteAudioFile("unknown");
        // Only the internal copy is removed from disk; the external file stays.
        QVERIFY(!QFile::exists(ours));
        QVERIFY(QFile::exists(theirs));
        // Deletion keeps the record, marked deleted and stamped with the deletion time, and
        // getAllAudioFiles leaves such records out.
        QVERIFY(s.getAudioFile("a")->isDeleted);
        QCOMPARE(s.getAudioFile("b")->updatedAt, kNow.addSecs(5));
        QVERIFY(s.getAllAudioFiles().empty());
    }

    void reviewPool() {
        AppFixture app;
        app.start();
        auto &s = *app.storage;
        auto scheduled = Sentence::create("sched", "a", 0, 1, "x", "");
        scheduled->interval = 8;
        scheduled->easeFactor = 2.1;
        scheduled->nextReview = kNow.addDays(3);
        auto fresh = Sentence::create("fresh", "a", 0, 1, "y", "");
        auto stale = Sentence::create("stale", "a", 0, 1, "z", "");  // out of the pool, due yesterday
        stale->nextReview = kNow.addDays(-1);
        auto exact = Sentence::create("exact", "a", 0, 1, "w", "");
        exact->inReviewPool = true;
        exact->nextReview = kNow;
        s.addSentences({scheduled, fresh, stale, exact});
        // Pooling an already scheduled sentence keeps its interval, ease and due date and only
        // moves its group. A sentence with no due date gets now, and an unknown id is ignored.
        s.addSentenceToReviewPool("sched", "group_1");
        s.addSentenceToReviewPool("fresh", "group_1");
        s.addSentenceToReviewPool("unknown", "group_1");
        QCOMPARE(scheduled->interval, qint64(8));
        QCOMPARE(scheduled->easeFactor, 2.1);
        QCOMPARE(scheduled->nextReview, kNow.addDays(3));
        QCOMPARE(scheduled->groupId, QStringLiteral("group_1"));
        QCOMPARE(fresh->nextReview, kNow);
        QVERIFY(fresh->inReviewPool);

        QStringList due;
        // Due means strictly before now. "stale", outside the pool but due yesterday, is listed.
        // "fresh" and "exact", due exactly at now, are not.
        for (const auto &d : s.getDueSentences()) due << d->id;
        QCOMPARE(due, (QStringList{"stale"}));  // "fresh" is due at now, not before it
        // One millisecond later "fresh" is due. The group_1 filter leaves out "stale" and "exact",
        // while the unfiltered count covers all three.
        AppDateUtils::setFixedNow(kNow.addMSecs(1));
        due.clear();
        for (const auto &d : s.getDueSentences(QStringLiteral("group_1"))) due << d->id;
        QCOMPARE(due, (QStringList{"fresh"}));
        QCOMPARE(StatisticsQueries(s).getDueCount(), 3);

        // Removal marks the sentence deleted and out of the pool, with a far-future local-time due
        // date, so getSentencesByAudio returns 3 of the 4.
        s.removeSentenceFromReviewPool("fresh");
        QVERIFY(fresh->isDeleted && !fresh->inReviewPool);
        QCOMPARE(fresh->nextReview, QDateTime(QDate(9999, 12, 31), QTime(0, 0), Qt::LocalTime));
        QCOMPARE(int(s.getSentencesByAudio("a").size()), 3);
        // After a reload from disk, the due date must still carry local time, not UTC.
        app.restart();
        QCOMPARE(app.storage->getSentenceById("fresh")->nextReview.timeSpec(), Qt::LocalTime);
    }

    void streak_data() {
        QTest::addColumn<QList<int>>("daysAgo");
        QTest::addColumn<int>("streak");
        QTest::newRow("none") << QList<int>{} << 0;
        QTest::newRow("today only") << QList<int>{0} << 1;
        QTest::newRow("yesterday and before, not today") << QList<int>{1, 2} << 2;
        QTest::newRow("two days ago only") << QList<int>{2} << 0;
        // Reviews today, yesterday, 3 and 4 days ago: the empty day 2 days ago ends the run at 2.
        QTest::newRow("gap") << QList<int>{0, 1, 3, 4} << 2;
    }
    void streak() {
        QFETCH(QList<int>, daysAgo);
        QFETCH(int, streak);
        AppFixture app;
        app.start();
        // One review per listed day, each at kNow minus that many days.
        for (int d : daysAgo) app.storage->addReviewHistory(review(QStringLiteral("s%1").arg(d), kNow.addDays(-d)));
        const StatisticsQueries q(*app.storage);
        QCOMPARE(q.getStreak(), streak);
        // A one-day heatmap holds exactly today's key, even in the "none" row with no reviews.
        QCOMPARE(q.getHeatmapData(1).size(), size_t(1));
        QCOMPARE(q.getHeatmapData(1).begin()->first, AppDateUtils::localNow().date());
    }

    void loopModes() {
        AppFixture app;
        app.start();
        auto &s = *app.storage;
        // A folder never saved reads as off.
        QCOMPARE(s.getLoopModeForFolder("f"), PlaybackLoopMode::off);
        s.saveLoopModeForFolder("f", PlaybackLoopMode::one);
        s.saveLoopModeForFolder("g", PlaybackLoopMode::all);
        auto settings = s.getSettings();
        // This map edit bypasses saveLoopModeForFolder, and after the restart "h" reads as off.
        settings->folderLoopModes->insert("h", "One");
        app.restart();
        QCOMPARE(app.storage->getLoopModeForFolder("f"), PlaybackLoopMode::one);
        QCOMPARE(app.storage->getLoopModeForFolder("g"), PlaybackLoopMode::all);
        QCOMPARE(app.storage->getLoopModeForFolder("h"), PlaybackLoopMode::off);
    }

    void playbackStates() {
        AppFixture app;
        app.start();
        auto &s = *app.storage;
        // No saved state gives a null result.
        QVERIFY(!s.getMostRecentPlaybackState());
        s.savePlaybackStateDirect(PlaybackState::create("f1", "a1", "a.mp3", 100, 1000, kNow.addSecs(-10)));
        s.savePlaybackStateDirect(PlaybackState::create("f2", "a2", "b.mp3", 200, 1000, kNow));
        // f3 is the newest but has an empty audio id and zero positions, and the expected result
        // is still f2.
        s.savePlaybackStateDirect(PlaybackState::create("f3", "", "", 0, 0, kNow.addSecs(10)));
        QCOMPARE(s.getMostRecentPlaybackState()->folderId, QStringLiteral("f2"));
        s.deletePlaybackState("f2");
        // Deleting an unknown folder's state is a no-op.
        s.deletePlaybackState("none");
        QCOMPARE(s.getMostRecentPlaybackState()->folderId, QStringLiteral("f1"));
        // An unknown file's mastery rate is 0.0.
        QCOMPARE(StatisticsQueries(s).getAudioFileStats("nothing").masteryRate, 0.0);
    }

    void statisticsMatchLiteralDefinitions() {
        // Each seed builds a fresh store, checked with no filter, group_1 and default.
        for (quint32 seed : {1u, 2u, 3u, 4u}) {
            AppFixture app;
            app.start();
            auto &s = *app.storage;
            fillRandom(s, seed);
            const StatisticsQueries q(s);
            for (const GroupFilter &g : {GroupFilter{}, GroupFilter{"group_1"}, GroupFilter{"default"}}) {
                QCOMPARE(q.getStreak(g), ref::streak(s, g));
                QCOMPARE(q.getTodayReviewCount(g), ref::countByDate(s, AppDateUtils::localNow().date(), g));
                QCOMPARE(q.getReviewCountByDate(AppDateUtils::localNow().date().addDays(-1), g),
                         ref::countByDate(s, AppDateUtils::localNow().date().addDays(-1), g));
                QCOMPARE(q.getHeatmapData(90, g), ref::heatmap(s, 90, g));
                QCOMPARE(q.getReviewPrediction(g), ref::prediction(s, g));
                const auto overview = q.getOverview(g);
                QCOMPARE(overview.streak, ref::streak(s, g));
                QCOMPARE(overview.dueCount, q.getDueCount(g));
                QCOMPARE(overview.todayReviewCount, q.getTodayReviewCount(g));
                QCOMPARE(overview.words.toMap(), q.getMemoryStateDistribution("word", g).toMap());
                QCOMPARE(overview.sentences.toMap(), q.getMemoryStateDistribution("sentence", g).toMap());
            }
            // The 20-day run of group_1 reviews from fillRandom guarantees at least 20; random
            // reviews can only lengthen it.
            QVERIFY(q.getStreak(GroupFilter{"group_1"}) >= 20);
            for (int f = 0; f < 3; ++f) {
                const QString folder = QStringLiteral("folder%1").arg(f);
                QCOMPARE(q.getFolderStats(folder), ref::folderStats(s, folder));
                const auto files = s.getAudioFilesByFolder(folder);
                // Stats come back in the order of `files` and are compared index by index.
                const auto stats = q.getAudioFileStatsFor(files);
                for (size_t i = 0; i < files.size(); ++i) QCOMPARE(stats[i].toMap(), ref::fileStats(s, files[i]->id));
            }
        }
    }

    void memoryStates() {
        AppFixture app;
        app.start();
        auto &s = *app.storage;
        // Words and sentences get the same six intervals. The four expected counts add to five, so
        // one interval falls in none of the listed states.
        const QList<qint64> intervals{-1, 0, 1, 2, 21, 22};
        for (int i = 0; i < intervals.size(); ++i) {
            auto w = Word::create(QStringLiteral("w%1").arg(i), "default");
            w->interval = intervals[i];
            s.addWord(w);
            auto sen = Sentence::create(QStringLiteral("s%1").arg(i), "a", 0, 1, "x", "");
            sen->interval = intervals[i];
            sen->inReviewPool = true;
            s.addSentences({sen});
        }
        // "out" is not pooled, so it is missing from the sentence distribution but counted in the
        // group's 7 sentences.
        s.addSentences({Sentence::create("out", "a", 0, 1, "x", "")});
        const QVariantMap words{{"new", 1}, {"learning", 1}, {"young", 2}, {"mature", 1}};
        const QVariantMap sentences{{"new", 1}, {"learning", 1}, {"young", 2}, {"mature", 1}};
        QCOMPARE(StatisticsQueries(s).getMemoryStateDistribution("word").toMap(), words);
        QCOMPARE(StatisticsQueries(s).getMemoryStateDistribution("sentence").toMap(), sentences);
        QCOMPARE(StatisticsQueries(s).getGroupStats("default"), (QVariantMap{{"words", 6}, {"sentences", 7}}));
    }
};

// Runs the test object with a QCoreApplication, no GUI.
QTEST_GUILESS_MAIN(TestStorageService)
#include "tst_storage_service.moc"
