// The folders, the word book and the statistics holder.
#include "providers/folder_provider.h"
#include "providers/stats_provider.h"
#include "providers/word_provider.h"
#include "support/app_fixture.h"
#include "support/fake_dictionary.h"
#include "utils/app_date_utils.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QTest>

using namespace quorvel;

namespace {
// Instant that init sets as now before every test; tests move it forward with addSecs wherever two
// timestamps must differ.
const QDateTime kNow = QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);

// Adds a word through the provider from a sentence and blocks on the coroutine. Sentence s1 and
// group_1 are the defaults; the tests pass skip as true to add a word without a dictionary query.
std::shared_ptr<Word> add(WordProvider &p, const QString &word, bool skip = false, const QString &sentence = "s1",
                          const QString &group = "group_1") {
    return QCoro::waitFor(p.addWordFromSentence(group, sentence, word, skip));
}
} // namespace

class TestProviders : public QObject {
    Q_OBJECT

private slots:
    // QTest runs init and cleanup around every test function, so no test leaks its fixed clock
    // into the next.
    void init() { AppDateUtils::setFixedNow(kNow); }
    void cleanup() { AppDateUtils::clearNowOverride(); }

    void foldersAreCreatedRenamedAndDeletedWithTheirFiles() {
        AppFixture app;
        app.start();
        FolderProvider folders(*app.storage);
        QSignalSpy changed(&folders, &FolderProvider::changed);
        auto first = folders.createFolder("听力");
        auto second = folders.createFolder("  新闻 ");
        QCOMPARE(changed.count(), 2);
        QCOMPARE(second->name, QStringLiteral("  新闻 "));   // kept as typed
        // sortOrder is the count of live folders at creation: 0, then 1.
        QCOMPARE(first->sortOrder, 0);
        QCOMPARE(second->sortOrder, 1);
        QCOMPARE(QUuid::fromString(second->id).version(), QUuid::Random);
        QCOMPARE(second->createdAt, kNow);
        QCOMPARE(folders.folders().size(), size_t(2));

        // A later clock, so the rename's updatedAt differs from createdAt.
        AppDateUtils::setFixedNow(kNow.addSecs(60));
        folders.renameFolder(first->id, "精听");
        QCOMPARE(app.storage->getFolder(first->id)->name, QStringLiteral("精听"));
        QCOMPARE(app.storage->getFolder(first->id)->updatedAt, kNow.addSecs(60));
        QCOMPARE(changed.count(), 3);

        // An imported copy goes from the disk, the user's own file stays; sentences stay.
        QTemporaryDir files;
        const QString own = files.path() + "/own.mp3", copy = files.path() + "/copy.mp3";
        for (const QString &path : {own, copy}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // a1 is external and a2 internal, with sortOrder 0 and 1; both files exist on disk.
        app.storage->addAudioFile(AudioFile::create("a1", first->id, own, "own.mp3", 10, kNow, 0, false, StorageType::external));
        app.storage->addAudioFile(AudioFile::create("a2", first->id, copy, "copy.mp3", 10, kNow, 1, false, StorageType::internal));
        app.storage->addSentences({Sentence::create("s1", "a2", 0, 1000, "Hello.", "你好。")});
        // A bare state carrying only the folder id is enough for the deletion to find and drop it.
        auto state = std::make_shared<PlaybackState>();
        state->folderId = first->id;
        app.storage->savePlaybackStateDirect(state);
        // One call: the internal copy leaves the disk, the external file stays, and files and
        // folder are marked deleted. The playback state goes, sentences stay untouched, and one
        // change notice is sent.
        folders.deleteFolderWithContents(first->id);
        QVERIFY(QFile::exists(own));
        QVERIFY(!QFile::exists(copy));
        QVERIFY(app.storage->getAudioFile("a1")->isDeleted && app.storage->getAudioFile("a2")->isDeleted);
        QVERIFY(!app.storage->getPlaybackState(first->id));
        QVERIFY(app.storage->getFolder(first->id)->isDeleted);
        QVERIFY(app.storage->getSentenceById("s1") && !app.storage->getSentenceById("s1")->isDeleted);
        QCOMPARE(folders.folders().size(), size_t(1));
        QCOMPARE(changed.count(), 4);
        // The next folder still counts only the live ones.
        QCOMPARE(folders.createFolder("口语")->sortOrder, 1);
    }

    void headwordTakesOverTheSchedule() {
        AppFixture app;
        app.start();
        FakeDictionary dict;
        WordProvider words(*app.storage, &dict);
        QSignalSpy changed(&words, &WordProvider::changed);
        // Added with skip, under a sentence and group of its own, and given schedule values so
        // their carry-over can be checked.
        auto running = add(words, "running", true, "s0", "group_9");
        running->interval = 7;
        running->easeFactor = 2.2;
        running->save();
        QVERIFY(dict.queries.isEmpty());

        dict.add("running", "run", "跑");
        AppDateUtils::setFixedNow(kNow.addSecs(60));
        // The second add uses the default group_1, yet the headword entry "run" keeps group_9 and
        // the schedule of "running". The old entry is marked deleted at the new clock time.
        auto run = add(words, "running");
        QCOMPARE(run->word, QStringLiteral("run"));
        QCOMPARE(run->interval, qint64(7));
        QCOMPARE(run->easeFactor, 2.2);
        QCOMPARE(run->groupId, QStringLiteral("group_9"));
        QVERIFY(WordProvider::hasMeaning(run->meaning));
        QVERIFY(app.storage->getWord("running")->isDeleted);
        QCOMPARE(app.storage->getWord("running")->updatedAt, kNow.addSecs(60));
        QCOMPARE(app.storage->getByWord("run").size(), size_t(1));
        // Speech is requested for the headword only.
        QCOMPARE(dict.ttsRequests, QStringList{"run"});
        // One change notice per add.
        QCOMPARE(changed.count(), 2);
    }

    void deletedWordComesBackFresh() {
        AppFixture app;
        app.start();
        FakeDictionary dict;
        WordProvider words(*app.storage, &dict);
        auto w = add(words, "apple");
        w->interval = 30;
        w->save();
        // After removal from the review pool, adding again brings the word back with interval 0,
        // due now and the new group. allWords still holds only one apple.
        app.storage->removeWordFromReviewPool("apple");
        auto again = add(words, "apple", false, "s2", "group_2");
        QVERIFY(!again->isDeleted);
        QCOMPARE(again->interval, qint64(0));
        QCOMPARE(again->groupId, QStringLiteral("group_2"));
        QCOMPARE(again->nextReview, kNow);
        QCOMPARE(words.allWords().size(), size_t(1));
    }

    // In these rows the stored meaning survives only when the whole text is one JSON value, either
    // a number or an object. Plain text, broken or blank text, and comma-separated values count as
    // missing and are replaced.
    void meaningReplacedOnlyWhenMissing_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("plain text") << "苹果" << true;
        QTest::newRow("broken json") << "{\"word\":" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("blanks") << "  \n " << true;
        QTest::newRow("two values") << "1, 2" << true;
        QTest::newRow("two objects") << "{}, {}" << true;
        QTest::newRow("one number") << "42" << false;
        QTest::newRow("json entry") << "{\"word\":\"apple\",\"translation\":\"旧\"}" << false;
    }
    void meaningReplacedOnlyWhenMissing() {
        QFETCH(QString, stored);
        QFETCH(bool, replaced);
        AppFixture app;
        app.start();
        FakeDictionary dict;
        WordProvider words(*app.storage, &dict);
        // Added with skip, so the dictionary is not asked and the meaning can be set by hand.
        auto w = add(words, "apple", true);
        w->meaning = stored;
        w->save();
        dict.add("apple", "apple", "苹果（新）");
        add(words, "apple");
        add(words, "apple");  // same sentence twice: still one link
        const auto meaning = app.storage->getWord("apple")->meaning.value_or(QString());
        QCOMPARE(meaning.contains("苹果（新）"), replaced);
        QCOMPARE(app.storage->getByWord("apple").size(), size_t(1));
    }

    void ensureMeaningAsksOnlyWhenMissing() {
        AppFixture app;
        app.start();
        FakeDictionary dict;
        WordProvider words(*app.storage, &dict);
        add(words, "pear", true);
        QCoro::waitFor(words.ensureWordMeaning("pear"));  // unknown to the dictionary: unchanged
        QVERIFY(!app.storage->getWord("pear")->meaning);
        dict.add("pear", "pear", "梨");
        QCoro::waitFor(words.ensureWordMeaning("pear"));
        QVERIFY(WordProvider::hasMeaning(app.storage->getWord("pear")->meaning));
        // With the meaning present, and for a word not in the store, ensureWordMeaning makes no
        // query.
        dict.queries.clear();
        QCoro::waitFor(words.ensureWordMeaning("pear"));
        QCoro::waitFor(words.ensureWordMeaning("missing"));
        QVERIFY(dict.queries.isEmpty());
    }

    void gradedReviewIsSavedBeforeReturning() {
        AppFixture app;
        app.start();
        // Adding with skip works with no dictionary at all.
        WordProvider words(*app.storage, nullptr);
        auto w = add(words, "kiwi", true);
        QCOMPARE(words.dueWords().size(), size_t(0));  // due at now, not before it
        // A word added at kNow is due only once now is later than its review time, so one second
        // is enough.
        AppDateUtils::setFixedNow(kNow.addSecs(1));
        QCOMPARE(words.dueWords().size(), size_t(1));
        // An easy rating on a new word gives interval 4.
        words.updateWordReview("kiwi", ReviewRating::easy);
        QCOMPARE(w->interval, qint64(4));
        // The restart reads from disk, so the grade was written before updateWordReview returned.
        app.restart();
        QCOMPARE(app.storage->getWord("kiwi")->interval, qint64(4));
        QCOMPARE(app.storage->getWord("kiwi")->updatedAt, kNow.addSecs(1));
    }

    void statsOverviewAndNotifications() {
        AppFixture app;
        app.start();
        auto &s = *app.storage;
        // 3 of the 10 words have interval 30 and the rest 2, so the word mature rate is 3/10 =
        // 0.3.
        for (int i = 0; i < 10; ++i) {
            auto w = Word::create(QStringLiteral("w%1").arg(i), "default");
            w->interval = i < 3 ? 30 : 2;
            s.addWord(w);
        }
        // Only four sentences join the review pool, and only they count toward totalSentences. One
        // of 1, 5, 9 and 40 is mature, so the rate is 1/4 = 0.25; with the words, the cut lies
        // above 9 and at most 30.
        const QList<qint64> pool{1, 5, 9, 40};
        for (int i = 0; i < 10; ++i) {
            auto sen = Sentence::create(QStringLiteral("s%1").arg(i), "a", 0, 1, "x", "");
            sen->inReviewPool = i < 4;
            if (i < 4) sen->interval = pool[i];
            s.addSentences({sen});
        }
        StatsProvider stats(s);
        const QVariantMap o = stats.getTodayOverview();
        QCOMPARE(o.value("totalWords").toInt(), 10);
        QCOMPARE(o.value("wordMatureRate").toDouble(), 0.3);
        QCOMPARE(o.value("totalSentences").toInt(), 4);
        QCOMPARE(o.value("sentenceMatureRate").toDouble(), 0.25);
        QCOMPARE(o.size(), 7);

        QSignalSpy changed(&stats, &StatsProvider::changed);
        // Setting the same filter twice notifies once. No item is in group_1 (the words are in
        // "default"), so both rates come out 0.
        stats.setGroupId(GroupFilter{"group_1"});
        stats.setGroupId(GroupFilter{"group_1"});
        QCOMPARE(changed.count(), 1);
        const QVariantMap empty = stats.getTodayOverview();
        QCOMPARE(empty.value("wordMatureRate").toDouble(), 0.0);
        QCOMPARE(empty.value("sentenceMatureRate").toDouble(), 0.0);
        stats.setGroupId(std::nullopt);
        QCOMPARE(changed.count(), 2);
        // The heatmap spans 90 days, then 365 after a toggle. Each toggle notifies, so the two
        // filter changes and two toggles make 4.
        QCOMPARE(stats.getHeatmapData().size(), size_t(90));
        stats.toggleHeatmapRange();
        QCOMPARE(stats.getHeatmapData().size(), size_t(365));
        stats.toggleHeatmapRange();
        QCOMPARE(stats.getHeatmapData().size(), size_t(90));
        QCOMPARE(changed.count(), 4);
    }

    void fileStatsFollowFolderOrder() {
        AppFixture app;
        app.start();
        auto &s = *app.storage;
        // Added out of order: b (sortOrder 1) before a (sortOrder 0).
        s.addAudioFile(AudioFile::create("b", "f", "", "second.mp3", 0, kNow, 1));
        s.addAudioFile(AudioFile::create("a", "f", "", "first.mp3", 0, kNow, 0));
        auto sen = Sentence::create("s", "b", 0, 1, "x", "");
        sen->inReviewPool = true;
        sen->interval = 30;
        s.addSentences({sen});
        StatsProvider stats(s);
        // Listed by sortOrder. b's only pool sentence has interval 30, giving mastery 1.0; a has
        // no sentences and gives 0.0.
        const QVariantList list = stats.getAudioFileStatsList("f");
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].toMap().value("fileName").toString(), QStringLiteral("first.mp3"));
        QCOMPARE(list[1].toMap().value("masteryRate").toDouble(), 1.0);
        QCOMPARE(list[0].toMap().value("masteryRate").toDouble(), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestProviders)
#include "tst_providers.moc"
