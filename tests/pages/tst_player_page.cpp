// The player screen's controller over the shared player on a fake back end (its clock
// moves only when the test advances it), the scripted UI host and the fake service:
// which sentence is current, the loop modes and completion, the controls, the detail
// view and word capture, a missing local copy, recognition and the sentence repeat. A
// last smoke test plays a real tone through libmpv's null output.
#include "main/navigation_controller.h"
#include "pages/player_page_controller.h"
#include "platform/keep_awake.h"
#include "providers/audio_provider.h"
#include "providers/folder_provider.h"
#include "providers/word_provider.h"
#include "services/cloud/api_client.h"
#include "services/cloud/oss_service.h"
#include "services/playback/mpv_player.h"
#include "support/app_fixture.h"
#include "support/await_task.h"
#include "support/fake_player.h"
#include "support/fake_service.h"
#include "support/fake_ui_host.h"
#include "support/test_audio.h"
#include "utils/app_date_utils.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

// A fixed instant the fixture installs as the app's "now" and clears again on teardown, so every
// run sees the same clock.
const QDateTime kNow(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC);

// Keep-awake backend whose inhibit and release do nothing, so KeepAwake::isActive can be checked
// without touching the system.
class NoKeepAwake : public KeepAwakeBackend {
public:
    void inhibit(const QString &) override {}
    void release() override {}
};

// Start and end are in milliseconds; chinese defaults to empty, so the second and third cues of
// kCues have no translation, which the detail view test relies on.
struct Cue {
    double start, end;
    QString english, chinese = QString();
};

// Three sentences with a gap between the first two: [1, 3) s, [4, 6) s, [6, 9) s.
const QList<Cue> kCues{{1000, 3000, QStringLiteral("Good morning, everyone.") , QStringLiteral("大家早上好。")},
                       {4000, 6000, QStringLiteral("Don't, worry — it's fine.")},
                       {6000, 9000, QStringLiteral("See you later.")}};

// Builds the services the controller needs in dependency order, all over one storage, one
// fake-backed player and the fake cloud service; every file it adds goes into one folder.
struct PlayerFixture {
    AppFixture app;
    FakeUiHost ui;
    NavigationController navigation;
    FakePlayers fakes;
    // Every player this service creates comes from the fake factory, so its clock moves only when
    // a test advances it; fake() reaches the newest one.
    AudioService player{fakes.factory()};
    KeepAwake keepAwake{std::make_unique<NoKeepAwake>()};
    FakeService service;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<OssService> oss;
    std::unique_ptr<FolderProvider> folders;
    std::unique_ptr<AudioProvider> audio;
    std::unique_ptr<WordProvider> words;
    std::unique_ptr<PlayerPageController> page;
    std::shared_ptr<Folder> folder;

    // The fixed clock is installed before the app starts, so everything the fixture writes runs on
    // it.
    PlayerFixture() {
        AppDateUtils::setFixedNow(kNow);
        app.start();
        api = std::make_unique<ApiClient>(*app.storage);
        // The API client talks to the fake service, with both HTTP timeouts at 2000 ms.
        api->init(ApiClient::Options{service.baseUrl(), HttpTimeouts{2000ms, 2000ms}});
        oss = std::make_unique<OssService>(*api, *app.storage, app.dir.path());
        folders = std::make_unique<FolderProvider>(*app.storage);
        audio = std::make_unique<AudioProvider>(*app.storage, player);
        words = std::make_unique<WordProvider>(*app.storage, nullptr);
        // Loop modes and saved playback state are kept per folder, and every added file and test
        // reads them through this folder's id.
        folder = folders->createFolder(QStringLiteral("听力"));
        makePage();
    }
    // The page is destroyed explicitly, while the storage, player and providers it points to
    // through its context still exist, and before the clock override is cleared.
    ~PlayerFixture() {
        page.reset();
        AppDateUtils::clearNowOverride();
    }

    // Assigning a new controller destroys the previous one, so calling this again stands for the
    // screen being rebuilt over the same player and storage.
    void makePage() {
        page = std::make_unique<PlayerPageController>();
        ScreenContext c;
        c.storage = app.storage.get();
        c.ui = &ui;
        c.navigation = &navigation;
        c.folders = folders.get();
        c.audio = audio.get();
        c.player = &player;
        c.words = words.get();
        page->setContext(c);
        AsrService::Polling polling;
        // Recognition polling waits between queries through this hook; returning at once lets a
        // run of queries finish without real time passing.
        polling.sleep = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        page->setCloud(api.get(), oss.get(), polling);
        page->setKeepAwake(&keepAwake);
    }

    // A file of the folder that exists on disk (the fake back end plays it for `lengthMs`).
    std::shared_ptr<AudioFile> addFile(const QString &name, qint64 lengthMs, const QList<Cue> &cues = {}) {
        // The file needs real bytes on disk so the controller finds a local copy; the fake back
        // end plays the registered length, not the content.
        const QString path = app.path(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("audio");
        f.close();
        fakes.add(path, lengthMs);
        // The record takes whole seconds, so 10000 ms becomes 10 and 1200 ms would become 1.
        auto file = audio->addAudioFile(lengthMs / 1000, name, path, folder->id);
        std::vector<std::shared_ptr<Sentence>> sentences;
        // Sentence ids are built from the file name and the cue index, so the same cues can be
        // reused in several files of one test.
        for (int i = 0; i < cues.size(); ++i)
            sentences.push_back(Sentence::create(QStringLiteral("s_%1_%2").arg(name).arg(i), file->id, cues[i].start,
                                                 cues[i].end, cues[i].english, cues[i].chinese));
        app.storage->addSentences(sentences);
        return file;
    }
    // -1 is the default initial position; an explicit value such as 7000 starts playback there.
    void open(const std::shared_ptr<AudioFile> &file, double initialPosition = -1) {
        page->setAudioFileId(file->id);
        page->setInitialPosition(initialPosition);
        awaitTask(page->open());
    }
    // The fake player created most recently, which is the one the current playlist plays on.
    FakePlayer &fake() { return *fakes.last; }
    // A stored token is all the controller checks here; the add-word choices and recognition
    // depend on it.
    void signIn() {
        auto s = app.storage->getSettings();
        s->token = QStringLiteral("tok-test");
        app.storage->saveSettings(s);
    }
    // Texts of the shown messages without their durations.
    QStringList messages() const {
        QStringList out;
        for (const auto &[text, duration] : ui.messages) out << text;
        return out;
    }
    // Plays until `done` or `limitMs` of the fake's time; false on the limit.
    bool playUntil(const std::function<bool()> &done, qint64 limitMs = 20000, qint64 stepMs = 20) {
        fake().deliver();
        for (qint64 t = 0; t <= limitMs; t += stepMs) {
            if (done()) return true;
            fake().advance(stepMs, stepMs);
        }
        return done();
    }
};

} // namespace

class TestPlayerPage : public QObject {
    Q_OBJECT
private slots:
    void openingLoadsThePlaylistAndStartsAtTheInitialPosition() {
        PlayerFixture f;
        const auto first = f.addFile(QStringLiteral("a.wav"), 10000, kCues);
        const auto second = f.addFile(QStringLiteral("b.wav"), 8000);
        f.open(second);
        // Both files are in the fixture folder in the order added, so the second one opens as
        // index 1 of the playlist.
        QCOMPARE(f.page->fileIndex(), 1);
        QVERIFY(!f.page->hasSentences());
        QCOMPARE(f.page->total(), qint64(8000));   // no sentences: the player's duration
        // An open, playing screen holds the keep-awake and has the audio provider tracking the
        // position.
        QVERIFY(f.keepAwake.isActive());
        QVERIFY(f.audio->isTracking());

        // A new screen on the first file, at 7 s: the third card, in view, playing.
        f.makePage();
        QSignalSpy scrolled(f.page.get(), &PlayerPageController::scrollToSentence);
        f.open(first, 7000);
        QVERIFY(!f.page->loading());
        QCOMPARE(f.page->title(), QStringLiteral("a.wav"));
        QCOMPARE(f.page->fileIndex(), 0);
        QVERIFY(f.page->canNextFile());
        QVERIFY(!f.page->canPreviousFile());
        QCOMPARE(f.player.mediaItems().at(0).durationMs, std::optional<qint64>(9000));   // the last sentence's end
        QCOMPARE(f.page->total(), qint64(10000));   // until the player reports the file's own
        // 7000 lies in the third cue, [6000, 9000), so row 2 is current and the view is asked to
        // scroll to it.
        QCOMPARE(f.page->currentSentence(), 2);
        QVERIFY(scrolled.contains(QVariantList{2}));
        QCOMPARE(f.page->sentenceModel()->value(2, PlayerPageController::Current).toBool(), true);
        QTRY_VERIFY(f.player.isPlaying());
        QTRY_COMPARE(f.player.position(), qint64(7000));
        QCOMPARE(f.page->positionText(), QStringLiteral("0:07"));
    }

    void currentSentenceFollowsThePosition_data() {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("current");
        // Cues are [1000, 3000), [4000, 6000) and [6000, 9000); a position in no cue takes the
        // next one, or the last when past the end, and an end equal to a start goes to the later
        // cue.
        QTest::newRow("before the first") << qint64(200) << 0;
        QTest::newRow("inside the first") << qint64(1500) << 0;
        QTest::newRow("end of the first is outside it") << qint64(3000) << 1;
        QTest::newRow("gap: the next one") << qint64(3500) << 1;
        QTest::newRow("shared boundary: the later one") << qint64(6000) << 2;
        QTest::newRow("after the last: the last") << qint64(9500) << 2;
    }
    void currentSentenceFollowsThePosition() {
        QFETCH(qint64, position);
        QFETCH(int, current);
        PlayerFixture f;
        f.open(f.addFile(QStringLiteral("a.wav"), 10000, kCues));
        f.page->onPosition(position);
        QCOMPARE(f.page->currentSentence(), current);
        // Exactly one row carries the Current flag, the one currentSentence names.
        for (int row = 0; row < 3; ++row)
            QCOMPARE(f.page->sentenceModel()->value(row, PlayerPageController::Current).toBool(), row == current);
    }

    // In loop mode "one" a large jump back to the start is the file starting over.
    void loopOneRestartDetection_data() {
        // Each from lies in the third cue; 61.6 s and 7 s drops count as a restart while a 4 s
        // drop is an ordinary move, and a restart makes sentence 0 current even at 2 s, which lies
        // in the second cue.
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<bool>("restart");
        QTest::newRow("62 s -> 0.4 s") << qint64(62000) << qint64(400) << true;
        QTest::newRow("6 s -> 2 s is a move") << qint64(6000) << qint64(2000) << false;
        QTest::newRow("9 s -> 2 s") << qint64(9000) << qint64(2000) << true;
    }
    void loopOneRestartDetection() {
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(bool, restart);
        PlayerFixture f;
        // 0-1 s, 1-2.5 s, 2.5-70 s: 2 s lies in the second sentence.
        f.app.storage->saveLoopModeForFolder(f.folder->id, PlaybackLoopMode::one);
        f.open(f.addFile(QStringLiteral("long.wav"), 70000,
                         {{0, 1000, "One."}, {1000, 2500, "Two."}, {2500, 70000, "Three."}}));
        QCOMPARE(f.page->loopMode(), PlaybackLoopMode::one);
        f.page->onPosition(from);
        QCOMPARE(f.page->currentSentence(), 2);
        QSignalSpy top(f.page.get(), &PlayerPageController::scrollToTop);
        f.page->onPosition(to);
        QCOMPARE(f.page->currentSentence(), restart ? 0 : 1);
        QCOMPARE(top.size(), restart ? 1 : 0);
    }

    void completionInEachLoopMode_data() {
        // The mode is carried as an int because that is the column type; each row gives the file
        // to start on and the playlist index and playing state expected after the completion.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("startIndex");
        QTest::addColumn<int>("indexAfter");
        QTest::addColumn<bool>("playingAfter");
        QTest::newRow("off, not last: next file") << int(PlaybackLoopMode::off) << 0 << 1 << true;
        QTest::newRow("off, last: first file, paused") << int(PlaybackLoopMode::off) << 1 << 0 << false;
        QTest::newRow("all, not last: next file") << int(PlaybackLoopMode::all) << 0 << 1 << true;
        QTest::newRow("all, last: nothing") << int(PlaybackLoopMode::all) << 1 << 1 << true;
        QTest::newRow("one: the file again") << int(PlaybackLoopMode::one) << 1 << 1 << true;
    }
    void completionInEachLoopMode() {
        QFETCH(int, mode);
        QFETCH(int, startIndex);
        QFETCH(int, indexAfter);
        QFETCH(bool, playingAfter);
        PlayerFixture f;
        f.app.storage->saveLoopModeForFolder(f.folder->id, PlaybackLoopMode(mode));
        // Two ten-second files with the same cues, so the third sentence is current at 7 s in
        // either.
        const std::shared_ptr<AudioFile> files[] = {f.addFile(QStringLiteral("a.wav"), 10000, kCues),
                                                    f.addFile(QStringLiteral("b.wav"), 10000, kCues)};
        f.open(files[startIndex], 7000);
        QTRY_COMPARE(f.player.position(), qint64(7000));
        QCOMPARE(f.page->currentSentence(), 2);
        // A completed source reports again when its pause flag changes: one completion.
        f.page->onPlayerState(PlayerState{true, ProcessingState::completed});
        f.page->onPlayerState(PlayerState{false, ProcessingState::completed});
        if (mode == int(PlaybackLoopMode::one)) {
            // The restart guard: a late report from the old end changes nothing; the
            // first one near the start ends the guard.
            QCOMPARE(f.page->currentSentence(), 0);
            // 8500 is a report from the old end arriving after the restart; sentence 0 stays
            // current.
            f.page->onPosition(8500);
            QCOMPARE(f.page->currentSentence(), 0);
            f.page->onPosition(300);   // from 8.5 s: the file starting over, the guard stays
            // 4500 lies in the second cue, yet the guard holds the current sentence at 0.
            f.page->onPosition(4500);
            QCOMPARE(f.page->currentSentence(), 0);
            f.page->onPosition(500);   // ends the guard
            f.page->onPosition(4500);
            // With the guard gone the same 4500 now makes the second sentence current.
            QCOMPARE(f.page->currentSentence(), 1);
        }
        // The fake clock moves 40 ms; the QTRY checks then let the event loop run until the
        // playlist change shows.
        f.fake().advance(40);
        QTRY_COMPARE(f.player.currentIndex(), std::optional<int>(indexAfter));
        QTRY_COMPARE(f.page->fileIndex(), indexAfter);
        QCOMPARE(f.player.isPlaying(), playingAfter);
        // A new file, or the same file again in loop mode one, starts from the top: first sentence
        // and a position under 100 ms.
        if (indexAfter != startIndex || mode == int(PlaybackLoopMode::one)) {
            QCOMPARE(f.page->currentSentence(), 0);
            QVERIFY(f.player.position() < 100);
        }
    }

    void playingTheLastFileToItsEndRewindsAndPauses() {
        PlayerFixture f;
        // A three-second file with two cues meeting at 1500 ms.
        f.open(f.addFile(QStringLiteral("a.wav"), 3000, {{0, 1500, "One."}, {1500, 3000, "Two."}}));
        QVERIFY(f.playUntil([&] { return f.page->currentSentence() == 1; }));
        // Within 5 s of fake time playback stops at the end of the only file.
        QVERIFY(f.playUntil([&] { return !f.player.isPlaying(); }, 5000));
        f.fake().advance(40);
        // After the stop the position is back at 0 and the first sentence is current again.
        QCOMPARE(f.player.position(), qint64(0));
        QTRY_COMPARE(f.page->currentSentence(), 0);
    }

    void tenSecondJumpsStayInsideTheFile_data() {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<qint64>("target");
        // Jumps are clamped to the file: 4 s back from 4000 ends at 0, and 10 s forward from 22000
        // ends at the 25000 length, not 32000.
        QTest::newRow("back from 4 s") << qint64(4000) << false << qint64(0);
        QTest::newRow("back from 15 s") << qint64(15000) << false << qint64(5000);
        QTest::newRow("forward from 5 s") << qint64(5000) << true << qint64(15000);
        QTest::newRow("forward in the last ten seconds") << qint64(22000) << true << qint64(25000);
    }
    void tenSecondJumpsStayInsideTheFile() {
        QFETCH(qint64, position);
        QFETCH(bool, forward);
        QFETCH(qint64, target);
        PlayerFixture f;
        f.open(f.addFile(QStringLiteral("a.wav"), 25000));
        // The seek goes through the page; its reported position must reach the start point before
        // the jump.
        f.page->seekTo(double(position));
        QTRY_COMPARE(f.page->position(), position);
        forward ? f.page->forward10() : f.page->back10();
        QTRY_COMPARE(f.player.position(), target);
    }

    void loopButtonCyclesSavesAndSaysSo() {
        PlayerFixture f;
        f.open(f.addFile(QStringLiteral("a.wav"), 5000));
        const PlaybackLoopMode expected[] = {PlaybackLoopMode::all, PlaybackLoopMode::one, PlaybackLoopMode::off};
        for (const PlaybackLoopMode mode : expected) {
            // Each press moves to the next mode, sets it on the player and stores it for the
            // folder; the three expected modes come back round to off.
            f.page->cycleLoopMode();
            QCOMPARE(f.page->loopMode(), mode);
            QCOMPARE(f.player.loopMode(), mode);
            QCOMPARE(f.app.storage->getLoopModeForFolder(f.folder->id), mode);
        }
        QCOMPARE(f.messages(), (QStringList{"已切换到全部重复模式", "已切换到单曲循环模式", "已切换到顺序播放模式"}));
        // Every mode notice lasts 1000 ms and each one hides the one shown before it, three hides
        // for three presses.
        for (const auto &[text, duration] : f.ui.messages) QCOMPARE(duration, 1000);
        QCOMPARE(f.ui.hides, 3);   // each one replaces the one before
    }

    void speedAndTextSize() {
        PlayerFixture f;
        f.open(f.addFile(QStringLiteral("a.wav"), 5000));
        QCOMPARE(f.page->speedText(), QStringLiteral("1.0x"));
        f.page->setSpeed(0.75);
        QCOMPARE(f.page->speedText(), QStringLiteral("0.75x"));
        QCOMPARE(f.player.speed(), 0.75);
        // 3.0 is not among the offered speeds, so the player keeps 0.75.
        f.page->setSpeed(3.0);   // not one of the choices
        QCOMPARE(f.player.speed(), 0.75);
        QCOMPARE(PlayerPageController::speedLabel(2.0), QStringLiteral("2.0x"));

        // The offset stops at 8 and at -4; English size is 22 plus the offset, so 30 at +8 and 18
        // at -4.
        for (int i = 0; i < 20; ++i) f.page->growText();
        QCOMPARE(f.page->textOffset(), 8);
        QVERIFY(!f.page->canGrowText());
        QCOMPARE(f.page->englishSize(), 30);
        QCOMPARE(f.page->chineseSize(), 24);
        for (int i = 0; i < 20; ++i) f.page->shrinkText();
        QCOMPARE(f.page->textOffset(), -4);
        QVERIFY(!f.page->canShrinkText());
        QVERIFY(f.page->canGrowText());
        QCOMPARE(f.page->englishSize(), 18);
    }

    void cleanWords_data() {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<QString>("word");
        // Surrounding punctuation is stripped while inner apostrophes and hyphens stay, a
        // typographic apostrophe becomes a plain one, digits stay, and a piece with no word left
        // gives an empty string.
        QTest::newRow("trailing comma") << "don't," << "don't";
        QTest::newRow("dash alone") << "—" << "";
        QTest::newRow("quotes and stop") << "\"well-known.\"" << "well-known";
        QTest::newRow("typographic apostrophe") << "it’s" << "it's";
        QTest::newRow("digits stay") << "2nd!" << "2nd";
    }
    void cleanWords() {
        QFETCH(QString, piece);
        QFETCH(QString, word);
        QCOMPARE(PlayerPageController::cleanWord(piece), word);
    }

    void detailViewAndReviewPool() {
        PlayerFixture f;
        f.open(f.addFile(QStringLiteral("a.wav"), 10000, kCues));
        // The second cue has no Chinese text, so the detail shows the placeholder.
        f.page->openDetail(1);
        QVERIFY(f.page->detailOpen());
        QCOMPARE(f.page->detailChinese(), QStringLiteral("暂无翻译"));
        ListModel *pieces = f.page->detailPieces();
        // Pieces are the space-separated parts of the English text; PieceText keeps each as
        // written, PieceWord holds its cleaned word, empty for the dash.
        QCOMPARE(pieces->count(), 5);   // "Don't," "worry" "—" "it's" "fine."
        QCOMPARE(pieces->value(0, PlayerPageController::PieceWord).toString(), QStringLiteral("Don't"));
        QCOMPARE(pieces->value(2, PlayerPageController::PieceText).toString(), QStringLiteral("—"));
        QCOMPARE(pieces->value(2, PlayerPageController::PieceWord).toString(), QString());

        // The review pool takes the group from the settings' current group id, which the stored
        // sentence is checked against below.
        auto settings = f.app.storage->getSettings();
        settings->currentGroupId = QStringLiteral("group_7");
        f.app.storage->saveSettings(settings);
        // Adding closes the detail view, saves the sentence with its group, flags the row InPool
        // and shows a two-second notice.
        f.page->addSelectedToPool();
        QVERIFY(!f.page->detailOpen());
        const auto stored = f.app.storage->getSentenceById(f.page->sentences()[1]->id);
        QVERIFY(stored->inReviewPool);
        QCOMPARE(stored->groupId, QStringLiteral("group_7"));
        QCOMPARE(f.page->sentenceModel()->value(1, PlayerPageController::InPool).toBool(), true);
        QCOMPARE(f.ui.messages.last(), (QPair<QString, int>(QStringLiteral("已加入复习池"), 2000)));

        f.page->openDetail(1);   // in the pool already: a note, no detail view
        QVERIFY(!f.page->detailOpen());
        QCOMPARE(f.ui.messages.last(), (QPair<QString, int>(QStringLiteral("该句子已在复习池中"), 2000)));
    }

    void addingAWord_data() {
        QTest::addColumn<bool>("signedIn");
        // Signed out the dialog is a yes/no confirmation; signed in it is a choice where 1 adds
        // only, 2 adds and fetches the meaning and 0 cancels.
        QTest::addColumn<QVariant>("answer");   // bool for a confirmation, int for a choice
        QTest::addColumn<QString>("message");
        QTest::newRow("signed out, add only") << false << QVariant(true) << "已添加 \"Don't\" 到单词本";
        QTest::newRow("signed out, cancel") << false << QVariant(false) << "";
        QTest::newRow("signed in, add only") << true << QVariant(1) << "已添加 \"Don't\" 到单词本";
        QTest::newRow("signed in, with meaning") << true << QVariant(2) << "已添加 \"Don't\" 到单词本并获取释义";
        QTest::newRow("signed in, cancel") << true << QVariant(0) << "";
    }
    void addingAWord() {
        QFETCH(bool, signedIn);
        QFETCH(QVariant, answer);
        QFETCH(QString, message);
        PlayerFixture f;
        if (signedIn) f.signIn();
        f.open(f.addFile(QStringLiteral("a.wav"), 10000, kCues));
        QTRY_VERIFY(f.player.isPlaying());
        f.page->openDetail(1);
        // Answers are queued before the question is asked; the fake host hands them out in order.
        if (signedIn) f.ui.choiceAnswers = {answer.toInt()};
        else f.ui.confirmAnswers = {answer.toBool()};
        awaitTask(f.page->addWord(QStringLiteral("Don't")));
        QTRY_VERIFY(!f.player.isPlaying());   // paused for the question
        QCOMPARE(f.ui.confirms.size(), 1);
        const ConfirmRequest &asked = f.ui.confirms[0];
        QCOMPARE(asked.title, QStringLiteral("添加到单词本"));
        QCOMPARE(asked.message, QStringLiteral("是否将单词 \"Don't\" 添加到单词本？"));
        QCOMPARE(asked.cancelText, QStringLiteral("取消"));
        // "添加并获取解释" only for a signed-in user.
        QCOMPARE(asked.confirmText, signedIn ? QStringLiteral("添加并获取解释") : QStringLiteral("仅添加"));
        QCOMPARE(asked.extraText, signedIn ? QStringLiteral("仅添加") : QString());
        // The word is stored under its lower-case form, so "Don't" is found as "don't"; it exists
        // only when the row expects a message.
        const auto word = f.app.storage->getWord(QStringLiteral("don't"));
        QCOMPARE(bool(word), !message.isEmpty());
        if (message.isEmpty()) {
            QVERIFY(f.ui.messages.isEmpty());
            return;
        }
        QCOMPARE(f.ui.messages.last(), (QPair<QString, int>(message, 2000)));

        // Asked again: it is in the word book already.
        awaitTask(f.page->addWord(QStringLiteral("don't")));
        QCOMPARE(f.ui.confirms.size(), 2);
        QCOMPARE(f.ui.confirms.last().title, QStringLiteral("提示"));
        QCOMPARE(f.ui.confirms.last().message, QStringLiteral("\"don't\" 已在单词本中"));
        QCOMPARE(f.ui.confirms.last().cancelText, QString());
    }

    void missingLocalCopy_data() {
        QTest::addColumn<bool>("hasKey");
        QTest::addColumn<bool>("download");
        QTest::addColumn<int>("status");   // of the download
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("closes");
        QTest::newRow("no object key") << false << false << 200 << "无法下载" << true;
        QTest::newRow("download declined") << true << false << 200 << "下载音频" << true;
        QTest::newRow("download fails") << true << true << 500 << "下载音频" << true;
        QTest::newRow("downloaded") << true << true << 200 << "下载音频" << false;
    }
    void missingLocalCopy() {
        QFETCH(bool, hasKey);
        QFETCH(bool, download);
        QFETCH(int, status);
        QFETCH(QString, dialog);
        QFETCH(bool, closes);
        PlayerFixture f;
        f.signIn();
        auto file = f.addFile(QStringLiteral("gone.wav"), 5000, kCues);
        // With the local file gone, opening has to fall back to the cloud copy, if there is one.
        QFile::remove(file->filePath);
        file->objectKey = hasKey ? std::optional<QString>(QStringLiteral("audio/user-1/gone.wav")) : std::nullopt;
        file->save();
        // Only a failing download is scripted; a 200 row uses the fake service's own answer.
        if (status != 200) f.service.on("GET", "/api/download", FakeResponse::json(status, QJsonObject{{"error", "x"}}));
        const QString target = QDir(f.app.dir.path()).filePath(QStringLiteral("sync/听力/gone.wav"));
        f.fakes.add(target, 5000);
        // The first answer goes to the download question and the second acknowledges a failure
        // dialog, when one follows.
        f.ui.confirmAnswers = {download, true};
        QSignalSpy closed(f.page.get(), &PlayerPageController::closeRequested);
        QStringList loadingTexts;
        // Records the loading text at each loading change, so the download's progress texts can be
        // checked in order.
        connect(f.page.get(), &PlayerPageController::loadingChanged, [&] { loadingTexts << f.page->loadingText(); });
        f.open(file);

        QCOMPARE(f.ui.confirms.value(0).title, dialog);
        QCOMPARE(closed.size(), closes ? 1 : 0);
        const auto stored = f.app.storage->getAudioFile(file->id);
        if (!hasKey)
            QCOMPARE(f.ui.confirms[0].message, QStringLiteral("音频文件不存在且无云端备份，请重新上传"));
        if (status != 200) QCOMPARE(f.ui.confirms.value(1).title, QStringLiteral("下载失败"));
        if (status != 200)
            QCOMPARE(f.ui.confirms.value(1).message, QStringLiteral("下载音频失败，请检查网络后重试"));
        // When the screen closes the record stays pending and nothing is tracked.
        if (closes) {
            QCOMPARE(stored->storageType, StorageType::pending);
            QVERIFY(!f.audio->isTracking());
            return;
        }
        // A successful download turns the record internal with the new path, and the playlist
        // plays that path.
        QCOMPARE(stored->storageType, StorageType::internal);
        QCOMPARE(stored->filePath, target);
        QVERIFY(QFile::exists(target));
        QVERIFY(!f.page->loading());
        QVERIFY(f.page->hasSentences());
        QCOMPARE(f.player.mediaItems().at(0).id, target);
        QCOMPARE(loadingTexts.value(0), QStringLiteral("准备下载..."));
        QVERIFY(loadingTexts.contains(QStringLiteral("下载中 100%")));
    }

    void aMissingRecordFailsTheLoad() {
        PlayerFixture f;
        // No record has this id, so loading ends with no file, the default title and a failure
        // dialog carrying the error text.
        f.page->setAudioFileId(QStringLiteral("nope"));
        awaitTask(f.page->open());
        QVERIFY(!f.page->loading());
        QVERIFY(!f.page->hasFile());
        QCOMPARE(f.page->title(), QStringLiteral("播放"));
        QTRY_COMPARE(f.ui.confirms.size(), 1);
        QCOMPARE(f.ui.confirms[0].title, QStringLiteral("加载失败"));
        QCOMPARE(f.ui.confirms[0].message, QStringLiteral("加载音频失败: Audio file not found"));
    }

    void recognitionReplacesTheSentences() {
        PlayerFixture f;
        f.signIn();
        auto file = f.addFile(QStringLiteral("a.wav"), 10000, kCues);
        file->objectKey = QStringLiteral("audio/user-1/a.wav");
        file->save();
        f.open(file);
        // The detail view is opened on a sentence that the recognition result replaces, so it must
        // close.
        f.page->openDetail(0);
        f.ui.confirmAnswers = {true};
        QStringList statuses;
        connect(f.page.get(), &PlayerPageController::recognitionChanged, [&] { statuses << f.page->recognitionText(); });
        awaitTask(f.page->recognizeAudio());

        QCOMPARE(f.ui.confirms[0].title, QStringLiteral("云端音频识别"));
        QCOMPARE(f.ui.confirms[0].message, QStringLiteral("是否对该音频进行云端语音识别？\n识别结果将替换现有句子。"));
        // The status counts queries out of 20 and is cleared to an empty text when the run ends.
        QCOMPARE(statuses, (QStringList{"云端识别中 (0/20)", "云端识别中 (1/20)", ""}));
        QVERIFY(!f.page->recognising());
        QCOMPARE(f.page->sentences().size(), size_t(1));
        QCOMPARE(f.page->sentences()[0]->englishText, QStringLiteral("Hello there."));
        // The replacement is stored as well: one sentence for the file, which is now marked
        // processed.
        QCOMPARE(f.app.storage->getSentencesByAudio(file->id).size(), size_t(1));
        QVERIFY(f.app.storage->getAudioFile(file->id)->isProcessed);
        QVERIFY(!f.page->detailOpen());   // its sentence is gone
        QCOMPARE(f.messages().last(), QStringLiteral("识别完成，共 1 个句子"));
    }

    void recognitionFailures_data() {
        QTest::addColumn<bool>("hasKey");
        QTest::addColumn<bool>("emptyResult");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("not uploaded") << false << false << "无法识别" << "该音频文件尚未上传到云端，请先上传文件后再进行识别。";
        QTest::newRow("nothing found") << true << true << "处理失败" << "识别失败: 未识别到句子";
    }
    void recognitionFailures() {
        QFETCH(bool, hasKey);
        QFETCH(bool, emptyResult);
        QFETCH(QString, title);
        QFETCH(QString, message);
        PlayerFixture f;
        f.signIn();
        auto file = f.addFile(QStringLiteral("a.wav"), 10000, kCues);
        // Without an object key the file has not been uploaded and recognition stops at the first
        // dialog.
        if (hasKey) file->objectKey = QStringLiteral("audio/user-1/a.wav");
        file->save();
        // An empty sentence list from the query is treated as a failure.
        if (emptyResult) f.service.on("GET", "/api/asr-query", FakeResponse::json(QJsonObject{{"sentences", QJsonArray()}}));
        f.open(file);
        // Answers are handed out in order to the dialogs that appear.
        f.ui.confirmAnswers = {true, true};
        awaitTask(f.page->recognizeAudio());
        QCOMPARE(f.ui.confirms.last().title, title);
        QCOMPARE(f.ui.confirms.last().message, message);
        // A failed run leaves the three original sentences in place.
        QCOMPARE(f.page->sentences().size(), size_t(3));   // unchanged
        QVERIFY(!f.page->recognising());
    }

    // Waiting past a cycle of queries asks; declining ends the run as a failure.
    void recognitionAsksToWaitLonger() {
        PlayerFixture f;
        f.signIn();
        auto file = f.addFile(QStringLiteral("a.wav"), 10000, kCues);
        file->objectKey = QStringLiteral("audio/user-1/a.wav");
        file->save();
        // Every query answers 501, so the job never finishes within one cycle of queries.
        f.service.on("GET", "/api/asr-query", FakeResponse::json(501, QJsonObject{}));
        f.open(file);
        // Yes to start, no to waiting longer, then the failure dialog is acknowledged.
        f.ui.confirmAnswers = {true, false, true};
        awaitTask(f.page->recognizeAudio());
        QStringList titles;
        for (const auto &c : f.ui.confirms) titles << c.title;
        QCOMPARE(titles, (QStringList{"云端音频识别", "识别超时", "处理失败"}));
        QCOMPARE(f.ui.confirms[1].message, QStringLiteral("语音识别尚未完成，是否继续等待？"));
        QCOMPARE(f.ui.confirms[1].confirmText, QStringLiteral("继续等待"));
        QVERIFY(f.ui.confirms[2].message.startsWith(QStringLiteral("识别失败: ")));
        QCOMPARE(f.page->sentences().size(), size_t(3));
    }

    // The screen goes while the question is open: the word the user asked for is still
    // added, and nothing touches the closed screen or its host.
    void aWordAnsweredAfterTheScreenClosedIsStillAdded() {
        PlayerFixture f;
        f.open(f.addFile(QStringLiteral("a.wav"), 10000, kCues));
        f.page->openDetail(0);
        // In this mode the fake host holds answers until answerPending, so the screen can be
        // destroyed while the question is still open.
        f.ui.mode = FakeUiHost::Mode::Later;
        f.ui.confirmAnswers = {true};
        auto task = f.page->addWord(QStringLiteral("morning"));
        f.page.reset();
        // The answer arrives after the screen is gone; the task must still finish and store the
        // word, with no message shown.
        f.ui.answerPending();
        awaitTask(std::move(task));
        QVERIFY(f.app.storage->getWord(QStringLiteral("morning")));
        QVERIFY(f.ui.messages.isEmpty());
    }

    // L: playback returns to the sentence's start at its end, at most one position report
    // late, for as long as it runs; choosing another sentence ends it.
    void sentenceRepeatHoldsPlaybackInsideOneSentence() {
        PlayerFixture f;
        f.open(f.addFile(QStringLiteral("a.wav"), 10000, kCues));
        // Playing the second sentence starts at its 4000 ms start.
        f.page->playSentence(1);
        QVERIFY(f.playUntil([&] { return f.page->position() >= 4200; }));
        QCOMPARE(f.page->currentSentence(), 1);
        f.page->toggleSentenceRepeat();
        QVERIFY(f.page->sentenceRepeat());

        // pastEnd counts consecutive reports at or beyond the 6000 ms end, worstRun keeps the
        // longest such run and restarts counts backward jumps.
        int pastEnd = 0, worstRun = 0, restarts = 0;
        qint64 last = f.page->position();
        const auto connection = connect(&f.player, &AudioService::positionChanged, [&] {
            const qint64 p = f.player.position();
            if (p >= 6000) worstRun = std::max(worstRun, ++pastEnd);
            else pastEnd = 0;
            restarts += p < last;
            last = p;
        });
        // From about 4200 the end is reached after about 1800 ms and then every 2000 ms, so 5000
        // ms holds two returns to 4000.
        f.fake().advance(5000);   // two and a half lengths of the sentence
        disconnect(connection);
        QVERIFY2(worstRun <= 1, qPrintable(QStringLiteral("%1 reports past the end in a row").arg(worstRun)));
        QCOMPARE(restarts, 2);
        QCOMPARE(f.page->currentSentence(), 1);

        // Choosing another sentence switches the repeat off and playback runs on into the third
        // cue.
        f.page->playSentence(2);
        QVERIFY(!f.page->sentenceRepeat());
        QVERIFY(f.playUntil([&] { return f.page->position() >= 7000; }, 4000));
        QCOMPARE(f.page->currentSentence(), 2);
    }

    void keyboardSentenceSteps() {
        PlayerFixture f;
        f.open(f.addFile(QStringLiteral("a.wav"), 10000, kCues));
        // At position 0, before the first cue, the first sentence is current.
        QCOMPARE(f.page->currentSentence(), 0);   // before the first: the first is highlighted
        f.page->nextSentence();
        QTRY_COMPARE(f.player.position(), qint64(4000));
        QTRY_COMPARE(f.page->currentSentence(), 1);
        // Replay returns to the start of the current sentence: from 5500 back to 4000.
        f.page->seekTo(5500);
        QTRY_COMPARE(f.player.position(), qint64(5500));
        f.page->replaySentence();
        QTRY_COMPARE(f.player.position(), qint64(4000));
        f.page->previousSentence();
        QTRY_COMPARE(f.player.position(), qint64(1000));
        QTRY_COMPARE(f.page->currentSentence(), 0);
        // At the first sentence previous goes to its start again, 1000, and playback keeps
        // running.
        f.page->previousSentence();   // the first stays the first
        QTRY_COMPARE(f.player.position(), qint64(1000));
        QVERIFY(f.player.isPlaying());
    }

    // The screen goes while playing: the sound and the saving of the position go on.
    void leavingKeepsTheSound() {
        PlayerFixture f;
        // A 50 ms save interval lets the stored position follow playback closely.
        f.audio->setSaveInterval(50ms);
        const auto file = f.addFile(QStringLiteral("a.wav"), 10000, kCues);
        f.open(file);
        QVERIFY(f.playUntil([&] { return f.player.position() >= 500; }));
        // Destroying the screen releases the keep-awake but leaves the shared player playing.
        f.page.reset();
        QVERIFY(!f.keepAwake.isActive());
        QVERIFY(f.player.isPlaying());
        f.fake().advance(1000);
        // From at least 500, a further second of play puts the saved position at 1400 or more,
        // still for this file.
        QTRY_VERIFY(f.audio->getPlaybackStateCached(f.folder->id)->positionMs >= 1400);
        QCOMPARE(f.audio->getPlaybackStateCached(f.folder->id)->audioFileId, file->id);
    }

    // A screen rebuilt over the playlist it started follows it, without a reload.
    void aRebuiltScreenFollowsThePlayer() {
        PlayerFixture f;
        const auto file = f.addFile(QStringLiteral("a.wav"), 10000, kCues);
        f.open(file, 4500);
        QVERIFY(f.playUntil([&] { return f.player.position() >= 6500; }));
        // The fake counts loads; the rebuilt screen must add none.
        const int loads = f.fake().loads;
        f.makePage();
        // The same file with an initial position of 4500 does not seek back: the position stays
        // past 6500, in the third cue.
        f.open(file, 4500);
        QCOMPARE(f.fake().loads, loads);
        QVERIFY(f.player.position() >= 6500);
        QCOMPARE(f.page->currentSentence(), 2);
    }

    // The real back end on its null output: the highlight follows the sound in time.
    void realPlaybackOnTheNullOutput() {
        // The output is chosen before the AudioService is built; the player here uses the real
        // back end, not the fake factory.
        MpvPlayer::setAudioOutput("null");
        QTemporaryDir dir;
        // A 1200 ms tone, split by the two sentences at 600 ms.
        const QString wav = writeToneWav(dir.filePath("tone.wav"), 1200);
        AppFixture app;
        app.start();
        FakeUiHost ui;
        AudioService player;
        KeepAwake keepAwake{std::make_unique<NoKeepAwake>()};
        FolderProvider folders(*app.storage);
        AudioProvider audio(*app.storage, player);
        const auto folder = folders.createFolder(QStringLiteral("听力"));
        const auto file = audio.addAudioFile(1, QStringLiteral("tone.wav"), wav, folder->id);
        app.storage->addSentences({Sentence::create("s0", file->id, 0, 600, "First.", ""),
                                   Sentence::create("s1", file->id, 600, 1200, "Second.", "")});
        PlayerPageController page;
        // This context carries no navigation, folders or word provider and the page gets no cloud
        // clients; opening and playback need none of them.
        ScreenContext c;
        c.storage = app.storage.get();
        c.ui = &ui;
        c.audio = &audio;
        c.player = &player;
        page.setContext(c);
        page.setKeepAwake(&keepAwake);
        page.setAudioFileId(file->id);
        awaitTask(page.open());
        QVERIFY(!page.loading());
        QTRY_VERIFY_WITH_TIMEOUT(page.position() > 0, 5000);
        // These waits are real time, up to 5 s each; once the second sentence is current the
        // position must be at or past its 600 ms start, so the highlight does not run ahead of the
        // sound.
        QTRY_COMPARE_WITH_TIMEOUT(page.currentSentence(), 1, 5000);
        QVERIFY(page.position() >= 600);
    }
};

QTEST_MAIN(TestPlayerPage)
#include "tst_player_page.moc"
