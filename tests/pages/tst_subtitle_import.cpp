// Subtitle import into an audio file, end to end with a scripted UI.
#include "pages/subtitle_import.h"
#include "services/subtitles/subtitle_parser.h"
#include "support/app_fixture.h"
#include "support/fake_ui_host.h"
#include "utils/app_date_utils.h"

#include <QCoroTask>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace quorvel;

namespace {
// 2024-06-01 08:00 UTC is 1717228800000 ms since the epoch, the stamp the expected sentence ids
// carry.
const QDateTime kNow = QDateTime(QDate(2024, 6, 1), QTime(8, 0), Qt::UTC);

// Writes three cues. The first has an English line and then a Chinese one; the second's text is
// only spaces, so it gives no sentence; the third has English only. Importing it yields 2
// sentences.
QString writeSrt(const QString &dir) {
    const QString path = dir + "/lesson.srt";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("1\n00:00:01,000 --> 00:00:02,500\nHello there.\n你好。\n\n"
            "2\n00:00:03,000 --> 00:00:04,000\n  \n\n"
            "3\n00:00:05,000 --> 00:00:06,000\nSecond line\n\n");
    return path;
}

// Audio file a1 in folder f1, stored with no sentences.
struct Fixture {
    AppFixture app;
    FakeUiHost ui;
    std::shared_ptr<AudioFile> file;
    Fixture() {
        AppDateUtils::setFixedNow(kNow);
        app.start();
        file = AudioFile::create("a1", "f1", "/x.mp3", "x.mp3", 10, kNow, 0);
        app.storage->addAudioFile(file);
    }
    // Blocks on the import coroutine. The result is empty when nothing is imported, otherwise the
    // number of sentences created.
    std::optional<int> run() { return QCoro::waitFor(importSubtitles(ui, *app.storage, file)); }
    // Sorted, so the order storage returns sentences in does not matter.
    QStringList englishTexts() const {
        QStringList out;
        for (const auto &s : app.storage->getSentencesByAudio("a1")) out << s->englishText;
        out.sort();
        return out;
    }
};
} // namespace

class TestSubtitleImport : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function, clearing the clock that each Fixture fixes.
    void cleanup() { AppDateUtils::clearNowOverride(); }

    void importsIntoAnEmptyFile() {
        Fixture f;
        f.ui.pickerAnswers.push_back({writeSrt(f.app.dir.path())});
        // With no sentences in the file, the import runs without asking to replace anything.
        QCOMPARE(f.run(), std::optional<int>(2));
        QCOMPARE(f.ui.pickerFilters.value(0), (QStringList{"srt", "vtt", "ssa", "ass", "sub", "lrc"}));
        QVERIFY(f.ui.confirms.isEmpty());
        QCOMPARE(f.ui.messages.last().first, QStringLiteral("成功导入 2 条句子"));
        QCOMPARE(f.englishTexts(), (QStringList{"Hello there.", "Second line"}));
        const auto sentences = f.app.storage->getSentencesByAudio("a1");
        QStringList ids;
        for (const auto &s : sentences) {
            ids << s->id;
            // New sentences start outside the review pool, with interval 1, in group "default" and
            // with no due date.
            QVERIFY(!s->inReviewPool && s->interval == 1 && s->groupId == "default" && !s->nextReview.isValid());
        }
        // "s_" + milliseconds + "_" + index + "_" + hash of the text.
        QVERIFY(ids.filter(QRegularExpression("^s_1717228800000_0_\\d+$")).size() == 1);
        QVERIFY(ids.filter(QRegularExpression("^s_1717228800000_1_\\d+$")).size() == 1);
        // Finds the "Hello there." sentence whichever order storage returned.
        auto hello = sentences[sentences[0]->englishText == "Hello there." ? 0 : 1];
        QCOMPARE(hello->chineseText, QStringLiteral("你好。"));
        // Cue times become milliseconds: 00:00:01,000 is 1000 and 00:00:02,500 is 2500.
        QCOMPARE(hello->startTime, 1000.0);
        QCOMPARE(hello->endTime, 2500.0);
        QVERIFY(f.file->isProcessed);
    }

    void replacingAsksFirst_data() {
        QTest::addColumn<int>("answer");   // 1 confirm, 0 cancel, -1 dismissed
        QTest::newRow("confirm replaces") << 1;
        QTest::newRow("cancel keeps") << 0;
        QTest::newRow("dismiss keeps") << -1;
    }
    // The two old sentences trigger exactly one confirmation. For answer -1 no reply is scripted,
    // which stands for the dialog being dismissed.
    void replacingAsksFirst() {
        QFETCH(int, answer);
        Fixture f;
        f.app.storage->addSentences({Sentence::create("old1", "a1", 0, 1, "Old one", ""),
                                     Sentence::create("old2", "a1", 1, 2, "Old two", "")});
        f.ui.pickerAnswers.push_back({writeSrt(f.app.dir.path())});
        if (answer >= 0) f.ui.confirmAnswers.push_back(answer == 1);
        const auto created = f.run();
        QCOMPARE(f.ui.confirms.size(), 1);
        QCOMPARE(f.ui.confirms[0].title, QStringLiteral("替换句子"));
        QCOMPARE(f.ui.confirms[0].message, QStringLiteral("该音频已有 2 条句子，是否用字幕替换？"));
        QCOMPARE(f.ui.confirms[0].confirmText, QStringLiteral("替换"));
        if (answer == 1) {
            QCOMPARE(created, std::optional<int>(2));
            QCOMPARE(f.englishTexts(), (QStringList{"Hello there.", "Second line"}));
            // Replaced sentences stay in storage, marked isDeleted.
            QVERIFY(f.app.storage->getSentenceById("old1")->isDeleted);
        } else {
            QVERIFY(!created);
            QCOMPARE(f.englishTexts(), (QStringList{"Old one", "Old two"}));
            // Keeping the old sentences also leaves the file not processed.
            QVERIFY(!f.file->isProcessed);
        }
    }

    void failuresEndQuietlyOrWithTheParserMessage() {
        Fixture f;
        // No picker answer is queued, which counts as a cancel: no result and no message.
        QVERIFY(!f.run());  // picker cancelled
        QVERIFY(f.ui.messages.isEmpty());
        // An empty subtitle file fails to parse.
        const QString bad = f.app.dir.path() + "/empty.srt";
        QFile file(bad);
        file.open(QIODevice::WriteOnly);
        file.close();
        f.ui.pickerAnswers.push_back({bad});
        QVERIFY(!f.run());
        QCOMPARE(f.ui.messages.size(), 1);
        // The parser's own error text is shown, with 3000 as the message's second value.
        QCOMPARE(f.ui.messages[0].second, 3000);
        QCOMPARE(f.ui.messages[0].first, SubtitleParser::parseFile(bad).error().value());
    }
};

QTEST_GUILESS_MAIN(TestSubtitleImport)
#include "tst_subtitle_import.moc"
