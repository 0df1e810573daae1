// The library tab's controller: folder cards, the "继续播放" card, the goal card's counts,
// and creating, renaming and deleting folders through the scripted UI host.
#include "main/navigation_controller.h"
#include "pages/library_page_controller.h"
#include "providers/audio_provider.h"
#include "providers/folder_provider.h"
#include "services/playback/audio_service.h"
#include "support/app_fixture.h"
#include "support/await_task.h"
#include "support/fake_ui_host.h"
#include "utils/app_date_utils.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace quorvel;
using Role = LibraryPageController::Role;

namespace {

// Fixed UTC instant that every test's clock starts at, so creation dates and due checks repeat
// exactly.
const QDateTime kNow(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC);

// Unlike the file-list fixture, this one builds the page in its constructor. Tests add data
// afterwards and call refresh before checking.
struct LibraryFixture {
    AppFixture app;
    FakeUiHost ui;
    NavigationController navigation;
    AudioService player;
    std::unique_ptr<FolderProvider> folders;
    std::unique_ptr<AudioProvider> audio;
    std::unique_ptr<LibraryPageController> page;

    LibraryFixture() {
        // The clock is pinned before the app starts. The destructor clears the override, so later
        // code sees the real time again.
        AppDateUtils::setFixedNow(kNow);
        app.start();
        folders = std::make_unique<FolderProvider>(*app.storage);
        audio = std::make_unique<AudioProvider>(*app.storage, player);
        // Gives navigation a root page, so openFolder has a stack to push onto.
        navigation.setUniformRootPages(QUrl(QStringLiteral("qrc:/Quorvel/qml/views/PlaceholderPage.qml")));
        page = std::make_unique<LibraryPageController>();
        ScreenContext c;
        c.storage = app.storage.get();
        c.ui = &ui;
        c.navigation = &navigation;
        c.folders = folders.get();
        c.audio = audio.get();
        c.player = &player;
        page->setContext(c);
    }
    ~LibraryFixture() { AppDateUtils::clearNowOverride(); }

    // The record is saved with the given storage type. The default is external, and the goal-card
    // test relies on the difference.
    std::shared_ptr<AudioFile> addFile(const QString &folderId, const QString &name, qint64 seconds,
                                       StorageType type = StorageType::external) {
        auto f = audio->addAudioFile(seconds, name, app.path(name), folderId);
        f->storageType = type;
        f->save();
        return f;
    }
    QVariant cell(int row, Role role) const { return page->folders()->value(row, int(role)); }
    // The folders come in the store's order (by id), so cards are found by their folder.
    QVariant cell(const std::shared_ptr<Folder> &folder, Role role) const {
        for (int row = 0; row < page->folders()->count(); ++row)
            if (cell(row, Role::FolderId).toString() == folder->id) return cell(row, role);
        return {};
    }
};

} // namespace

class TestLibraryPage : public QObject {
    Q_OBJECT
private slots:
    // listening holds 3700 s and 200 s; 3900 s is 65 minutes, shown as "1小时5分钟". shortOne's 59 s
    // round down to "0分钟". The empty folder shows only its creation date.
    void folderCards() {
        LibraryFixture f;
        const auto listening = f.folders->createFolder(QStringLiteral("听力"));
        const auto empty = f.folders->createFolder(QStringLiteral("空目录"));
        const auto shortOne = f.folders->createFolder(QStringLiteral("短"));
        f.addFile(listening->id, QStringLiteral("a.mp3"), 3700);
        // Moves the clock two days forward, so b's later timestamp becomes listening's update
        // date.
        AppDateUtils::setFixedNow(kNow.addDays(2));
        f.addFile(listening->id, QStringLiteral("b.mp3"), 200);
        f.addFile(shortOne->id, QStringLiteral("c.mp3"), 59);
        f.page->refresh();

        QVERIFY(f.page->hasFolders());
        QCOMPARE(f.page->folders()->count(), 3);
        QCOMPARE(f.cell(listening, Role::Name).toString(), QStringLiteral("听力"));
        QCOMPARE(f.cell(listening, Role::FileCountText).toString(), QStringLiteral("2 个音频"));
        QCOMPARE(f.cell(listening, Role::LengthText).toString(), QStringLiteral("1小时5分钟"));
        const QString created = AppDateUtils::formatShortDate(kNow), updated = AppDateUtils::formatShortDate(kNow.addDays(2));
        QCOMPARE(f.cell(listening, Role::DatesText).toString(), QStringLiteral("创建：%1 · 更新：%2").arg(created, updated));
        QCOMPARE(f.cell(empty, Role::DatesText).toString(), QStringLiteral("创建：%1").arg(created));   // no files
        QCOMPARE(f.cell(empty, Role::LengthText).toString(), QStringLiteral("0分钟"));
        QCOMPARE(f.cell(shortOne, Role::LengthText).toString(), QStringLiteral("0分钟"));
        QVERIFY(!f.cell(listening, Role::HasState).toBool());
        QVERIFY(!f.page->showContinue());   // no playback history
    }

    void continueCardAndPlayButtons() {
        LibraryFixture f;
        const auto folder = f.folders->createFolder(QStringLiteral("听力"));
        const auto gone = f.folders->createFolder(QStringLiteral("旧"));
        const auto file = f.addFile(folder->id, QStringLiteral("a.mp3"), 2700);
        const auto deleted = f.addFile(gone->id, QStringLiteral("b.mp3"), 60);
        // The older state, at kNow minus 60 s, belongs to gone, whose file is then deleted. The
        // newer state at kNow names a.mp3 and drives the continue card.
        f.app.storage->savePlaybackStateDirect(PlaybackState::create(gone->id, deleted->id, "b.mp3", 5000, 60000, kNow.addSecs(-60)));
        f.app.storage->savePlaybackStateDirect(PlaybackState::create(folder->id, file->id, "a.mp3", 187000, 2700000, kNow));
        f.audio->deleteAudioFile(deleted->id);
        f.page->refresh();

        QVERIFY(f.page->showContinue());
        QCOMPARE(f.page->continueFileName(), QStringLiteral("a.mp3"));
        // 187000 ms is 3 min 7 s and 2700000 ms is 45 min, hence "03:07 / 45:00".
        QCOMPARE(f.page->continueTimes(), QStringLiteral("03:07 / 45:00"));
        QVERIFY(f.cell(folder, Role::HasState).toBool());
        QCOMPARE(f.cell(folder, Role::StateTimes).toString(), QStringLiteral("03:07 / 45:00"));
        // A state naming a deleted file still shows on its card ...
        QVERIFY(f.cell(gone, Role::HasState).toBool());
        QCOMPARE(f.cell(gone, Role::StateFileName).toString(), QStringLiteral("b.mp3"));

        QSignalSpy player(f.page.get(), &LibraryPageController::openPlayerRequested);
        f.page->playFolder(gone->id);   // ... but its play button does nothing
        QCOMPARE(player.size(), 0);
        // On the live folder, both playFolder and continuePlaying open a.mp3 at its saved 187000
        // ms.
        f.page->playFolder(folder->id);
        f.page->continuePlaying();
        QCOMPARE(player.size(), 2);
        QCOMPARE(player[0], (QVariantList{file->id, qint64(187000)}));
        QCOMPARE(player[1], (QVariantList{file->id, qint64(187000)}));

        // The most recent state naming a deleted file: no card.
        f.audio->deleteAudioFile(file->id);
        f.page->refresh();
        QVERIFY(!f.page->showContinue());
    }

    void goalCardCounts() {
        LibraryFixture f;
        const auto folder = f.folders->createFolder(QStringLiteral("听力"));
        f.addFile(folder->id, QStringLiteral("a.mp3"), 10);
        f.addFile(folder->id, QStringLiteral("b.mp3"), 10, StorageType::internal);
        f.addFile(folder->id, QStringLiteral("c.mp3"), 10);
        // One word is due yesterday and one tomorrow, so only apple counts as due.
        auto due = Word::create(QStringLiteral("apple"), QStringLiteral("default"));
        due->nextReview = kNow.addDays(-1);
        f.app.storage->addWord(due);
        auto later = Word::create(QStringLiteral("pear"), QStringLiteral("default"));
        later->nextReview = kNow.addDays(1);
        f.app.storage->addWord(later);
        auto sentence = Sentence::create(QStringLiteral("s1"), QStringLiteral("x"), 0, 1000, QStringLiteral("Hi"), QString());
        f.app.storage->addSentences({sentence});
        // The sentence joins the review pool one second before kNow and counts as due once the
        // page refreshes.
        AppDateUtils::setFixedNow(kNow.addSecs(-1));
        f.app.storage->addSentenceToReviewPool(QStringLiteral("s1"), QStringLiteral("default"));
        AppDateUtils::setFixedNow(kNow);

        f.page->refreshPlayback();   // positions and files only: the counts wait for a refresh
        QCOMPARE(f.page->dueWords(), 0);
        QCOMPARE(f.page->pendingUploads(), 0);
        f.page->refresh();
        QCOMPARE(f.page->dueWords(), 1);
        QCOMPARE(f.page->dueSentences(), 1);
        QCOMPARE(f.page->pendingUploads(), 0);   // signed out
        // Giving the settings a token counts as signed in. After that, the two external files
        // count as pending uploads and the internal one does not.
        auto settings = f.app.storage->getSettings();
        settings->token = QStringLiteral("t");
        f.app.storage->saveSettings(settings);
        f.page->refreshPlayback();
        QCOMPARE(f.page->pendingUploads(), 2);
    }

    void createRenameAndDelete() {
        LibraryFixture f;
        // An empty name is refused, while a name of two spaces is kept as typed. Renames follow
        // the same rule.
        QVERIFY(!f.page->createFolder(QString()));
        QVERIFY(f.page->createFolder(QStringLiteral("  ")));   // kept as typed
        QCOMPARE(f.cell(0, Role::Name).toString(), QStringLiteral("  "));
        const QString id = f.cell(0, Role::FolderId).toString();
        QVERIFY(!f.page->renameFolder(id, QString()));
        QVERIFY(f.page->renameFolder(id, QStringLiteral("听力")));
        QCOMPARE(f.cell(0, Role::Name).toString(), QStringLiteral("听力"));

        const auto internal = f.addFile(id, QStringLiteral("a.mp3"), 10, StorageType::internal);
        // Creates a real file at the internal record's path, so the delete can be seen removing it
        // from disk.
        QFile copy(internal->filePath);
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.close();
        f.addFile(id, QStringLiteral("b.mp3"), 10);
        f.addFile(id, QStringLiteral("c.mp3"), 10);
        f.app.storage->savePlaybackStateDirect(PlaybackState::create(id, internal->id, "a.mp3", 1000, 10000, kNow));

        // The first call is answered no and asks only once. The second, answered yes, marks the
        // folder deleted and removes its files, the internal copy on disk and the folder's
        // playback state.
        f.ui.confirmAnswers = {false, true};
        awaitTask(f.page->deleteFolderAfterConfirm(id));   // cancelled
        QCOMPARE(f.page->folders()->count(), 1);
        QCOMPARE(f.ui.confirms.size(), 1);
        QCOMPARE(f.ui.confirms[0].title, QStringLiteral("删除目录"));
        QCOMPARE(f.ui.confirms[0].message, QStringLiteral("确定要删除「听力」吗？该目录下的 3 个音频文件将一并删除。"));
        QVERIFY(f.ui.confirms[0].destructive);
        awaitTask(f.page->deleteFolderAfterConfirm(id));
        QVERIFY(!f.page->hasFolders());
        QVERIFY(f.app.storage->getFolder(id)->isDeleted);
        QVERIFY(f.app.storage->getAudioFilesByFolder(id).empty());
        QVERIFY(!QFile::exists(internal->filePath));
        QVERIFY(!f.app.storage->getPlaybackState(id));
    }

    // The screen goes away while the question is open: the answer still deletes (the user
    // asked for it), and nothing touches the closed screen.
    void deleteAnsweredAfterTheTabWasLeft() {
        LibraryFixture f;
        const auto folder = f.folders->createFolder(QStringLiteral("听力"));
        // In Later mode the host holds the question until answerPending, so the page can be
        // destroyed while the confirm is still open.
        f.ui.mode = FakeUiHost::Mode::Later;
        f.ui.confirmAnswers = {true};
        f.page->refresh();
        // The task is kept and awaited after the page is gone, and the delete still reaches
        // storage.
        auto task = f.page->deleteFolderAfterConfirm(folder->id);
        f.page.reset();
        f.ui.answerPending();
        awaitTask(std::move(task));
        QVERIFY(f.app.storage->getFolder(folder->id)->isDeleted);
    }

    void openFolderPushesTheFileList() {
        LibraryFixture f;
        const auto folder = f.folders->createFolder(QStringLiteral("听力"));
        f.page->openFolder(folder->id);
        // Depth 2 means the file list sits on top of the root page, with the folder id among its
        // properties.
        QCOMPARE(f.navigation.depth(), 2);
        const QVariantMap top = f.navigation.currentStack().last().toMap();
        QCOMPARE(top.value("properties").toMap().value("folderId").toString(), folder->id);
    }
};

// Runs the tests under Qt's standard test main with an application object.
QTEST_MAIN(TestLibraryPage)
#include "tst_library_page.moc"
