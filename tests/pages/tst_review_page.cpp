// The review tab's controller: runs of words and sentences with the retry pass, grading
// and its history records, the keys, the sentence clip on a fake player, taking items out
// of the pool, the dictionary card's meaning and the review groups.
#include "pages/review_page_controller.h"
#include "models/ecdict_entry.h"
#include "providers/stats_provider.h"
#include "providers/word_provider.h"
#include "services/playback/audio_service.h"
#include "support/app_fixture.h"
#include "support/await_task.h"
#include "support/fake_dictionary.h"
#include "support/fake_player.h"
#include "support/fake_ui_host.h"
#include "utils/app_date_utils.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace quorvel;

namespace {

const QDateTime kNow(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC);

struct ReviewFixture {
    AppFixture app;
    FakeUiHost ui;
    FakeDictionary dict;
    FakePlayers fakes;
    std::unique_ptr<AudioService> player;
    std::unique_ptr<WordProvider> words;
    std::unique_ptr<StatsProvider> stats;
    std::unique_ptr<ReviewPageController> page;

    ReviewFixture() {
        AppDateUtils::setFixedNow(kNow);
        app.start();
        player = std::make_unique<AudioService>(fakes.factory());
        words = std::make_unique<WordProvider>(*app.storage, &dict);
        stats = std::make_unique<StatsProvider>(*app.storage);
        page = std::make_unique<ReviewPageController>();
        ScreenContext c;
        c.storage = app.storage.get();
        c.ui = &ui;
        c.words = words.get();
        c.stats = stats.get();
        c.player = player.get();
        c.dictionary = &dict;
        page->setContext(c);
    }
    ~ReviewFixture() {
        page.reset();
        AppDateUtils::clearNowOverride();
    }

    std::shared_ptr<Word> addDueWord(const QString &text, const QString &group = QStringLiteral("default"),
                                     std::optional<QString> meaning = std::nullopt) {
        auto w = Word::create(text, group, meaning);
        w->nextReview = kNow.addSecs(-3600);
        app.storage->addWord(w);
        return w;
    }
    // An audio file whose file exists (the fake player knows its length).
    std::shared_ptr<AudioFile> addFile(const QString &name, qint64 lengthMs = 20000) {
        const QString path = app.path(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        fakes.add(path, lengthMs);
        auto file = AudioFile::create(QStringLiteral("file-") + name, QStringLiteral("folder"), path, name, lengthMs / 1000, kNow, 0);
        app.storage->addAudioFile(file);
        return file;
    }
    std::shared_ptr<Sentence> addDueSentence(const QString &id, const QString &fileId, double start, double end,
                                             const QString &group = QStringLiteral("default")) {
        auto s = Sentence::create(id, fileId, start, end, QStringLiteral("Sentence ") + id, QStringLiteral("句子 ") + id);
        app.storage->addSentences({s});
        app.storage->addSentenceToReviewPool(id, group);
        auto pooled = app.storage->getSentenceById(id);
        pooled->nextReview = kNow.addSecs(-3600);   // entered the pool an hour ago: due
        pooled->save();
        return pooled;
    }
    std::vector<std::shared_ptr<ReviewHistory>> history() const {
        std::vector<std::shared_ptr<ReviewHistory>> out;
        app.storage->reviewHistory().forEach([&](const ReviewHistory &h) { out.push_back(std::make_shared<ReviewHistory>(h)); });
        return out;
    }
    // Space, then the grade's key, as a user at the keyboard does.
    void grade(int key) {
        QVERIFY(page->handleKey(Qt::Key_Space));
        QVERIFY(page->answerShown());
        QVERIFY(page->handleKey(key));
    }
};

} // namespace

class TestReviewPage : public QObject {
    Q_OBJECT
private slots:
    // Three words, graded with the keys: "again" sends a word to the retry pass, which
    // comes round until the word gets another grade; the completion counts every grade
    // as a review but only hard/good/easy as mastered.
    void wordRunWithRetryPasses() {
        ReviewFixture f;
        f.addDueWord("alpha");
        f.addDueWord("beta");
        f.addDueWord("gamma");
        f.addDueWord("delta", QStringLiteral("other"));   // another group: not in this run
        f.page->refresh();
        QCOMPARE(f.page->dueWordCount(), 3);
        f.page->startWordReview();
        QCOMPARE(f.page->mode(), 1);
        QCOMPARE(f.dict.ttsRequests, QStringList{"alpha"});   // the first word is heard at once

        QSignalSpy shakes(f.page.get(), &ReviewPageController::shakeRequested);
        QStringList seen;
        auto step = [&](int key) {
            seen << f.page->currentWord() + QLatin1Char(':') + f.page->progressText();
            f.grade(key);
        };
        // Keys 1-4 do nothing while the answer is hidden.
        for (int key : {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4}) QVERIFY(!f.page->handleKey(key));
        QCOMPARE(f.page->currentWord(), QStringLiteral("alpha"));
        step(Qt::Key_1);   // alpha again
        step(Qt::Key_3);   // beta good
        step(Qt::Key_1);   // gamma again
        step(Qt::Key_1);   // retry pass: alpha again
        step(Qt::Key_2);   // gamma hard
        step(Qt::Key_1);   // alpha again
        step(Qt::Key_4);   // alpha easy
        QCOMPARE(seen, (QStringList{"alpha:第 1 个 / 共 3 个", "beta:第 2 个 / 共 3 个", "gamma:第 3 个 / 共 3 个",
                                    "alpha:第 1 个 / 共 3 个", "gamma:第 2 个 / 共 3 个", "alpha:第 1 个 / 共 3 个",
                                    "alpha:第 1 个 / 共 3 个"}));
        QCOMPARE(shakes.size(), 4);
        QVERIFY(f.page->complete());
        QCOMPARE(f.page->completionTitle(), QStringLiteral("单词复习完成！"));
        QCOMPARE(f.page->completionXp(), 70);
        QCOMPARE(f.page->completionStats(),
                 (QVariantList{QVariantList{"掌握单词", "3 个"}, QVariantList{"总复习次数", "7 次"}}));
        // Each new current word was heard.
        QCOMPARE(f.dict.ttsRequests, (QStringList{"alpha", "beta", "gamma", "alpha", "gamma", "alpha", "alpha"}));

        // Only the three scheduling grades were recorded, under "wh_" ids.
        const auto history = f.history();
        QCOMPARE(history.size(), size_t(3));
        QStringList ratings;
        for (const auto &h : history) {
            QCOMPARE(h->id, QStringLiteral("wh_%1_%2").arg(kNow.toMSecsSinceEpoch()).arg(h->itemId));
            QCOMPARE(h->itemType, QStringLiteral("word"));
            QCOMPARE(h->groupId, QStringLiteral("default"));
            QCOMPARE(h->intervalBefore, qint64(0));
            ratings << h->itemId + QLatin1Char('=') + h->rating;
        }
        ratings.sort();
        QCOMPARE(ratings, (QStringList{"alpha=easy", "beta=good", "gamma=hard"}));
        const auto alpha = f.app.storage->getWord("alpha");
        QCOMPARE(alpha->interval, qint64(4));   // a first review graded easy
        QCOMPARE(alpha->nextReview, kNow.addDays(4));

        f.page->backToStart();
        QCOMPARE(f.page->mode(), 0);
        QCOMPARE(f.page->dueWordCount(), 0);
    }

    // A sentence graded hard/good/easy is scheduled, saved and recorded; "again" only
    // sends it to the retry pass.
    void sentenceGradesScheduleAndRecord_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("rating");
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<double>("ease");
        QTest::newRow("hard") << int(Qt::Key_2) << "hard" << qint64(1) << 2.35;
        QTest::newRow("good") << int(Qt::Key_3) << "good" << qint64(3) << 2.5;
        QTest::newRow("easy") << int(Qt::Key_4) << "easy" << qint64(3) << 2.65;
    }
    void sentenceGradesScheduleAndRecord() {
        QFETCH(int, key);
        QFETCH(QString, rating);
        QFETCH(qint64, interval);
        QFETCH(double, ease);
        ReviewFixture f;
        const auto file = f.addFile("a.wav");
        f.addDueSentence("s1", file->id, 0, 1500, QStringLiteral("default"));
        f.page->refresh();
        QCOMPARE(f.page->dueSentenceCount(), 1);
        f.page->startSentenceReview();
        QCOMPARE(f.page->sentenceEnglish(), QStringLiteral("Sentence s1"));

        f.grade(Qt::Key_1);   // again: back in the retry pass, nothing stored
        QCOMPARE(f.app.storage->getSentenceById("s1")->interval, qint64(1));
        QVERIFY(f.history().empty());
        QVERIFY(!f.page->complete());
        QVERIFY(f.page->handleKey(Qt::Key_Space));
        QVERIFY(!f.page->handleKey(Qt::Key_Space));   // a sentence's answer shown: Space does nothing
        QVERIFY(f.page->handleKey(key));

        QVERIFY(f.page->complete());
        const auto s = f.app.storage->getSentenceById("s1");
        QCOMPARE(s->interval, interval);
        QVERIFY(qFuzzyCompare(s->easeFactor, ease));
        QCOMPARE(s->nextReview, kNow.addDays(interval));
        QVERIFY(s->inReviewPool);
        QCOMPARE(s->updatedAt, kNow);
        const auto history = f.history();
        QCOMPARE(history.size(), size_t(1));
        const auto &h = *history.front();
        QCOMPARE(h.id, QStringLiteral("sh_%1_s1").arg(kNow.toMSecsSinceEpoch()));
        QCOMPARE(h.itemType, QStringLiteral("sentence"));
        QCOMPARE(h.itemId, QStringLiteral("s1"));
        QCOMPARE(h.rating, rating);
        QCOMPARE(h.reviewedAt, kNow);
        QCOMPARE(h.intervalBefore, qint64(1));
        QCOMPARE(h.easeFactorBefore, 2.5);
        QCOMPARE(h.intervalAfter, interval);
        QVERIFY(qFuzzyCompare(h.easeFactorAfter, ease));
        QCOMPARE(f.page->completionTitle(), QStringLiteral("句子复习完成！"));
        QCOMPARE(f.page->completionXp(), 15);
        QCOMPARE(f.page->completionStats(), (QVariantList{QVariantList{"掌握句子", "1 个"}}));
    }

    void clipArithmetic_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<qint64>("clipStart");
        QTest::addColumn<qint64>("clipEnd");
        QTest::newRow("2.5 s loses 100 ms") << 10000.0 << 12500.0 << qint64(10000) << qint64(12400);
        QTest::newRow("0.8 s keeps its end") << 10000.0 << 10800.0 << qint64(10000) << qint64(10800);
        QTest::newRow("4 s loses 300 ms") << 10000.0 << 14000.0 << qint64(10000) << qint64(13700);
        QTest::newRow("exactly 3 s loses 100 ms") << 0.0 << 3000.0 << qint64(0) << qint64(2900);
        QTest::newRow("exactly 1 s keeps its end") << 0.0 << 1000.0 << qint64(0) << qint64(1000);
        QTest::newRow("fractions cut towards zero") << 1000.9 << 1999.7 << qint64(1000) << qint64(1999);
    }
    void clipArithmetic() {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(qint64, clipStart);
        QFETCH(qint64, clipEnd);
        const auto clip = ReviewPageController::clipFor(start, end);
        QCOMPARE(clip.startMs, clipStart);
        QCOMPARE(clip.endMs, clipEnd);
    }

    // On the player: the run's first sentence plays its clip to 12 400 ms and then counts
    // as stopped; Enter starts it again and a second Enter stops it.
    void sentenceClipPlaysAndEnterToggles() {
        ReviewFixture f;
        const auto file = f.addFile("a.wav");
        f.addDueSentence("s1", file->id, 10000, 12500);
        f.page->startSentenceReview();
        QVERIFY(f.page->sentencePlaying());
        QTRY_VERIFY(f.player->isPlaying());
        for (int i = 0; i < 400 && f.player->playerState().processingState != ProcessingState::completed; ++i)
            f.fakes.last->advance(10, 10);
        QCOMPARE(f.player->playerState().processingState, ProcessingState::completed);
        QCOMPARE(f.player->position(), qint64(12400));
        QTRY_VERIFY(!f.page->sentencePlaying());

        QVERIFY(f.page->handleKey(Qt::Key_Return));
        QVERIFY(f.page->sentencePlaying());
        QTRY_VERIFY(f.player->isPlaying());
        QVERIFY(f.page->handleKey(Qt::Key_Enter));
        QVERIFY(!f.page->sentencePlaying());
        QTRY_VERIFY(!f.player->isPlaying());
    }

    void missingAudioIsReported_data() {
        QTest::addColumn<bool>("recordExists");
        QTest::addColumn<QString>("message");
        QTest::newRow("no record") << false << "音频文件信息不存在，请重新同步数据";
        QTest::newRow("no file") << true << "音频文件不存在（gone.wav），请先下载音频文件";
    }
    void missingAudioIsReported() {
        QFETCH(bool, recordExists);
        QFETCH(QString, message);
        ReviewFixture f;
        QString fileId = QStringLiteral("nowhere");
        if (recordExists) {
            const auto file = f.addFile("gone.wav");
            QFile::remove(file->filePath);
            fileId = file->id;
        }
        f.addDueSentence("s1", fileId, 0, 2000);
        f.page->startSentenceReview();
        QTRY_COMPARE(f.ui.confirms.size(), 1);
        QCOMPARE(f.ui.confirms[0].title, QStringLiteral("播放失败"));
        QCOMPARE(f.ui.confirms[0].message, message);
        QCOMPARE(f.ui.confirms[0].cancelText, QString());
        QVERIFY(!f.page->sentencePlaying());
    }

    // Taking the current word out of the pool: asked first; the last word of the list
    // ends the pass (here the retry pass follows, then the completion view).
    void removingTheCurrentItem() {
        ReviewFixture f;
        f.addDueWord("alpha");
        f.addDueWord("beta");
        f.page->startWordReview();
        f.grade(Qt::Key_1);   // alpha to the retry pass
        QCOMPARE(f.page->currentWord(), QStringLiteral("beta"));

        f.ui.confirmAnswers = {false};
        awaitTask(f.page->removeCurrentAfterConfirm());
        QCOMPARE(f.page->currentWord(), QStringLiteral("beta"));   // cancelled
        QCOMPARE(f.ui.confirms.last().title, QStringLiteral("移出复习池"));
        QCOMPARE(f.ui.confirms.last().message, QStringLiteral("确定要将这个单词移出复习池吗？\n\n\"beta\""));
        QCOMPARE(f.ui.confirms.last().confirmText, QStringLiteral("移出"));

        f.ui.confirmAnswers = {true};
        QVERIFY(f.page->handleKey(Qt::Key_Space));
        awaitTask(f.page->removeCurrentAfterConfirm());
        QVERIFY(f.app.storage->getWord("beta")->isDeleted);
        QVERIFY(!f.page->answerShown());
        QCOMPARE(f.page->currentWord(), QStringLiteral("alpha"));   // the retry pass
        QCOMPARE(f.dict.ttsRequests.last(), QStringLiteral("alpha"));

        f.ui.confirmAnswers = {true};
        awaitTask(f.page->removeCurrentAfterConfirm());
        QVERIFY(f.page->complete());
        QCOMPARE(f.page->completionStats(), (QVariantList{QVariantList{"掌握单词", "0 个"}, QVariantList{"总复习次数", "1 次"}}));
        QVERIFY(f.history().empty());
    }

    // The screen closed while the question is open: the answer still takes the sentence
    // out of the pool, and nothing of the gone screen is touched.
    void removalAnsweredAfterTheScreenClosed() {
        ReviewFixture f;
        const auto file = f.addFile("a.wav");
        f.addDueSentence("s1", file->id, 0, 500);
        f.page->startSentenceReview();
        f.ui.mode = FakeUiHost::Mode::Later;
        f.ui.confirmAnswers = {true};
        auto task = f.page->removeCurrentAfterConfirm();
        f.page.reset();
        f.ui.answerPending();
        awaitTask(std::move(task));
        const auto s = f.app.storage->getSentenceById("s1");
        QVERIFY(s->isDeleted);
        QVERIFY(!s->inReviewPool);
    }

    // A meaning that is not a dictionary entry shows no card; the cloud button fetches one
    // and the card follows the stored word.
    void dictionaryCardFollowsTheMeaning() {
        ReviewFixture f;
        f.addDueWord("apple", QStringLiteral("default"), QStringLiteral("苹果"));
        f.page->startWordReview();
        f.page->showAnswer();
        QVERIFY(!f.page->hasEntry());

        EcdictEntry e;
        e.word = QStringLiteral("apple");
        e.phonetic = QStringLiteral("ˈæpl");
        e.translation = QStringLiteral("n. 苹果\\nn. 苹果树");
        e.collins = 3;
        e.oxford = 1;
        e.tag = QStringLiteral("cet4  cet6 ");
        e.bnc = 2000;
        e.exchange = QStringLiteral("d:gone/x:foo/i:/p");
        f.dict.entries.insert(QStringLiteral("apple"), e);
        awaitTask(f.page->fetchMeaningNow());
        QVERIFY(!f.page->meaningLoading());
        QVERIFY(f.page->hasEntry());
        const QVariantMap card = f.page->entry();
        QCOMPARE(card.value("word").toString(), QStringLiteral("apple"));
        QCOMPARE(card.value("phonetic").toString(), QStringLiteral("/ˈæpl/"));
        QCOMPARE(card.value("translation").toString(), QStringLiteral("n. 苹果\nn. 苹果树"));
        QCOMPARE(card.value("forms").toStringList(), QStringList{"过去分词: gone"});
        QCOMPARE(card.value("tags").toString(), QStringLiteral("cet4 · cet6"));
        QCOMPARE(card.value("collins").toInt(), 3);
        QVERIFY(card.value("oxford").toBool());
        QCOMPARE(card.value("ranks").toString(), QStringLiteral("BNC #2000"));
    }

    // Related sentences of a word: loaded when the answer shows; Space plays the selected one.
    void relatedSentencesAndSpace() {
        ReviewFixture f;
        const auto file = f.addFile("a.wav");
        auto s = Sentence::create("s1", file->id, 0, 800, "I like apples.", "");
        f.app.storage->addSentences({s});
        f.addDueWord("apple");
        f.app.storage->addSentenceWord(SentenceWord::create("s1", "apple", kNow));
        f.app.storage->addSentenceWord(SentenceWord::create("missing", "apple", kNow));   // dropped
        f.page->startWordReview();
        QVERIFY(f.page->handleKey(Qt::Key_Space));
        QCOMPARE(f.page->relatedSentences()->count(), 1);
        QCOMPARE(f.page->relatedSentences()->value(0, "chinese").toString(), QStringLiteral("暂无翻译"));
        QVERIFY(f.page->handleKey(Qt::Key_Space));   // plays the related sentence
        QTRY_VERIFY(f.page->relatedSentences()->value(0, "playing").toBool());
    }

    // Groups: a blank name is refused; a new group does not become current; choosing one
    // makes it current and the due counts follow it.
    void groups() {
        ReviewFixture f;
        f.addDueWord("alpha");
        f.page->refresh();
        QCOMPARE(f.page->title(), QStringLiteral("复习 · 默认分组"));
        const int before = f.page->groups()->count();
        QVERIFY(!f.page->createGroup(QStringLiteral("   ")));
        QVERIFY(!f.page->createGroup(QString()));
        QCOMPARE(int(f.app.storage->getAllGroups().size()), before);

        AppDateUtils::setFixedNow(kNow.addSecs(1));
        QVERIFY(f.page->createGroup(QStringLiteral("  听力  ")));
        const QString id = QStringLiteral("group_%1").arg(kNow.addSecs(1).toMSecsSinceEpoch());
        QCOMPARE(f.app.storage->getGroup(id)->name, QStringLiteral("听力"));
        QCOMPARE(f.page->groups()->count(), before + 1);
        QCOMPARE(f.page->currentGroupId(), QStringLiteral("default"));   // not made current
        QCOMPARE(f.page->groups()->value(before, "name").toString(), QStringLiteral("听力"));
        QCOMPARE(f.page->groups()->value(before, "subtitle").toString(), QStringLiteral("单词: 0 | 句子: 0"));
        QCOMPARE(f.page->groups()->value(0, "subtitle").toString(), QStringLiteral("单词: 1 | 句子: 0"));
        QVERIFY(f.page->groups()->value(0, "marked").toBool());

        f.page->selectGroup(id);
        QCOMPARE(f.app.storage->getSettings()->currentGroupId, std::optional<QString>(id));
        QCOMPARE(f.page->title(), QStringLiteral("复习 · 听力"));
        QCOMPARE(f.page->dueWordCount(), 0);   // alpha is due, but in the default group
        QVERIFY(f.page->groups()->value(before, "marked").toBool());
        f.page->startWordReview();
        QVERIFY(f.page->complete());
    }
};

QTEST_GUILESS_MAIN(TestReviewPage)
#include "tst_review_page.moc"
