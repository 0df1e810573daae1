/*
 * Checks the review scheduler against a table of expected results. Each row gives a starting
 * interval and ease, whether the item is a word or a sentence, and a rating; the test then
 * compares the new interval, the new ease and the due time. AppDateUtils pins the clock so due
 * times can be compared exactly, and cleanup removes the pin after every test function. Two more
 * tests grade one item several times in a row and check which words count as due.
 */
#include "services/review/review_algorithm.h"
#include "utils/app_date_utils.h"

#include <QTest>

using namespace quorvel;

class TestReviewAlgorithm : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function, so a fixed clock set by one test never leaks into the next;
    // repeatedGrades sets no clock and relies on this.
    void cleanup() { AppDateUtils::clearNowOverride(); }

    void schedule_data() {
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<double>("ease");
        QTest::addColumn<bool>("word");
        QTest::addColumn<int>("rating");
        QTest::addColumn<qint64>("newInterval");
        QTest::addColumn<double>("newEase");
        // Ratings travel as plain ints and are cast with ReviewRating(rating) in schedule(), so
        // these names hold only while they match the enum's values.
        const int again = 0, hard = 1, good = 2, easy = 3;
        // A sentence entering the pool.
        QTest::newRow("pool again") << 1LL << 2.5 << false << again << 1LL << 2.3;
        // From a start ease of 2.5, again lowers the ease by 0.2 and hard by 0.15, easy raises it
        // by 0.15 and good leaves it. A sentence at interval 1 graded good goes to 3, since 1 ×
        // 2.5 = 2.5 rounds half up.
        QTest::newRow("pool hard") << 1LL << 2.5 << false << hard << 1LL << 2.35;
        QTest::newRow("pool good") << 1LL << 2.5 << false << good << 3LL << 2.5;
        // Easy also multiplies by 1.3: 1 × 2.5 × 1.3 = 3.25, which rounds down to 3.
        QTest::newRow("pool easy 3.25 rounds to 3") << 1LL << 2.5 << false << easy << 3LL << 2.65;
        // A new word takes the first-review table.
        QTest::newRow("new word again") << 0LL << 2.5 << true << again << 1LL << 2.3;
        QTest::newRow("new word hard") << 0LL << 2.5 << true << hard << 1LL << 2.35;
        QTest::newRow("new word good") << 0LL << 2.5 << true << good << 1LL << 2.5;
        QTest::newRow("new word easy") << 0LL << 2.5 << true << easy << 4LL << 2.65;
        // Once a word has an interval, easy follows the same product rule as a sentence.
        QTest::newRow("word at 1 easy") << 1LL << 2.5 << true << easy << 3LL << 2.65;
        // Rounding and bounds.
        QTest::newRow("hard 3 -> 3.6 -> 4") << 3LL << 2.5 << false << hard << 4LL << 2.35;
        QTest::newRow("good 125*2.5=312.5 -> 313") << 125LL << 2.5 << false << good << 313LL << 2.5;
        // Ease stays within 1.3 to 4.0 and the interval at most 36500 days. At ease 1.3, good
        // keeps interval 1 (1.3 rounds to 1); at the ceiling, 5 × 4.0 × 1.3 = 26.
        QTest::newRow("good at ease 1.3 on 1") << 1LL << 1.3 << false << good << 1LL << 1.3;
        QTest::newRow("ease floor on again") << 5LL << 1.3 << false << again << 1LL << 1.3;
        QTest::newRow("ease floor on hard") << 5LL << 1.3 << false << hard << 6LL << 1.3;
        QTest::newRow("ease ceiling on easy") << 5LL << 4.0 << false << easy << 26LL << 4.0;
        QTest::newRow("interval ceiling good") << 36500LL << 2.5 << false << good << 36500LL << 2.5;
        QTest::newRow("interval ceiling easy") << 36500LL << 2.5 << true << easy << 36500LL << 2.65;
    }
    void schedule() {
        QFETCH(qint64, interval);
        QFETCH(double, ease);
        QFETCH(bool, word);
        QFETCH(int, rating);
        QFETCH(qint64, newInterval);
        QFETCH(double, newEase);
        // A fixed instant, so the expected due time is exactly now plus newInterval days.
        const QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(21, 37), Qt::UTC);
        AppDateUtils::setFixedNow(now);
        QDateTime due;
        if (word) {
            Word w;
            w.interval = interval;
            w.easeFactor = ease;
            w.groupId = "g";
            // Set nine days back to show that a review leaves updatedAt untouched, just as it
            // leaves groupId.
            w.updatedAt = now.addDays(-9);
            ReviewAlgorithm::updateWordAfterReview(w, ReviewRating(rating));
            QCOMPARE(w.interval, newInterval);
            QCOMPARE(w.easeFactor, newEase);
            QCOMPARE(w.updatedAt, now.addDays(-9));
            QCOMPARE(w.groupId, QStringLiteral("g"));
            due = w.nextReview;
        } else {
            Sentence s;
            s.interval = interval;
            s.easeFactor = ease;
            ReviewAlgorithm::updateSentenceAfterReview(s, ReviewRating(rating));
            QCOMPARE(s.interval, newInterval);
            QCOMPARE(s.easeFactor, newEase);
            // A reviewed sentence comes out neither in the review pool nor deleted.
            QVERIFY(!s.inReviewPool && !s.isDeleted);
            due = s.nextReview;
        }
        // Due is now plus whole days in milliseconds; for example, 3 days adds 259200000 ms.
        QCOMPARE(due, now.addMSecs(newInterval * 86400000LL));
    }

    void repeatedGrades() {
        // The expected list matches a start at interval 1 with halves rounded up: 1 → 3 → 8 (7.5)
        // → 20 → 50 → 125 → 313 (312.5).
        Sentence s;
        QList<qint64> goods;
        for (int i = 0; i < 6; ++i) {
            ReviewAlgorithm::updateSentenceAfterReview(s, ReviewRating::good);
            goods << s.interval;
        }
        QCOMPARE(goods, (QList<qint64>{3, 8, 20, 50, 125, 313}));
        // A new word gets 4 on its first easy. After that, each easy multiplies by the ease and
        // 1.3 while the ease climbs by 0.15, e.g. 4 × 2.65 × 1.3 = 13.78 → 14.
        auto w = ReviewAlgorithm::createNewWord("w", "default");
        QList<qint64> easies;
        for (int i = 0; i < 5; ++i) {
            ReviewAlgorithm::updateWordAfterReview(*w, ReviewRating::easy);
            easies << w->interval;
        }
        QCOMPARE(easies, (QList<qint64>{4, 14, 51, 196, 790}));
        // Five easies give 2.5 + 5 × 0.15 = 3.25; qFuzzyCompare is used because repeated additions
        // of 0.15 need not land exactly there.
        QVERIFY(qFuzzyCompare(w->easeFactor, 3.25));
    }

    void dueWordsAreStrictlyBeforeNow() {
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
        AppDateUtils::setFixedNow(now);
        // createNewWord gives interval 0 and makes the word due at the pinned now.
        auto atNow = ReviewAlgorithm::createNewWord("now", "default");
        auto before = ReviewAlgorithm::createNewWord("before", "default");
        before->nextReview = now.addMSecs(-1);
        auto after = ReviewAlgorithm::createNewWord("after", "default");
        after->nextReview = now.addMSecs(1);
        QCOMPARE(atNow->interval, qint64(0));
        QCOMPARE(atNow->nextReview, now);
        // Only the word due one millisecond before now comes back; a word due exactly at now is
        // not yet due.
        const auto due = ReviewAlgorithm::getDueWords({atNow, before, after});
        QCOMPARE(int(due.size()), 1);
        QCOMPARE(due.front()->word, QStringLiteral("before"));
    }
};

QTEST_GUILESS_MAIN(TestReviewAlgorithm)
#include "tst_review_algorithm.moc"
