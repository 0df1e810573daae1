// The statistics tab's controller: every figure comes from StatsProvider; heatmap cells
// and levels, the range, the forecast bars, the memory bars, the group title and the
// audio statistics, with the one-line summaries that stand in for the charts.
#include "pages/statistics_page_controller.h"
#include "providers/folder_provider.h"
#include "providers/stats_provider.h"
#include "support/app_fixture.h"
#include "support/fake_ui_host.h"
#include "utils/app_date_utils.h"

#include <QSignalSpy>
#include <QTest>

using namespace quorvel;
using Cell = StatisticsPageController::CellRole;

namespace {

// A Tuesday, mid-morning local time in every zone the suite runs in.
const QDateTime kNow(QDate(2026, 3, 10), QTime(3, 0), Qt::UTC);

// Builds the app with its storage, the folder and stats providers and the page, all joined through
// one ScreenContext. Members are destroyed in reverse order, so the page and both providers go
// before the app whose storage they hold.
struct StatsFixture {
    AppFixture app;
    FakeUiHost ui;
    std::unique_ptr<FolderProvider> folders;
    std::unique_ptr<StatsProvider> stats;
    std::unique_ptr<StatisticsPageController> page;

    // The clock is fixed before app.start(), so everything started afterwards sees kNow. The
    // providers are created after start() because each takes *app.storage.
    StatsFixture() {
        AppDateUtils::setFixedNow(kNow);
        app.start();
        folders = std::make_unique<FolderProvider>(*app.storage);
        stats = std::make_unique<StatsProvider>(*app.storage);
        page = std::make_unique<StatisticsPageController>();
        ScreenContext c;
        c.storage = app.storage.get();
        c.ui = &ui;
        c.folders = folders.get();
        c.stats = stats.get();
        page->setContext(c);
        // The page re-reads whenever the provider notifies.
        QObject::connect(stats.get(), &StatsProvider::changed, page.get(), &StatisticsPageController::refresh);
    }
    // Each test builds its own fixture, so clearing the override here hands the real clock back
    // when a test ends.
    ~StatsFixture() { AppDateUtils::clearNowOverride(); }

    QDate today() const { return AppDateUtils::localNow().date(); }
    // Stores `count` word reviews for `day`, each stamped one hour past that day's local midnight,
    // so they count toward that local day.
    void addReviews(const QDate &day, int count, const QString &group = QStringLiteral("default")) {
        // Shared by every fixture and never reset. Ids stay distinct even when two calls use the
        // same day: the second review of a day gets "_w2" after the same millisecond stamp.
        static int serial = 0;
        const QDateTime at = AppDateUtils::localMidnight(day).addSecs(3600);
        for (int i = 0; i < count; ++i) {
            const QString id = QStringLiteral("wh_%1_w%2").arg(at.toMSecsSinceEpoch()).arg(++serial);
            app.storage->addReviewHistory(ReviewHistory::create(id, "word", "w", "good", at.toUTC(), 1, 3, 2.5, 2.5, group));
        }
    }
    // Writes straight to storage, so the page only shows the new word after a reload or refresh.
    void addWord(const QString &text, qint64 interval, const QDateTime &due, const QString &group = QStringLiteral("default")) {
        auto w = Word::create(text, group);
        w->interval = interval;
        w->nextReview = due;
        app.storage->addWord(w);
    }
    // Linear search by the CellDate role. It returns -1 when the date lies outside the range
    // shown.
    int cellOf(const QDate &day) const {
        for (int i = 0; i < page->heatmapCells()->count(); ++i)
            if (page->heatmapCells()->value(i, int(Cell::CellDate)).toDate() == day) return i;
        return -1;
    }
};

} // namespace

class TestStatisticsPage : public QObject {
    Q_OBJECT
private slots:
    // The rows sit on each side of the level thresholds: 0 gives level 0, 1–5 level 1, 6–10 level
    // 2, 11–20 level 3, and 21 or more level 4. Each level has one colour.
    void heatLevels_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("color");
        QTest::newRow("0") << 0 << 0 << "#EBEDF0";
        QTest::newRow("1") << 1 << 1 << "#9BE9A8";
        QTest::newRow("5") << 5 << 1 << "#9BE9A8";
        QTest::newRow("6") << 6 << 2 << "#40C463";
        QTest::newRow("10") << 10 << 2 << "#40C463";
        QTest::newRow("11") << 11 << 3 << "#30A14E";
        QTest::newRow("20") << 20 << 3 << "#30A14E";
        QTest::newRow("21") << 21 << 4 << "#216E39";
    }
    // The colour is looked up from the level, not from the count, so the two mappings are checked
    // separately.
    void heatLevels() {
        QFETCH(int, count);
        QFETCH(int, level);
        QFETCH(QString, color);
        QCOMPARE(StatisticsPageController::heatLevel(count), level);
        QCOMPARE(StatisticsPageController::heatColor(level), color);
    }

    // 90 cells (360 in the full year) ending today, cut into columns at Sundays; each
    // cell's text names its day and count; the range button reads the range shown.
    void heatmapCellsAndRange() {
        StatsFixture f;
        // The days get 5, 6 and 21 reviews, which fall into levels 1, 2 and 4 by the thresholds
        // above.
        f.addReviews(f.today(), 5);
        f.addReviews(f.today().addDays(-1), 6);
        f.addReviews(f.today().addDays(-40), 21);
        f.addReviews(f.today().addDays(-200), 2);   // outside three months
        f.page->refresh();
        // Cell 0 is today minus 89 days and cell 89 is today.
        QCOMPARE(f.page->heatmapCells()->count(), 90);
        QCOMPARE(f.page->rangeText(), QStringLiteral("3个月"));
        const auto *cells = f.page->heatmapCells();
        QCOMPARE(cells->value(89, int(Cell::CellDate)).toDate(), f.today());
        QCOMPARE(cells->value(0, int(Cell::CellDate)).toDate(), f.today().addDays(-89));
        // For every cell, the column changes exactly where a Sunday begins, and a new column
        // starts at row 0.
        for (int i = 0; i < cells->count(); ++i) {
            const QDate day = cells->value(i, int(Cell::CellDate)).toDate();
            const bool newColumn = i > 0 && cells->value(i, int(Cell::CellColumn)) != cells->value(i - 1, int(Cell::CellColumn));
            QCOMPARE(newColumn, i > 0 && day.dayOfWeek() == Qt::Sunday);
            if (newColumn) QCOMPARE(cells->value(i, int(Cell::CellRow)).toInt(), 0);
        }
        // Columns are numbered from 0, so the count is the last cell's column plus one.
        QCOMPARE(f.page->heatmapColumns(), cells->value(89, int(Cell::CellColumn)).toInt() + 1);
        const QDate today = f.today();
        // The date parts are plain integers with no zero padding, as in "2026-3-10: 5 次".
        QCOMPARE(cells->value(89, int(Cell::CellTip)).toString(),
                 QStringLiteral("%1-%2-%3: 5 次").arg(today.year()).arg(today.month()).arg(today.day()));
        QCOMPARE(cells->value(89, int(Cell::CellLevel)).toInt(), 1);
        QCOMPARE(cells->value(f.cellOf(today.addDays(-1)), int(Cell::CellLevel)).toInt(), 2);
        QCOMPARE(cells->value(f.cellOf(today.addDays(-40)), int(Cell::CellLevel)).toInt(), 4);
        const QDate busiest = today.addDays(-40);
        // 5 + 6 + 21 = 32 reviews on 3 days, and the busiest is 40 days back with 21. The 2
        // reviews from 200 days ago fall outside the 90 cells.
        QCOMPARE(f.page->heatmapSummary(),
                 QStringLiteral("近3个月共复习 32 次，3 天有复习，最多的一天是 %1-%2-%3（21 次）")
                     .arg(busiest.year()).arg(busiest.month()).arg(busiest.day()));

        // No refresh is called here: the provider's changed signal reaches refresh through the
        // fixture's connection.
        f.page->toggleRange();   // through the provider, which notifies
        QCOMPARE(f.page->heatmapCells()->count(), 360);
        QCOMPARE(f.page->rangeText(), QStringLiteral("全年"));
        QCOMPARE(f.page->heatmapMonths(), 12);
        // 34 = 32 + 2, because the day 200 days back now lies inside the 360 cells.
        QVERIFY(f.page->heatmapSummary().startsWith(QStringLiteral("近一年共复习 34 次")));
        f.page->toggleRange();
        QCOMPARE(f.page->heatmapCells()->count(), 90);
        QCOMPARE(f.page->rangeText(), QStringLiteral("3个月"));
    }

    // A week with nothing due: seven 5 % slivers and counts of 0; otherwise the busiest
    // day fills the track and the others scale to it, never below the sliver.
    void forecastBars() {
        StatsFixture f;
        f.page->refresh();
        // The same model pointer is read again after the reload below, so it has to stay valid and
        // carry the new values.
        auto *days = f.page->forecast();
        QCOMPARE(days->count(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(days->value(i, "fraction").toDouble(), 0.05);
            QCOMPARE(days->value(i, "count").toInt(), 0);
        }
        QCOMPARE(days->value(0, "label").toString(), QStringLiteral("今天"));
        QVERIFY(days->value(0, "isToday").toBool());
        QCOMPARE(days->value(1, "label").toString(), QStringLiteral("明天"));
        QCOMPARE(f.page->forecastSummary(), QStringLiteral("未来7天没有待复习的内容"));

        // Local midday, so each word's due time falls well inside the target day.
        const QDateTime midday = AppDateUtils::localMidnight(f.today()).addSecs(12 * 3600);
        // This puts 40 words due in two days and 1 in three days, 41 reviews in all.
        for (int i = 0; i < 40; ++i) f.addWord(QStringLiteral("a%1").arg(i), 3, midday.addDays(2));
        f.addWord("b", 3, midday.addDays(3));
        f.page->reload();
        QCOMPARE(days->value(2, "fraction").toDouble(), 1.0);
        QCOMPARE(days->value(2, "count").toInt(), 40);
        QCOMPARE(days->value(3, "fraction").toDouble(), 0.05);   // 1/40 is below the sliver
        QVERIFY(!days->value(2, "isToday").toBool());
        // The summary names the busiest day by the same label its bar carries.
        QCOMPARE(f.page->forecastSummary(), QStringLiteral("未来7天共 41 次复习，最多的是%1（40 次）").arg(days->value(2, "label").toString()));
    }

    // Four bars per kind: bar 0 is labelled 新, and bar 3 (mature) has its own colour.
    void memoryBars() {
        StatsFixture f;
        f.page->refresh();
        // With no words or sentences, every bar of both charts reads 0%.
        for (auto *bars : {f.page->wordBars(), f.page->sentenceBars()}) {
            QCOMPARE(bars->count(), 4);
            for (int i = 0; i < 4; ++i) QCOMPARE(bars->value(i, "percent").toString(), QStringLiteral("0%"));
        }
        QCOMPARE(f.page->wordBars()->value(0, "label").toString(), QStringLiteral("新"));
        QCOMPARE(f.page->wordBars()->value(3, "barColor").toString(), QStringLiteral("#4CAF50"));
        QCOMPARE(f.page->wordSummary(), QStringLiteral("单词：暂无记录"));

        // 10 words, 3 of them mature (interval 22 or more), 1 new.
        for (int i = 0; i < 10; ++i) f.addWord(QStringLiteral("w%1").arg(i), i == 0 ? 0 : (i < 4 ? 30 : 5), kNow.addDays(1));
        // The intervals are 0 for w0, 30 for w1–w3 and 5 for w4–w9. That gives new 1, learning 0,
        // young 6 and mature 3, so mature is 30% and young 60%. Mastery equals the mature share.
        f.page->reload();
        QCOMPARE(f.page->wordBars()->value(3, "count").toInt(), 3);
        QCOMPARE(f.page->wordBars()->value(3, "percent").toString(), QStringLiteral("30%"));
        QCOMPARE(f.page->wordBars()->value(2, "percent").toString(), QStringLiteral("60%"));
        QCOMPARE(f.page->wordMastery(), QStringLiteral("30%"));
        QCOMPARE(f.page->totalWords(), 10);
        QCOMPARE(f.page->wordSummary(), QStringLiteral("单词共 10 个：新 1，学习中 0，年轻 6，成熟 3；已掌握（成熟）30%"));
    }

    // Every overview figure is the provider's, for the group chosen; a group whose record
    // went away reads "全部" in the title while the filter keeps its id.
    void overviewFollowsTheGroupFilter() {
        StatsFixture f;
        // The group record that gives the title its name 听力.
        f.app.storage->addGroup(Group::create("group_1", "听力", kNow, kNow));
        // Both words fell due a minute before now, one in each group.
        f.addWord("a", 30, kNow.addSecs(-60));
        f.addWord("b", 1, kNow.addSecs(-60), "group_1");
        // Today has 2 reviews in group_1 and 1 in default. With no filter the page reads "3 / 2":
        // three reviews today against two due words.
        f.addReviews(f.today(), 2, "group_1");
        f.addReviews(f.today(), 1);
        f.page->refresh();
        QCOMPARE(f.page->title(), QStringLiteral("统计 · 全部"));
        QCOMPARE(f.page->groups()->count(), 2);
        // Compares the page's figures with what the provider reports under its current filter.
        // Calling it after selectGroup shows the page re-read them.
        auto expect = [&] {
            const QVariantMap o = f.stats->getTodayOverview();
            QCOMPARE(f.page->reviewProgress(), QStringLiteral("%1 / %2").arg(o["todayReviewCount"].toInt()).arg(o["dueCount"].toInt()));
            QCOMPARE(f.page->totalWords(), o["totalWords"].toInt());
            QCOMPARE(f.page->streak(), o["streak"].toInt());
        };
        expect();
        QCOMPARE(f.page->reviewProgress(), QStringLiteral("3 / 2"));

        QSignalSpy notified(f.stats.get(), &StatsProvider::changed);
        // A different group makes the provider emit changed once, and the connection re-reads the
        // page.
        f.page->selectGroup("group_1");
        QCOMPARE(notified.size(), 1);
        QCOMPARE(f.stats->groupIdText(), QStringLiteral("group_1"));
        QCOMPARE(f.page->title(), QStringLiteral("统计 · 听力"));
        QCOMPARE(f.page->selectedGroupId(), QStringLiteral("group_1"));
        expect();
        // Under group_1 there are 2 reviews and 1 due word, b. b's interval is 1, so nothing is
        // mature and mastery is 0%.
        QCOMPARE(f.page->reviewProgress(), QStringLiteral("2 / 1"));
        QCOMPARE(f.page->wordMastery(), QStringLiteral("0%"));
        // The same group again: nothing to redo.
        f.page->selectGroup("group_1");
        QCOMPARE(notified.size(), 1);   // the same group again: nothing to redo

        // The group is soft-deleted by setting isDeleted and saving, not removed.
        auto group = f.app.storage->getGroup("group_1");
        group->isDeleted = true;
        group->save();
        // After reloading, the title falls back to 全部, yet the provider keeps group_1 and the
        // figures stay filtered at 2 / 1.
        f.page->reload();
        QCOMPARE(f.page->title(), QStringLiteral("统计 · 全部"));
        QCOMPARE(f.stats->groupIdText(), QStringLiteral("group_1"));
        QCOMPARE(f.page->reviewProgress(), QStringLiteral("2 / 1"));

        // A new screen starts in step with the provider's filter, which outlives it.
        StatisticsPageController again;
        // This context has no folder provider. The new page takes its selected group from the
        // provider during refresh.
        ScreenContext c;
        c.storage = f.app.storage.get();
        c.ui = &f.ui;
        c.stats = f.stats.get();
        again.setContext(c);
        again.refresh();
        QCOMPARE(again.selectedGroupId(), QStringLiteral("group_1"));
        // An empty id clears the filter, and the provider's groupId() then tests false.
        f.page->selectGroup(QString());
        QCOMPARE(f.page->title(), QStringLiteral("统计 · 全部"));
        QVERIFY(!f.stats->groupId());
    }

    void audioStatistics() {
        StatsFixture f;
        f.page->refresh();
        QCOMPARE(f.page->folders()->count(), 0);   // the page shows "暂无音频目录"
        // The folder is created through FolderProvider, so the page's folder list reads it on the
        // next refresh.
        const auto folder = f.folders->createFolder("听力");
        auto file = AudioFile::create("f1", folder->id, f.app.path("a.mp3"), "a.mp3", 60, kNow, 0);
        f.app.storage->addAudioFile(file);
        // Of the two sentences, only s1 is put in the review pool, reviewed once and given
        // interval 30.
        auto s1 = Sentence::create("s1", "f1", 0, 1000, "One.", "一");
        auto s2 = Sentence::create("s2", "f1", 1000, 2000, "Two.", "二");
        f.app.storage->addSentences({s1, s2});
        f.app.storage->addSentenceToReviewPool("s1", "default");
        f.app.storage->addReviewHistory(ReviewHistory::create("sh_1_s1", "sentence", "s1", "good", kNow, 1, 30, 2.5, 2.5, "default"));
        f.app.storage->getSentenceById("s1")->interval = 30;
        f.app.storage->getSentenceById("s1")->save();
        f.page->refresh();
        QCOMPARE(f.page->folders()->count(), 1);
        // The subtitle is built from the provider's folder figures, in the form "N 个音频 | 句子: N |
        // 复习: N".
        const QVariantMap s = f.stats->getFolderStats(folder->id);
        QCOMPARE(f.page->folders()->value(0, "subtitle").toString(),
                 QStringLiteral("%1 个音频 | 句子: %2 | 复习: %3").arg(s["audioCount"].toInt()).arg(s["totalSentences"].toInt()).arg(s["reviewCount"].toInt()));
        // One row per audio file in the folder, each a map holding "name" and "text".
        const QVariantList files = f.page->fileRows(folder->id);
        QCOMPARE(files.size(), 1);
        const QVariantMap stat = f.stats->getAudioFileStatsList(folder->id).first().toMap();
        QCOMPARE(files[0].toMap()["name"].toString(), QStringLiteral("a.mp3"));
        // Mastery is shown as qRound(rate × 100) followed by "%", so a rate of 0.5 reads "50%".
        QCOMPARE(files[0].toMap()["text"].toString(),
                 QStringLiteral("句子: %1 | 复习: %2 | 掌握: %3%").arg(stat["sentenceCount"].toInt()).arg(stat["reviewCount"].toInt())
                     .arg(qRound(stat["masteryRate"].toDouble() * 100)));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestStatisticsPage)
#include "tst_statistics_page.moc"
