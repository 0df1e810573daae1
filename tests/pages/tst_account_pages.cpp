// The account, device, settings and sync screens' controllers against the scripted UI
// host and the fake service.
#include "main/flow.h"
#include "main/navigation_controller.h"
#include "pages/device_management_page_controller.h"
#include "pages/login_page_controller.h"
#include "pages/settings_page_controller.h"
#include "pages/sync_page_controller.h"
#include "platform/keep_awake.h"
#include "providers/audio_provider.h"
#include "providers/folder_provider.h"
#include "providers/sync_board.h"
#include "services/cloud/auth_service.h"
#include "services/cloud/oss_service.h"
#include "services/playback/audio_service.h"
#include "services/sync/sync_service.h"
#include "support/await_task.h"
#include "support/cloud_fixture.h"
#include "support/fake_ui_host.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace quorvel;

namespace {

// Counts inhibit calls and does nothing else, so KeepAwake can run without any platform service;
// the tests check KeepAwake::isActive, not this count.
class NoKeepAwake : public KeepAwakeBackend {
public:
    void inhibit(const QString &) override { ++inhibits; }
    void release() override {}
    int inhibits = 0;
};

// Members are built in the order they are declared: dataDir must come before oss, which takes it,
// and player before audio, so reordering them would hand over an object that is not built yet. api
// and app come from CloudFixture and are built first.
struct AccountFixture : CloudFixture {
    FakeUiHost ui;
    NavigationController navigation;
    AudioService player;
    QString dataDir = app.dir.path() + QStringLiteral("/documents");
    OssService oss{*api, *app.storage, dataDir};
    AuthService auth{*api, *app.storage};
    SyncService sync{*api, *app.storage};
    KeepAwake keepAwake{std::make_unique<NoKeepAwake>()};
    Flow syncRun{QStringLiteral("sync")};
    SyncBoard board;
    FolderProvider folders{*app.storage};
    AudioProvider audio{*app.storage, player};

    // Every service goes into the context as a raw pointer to a fixture member. Each test declares
    // its page after the fixture, so the page is destroyed first and never holds a dangling
    // pointer.
    ScreenContext context() {
        ScreenContext c;
        c.storage = app.storage.get();
        c.ui = &ui;
        c.navigation = &navigation;
        c.folders = &folders;
        c.audio = &audio;
        c.player = &player;
        c.oss = &oss;
        c.auth = &auth;
        c.sync = &sync;
        c.api = api.get();
        c.syncRun = &syncRun;
        c.syncBoard = &board;
        c.keepAwake = &keepAwake;
        c.dataDirectory = dataDir;
        return c;
    }
    // The context is set before the controller is returned, so a test can start its flows at once.
    template <class T> std::unique_ptr<T> screen() {
        auto s = std::make_unique<T>();
        s->setContext(context());
        return s;
    }
    // The titles of all confirms the fake host recorded, in the order they were asked.
    QStringList titles() const {
        QStringList out;
        for (const auto &c : ui.confirms) out << c.title;
        return out;
    }
    // With onDisk true, a small file is written at app.path(name) and its path is stored; with
    // onDisk false the path stays empty, which gives a file that exists only as a record. A failed
    // write stops the whole run through qFatal.
    std::shared_ptr<AudioFile> addFile(const std::shared_ptr<Folder> &folder, const QString &name, bool onDisk) {
        const QString path = app.path(name);
        if (onDisk) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
            f.write("RIFF-audio " + name.toUtf8());
        }
        return audio.addAudioFile(10, name, onDisk ? path : QString(), folder->id);
    }
};

} // namespace

class TestAccountPages : public QObject {
    Q_OBJECT
private slots:
    // Rejected rows: a '+' in the local part, a last domain label of five letters, and a domain
    // with no dot.
    void emailCheck_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("valid");
        QTest::newRow("dots, hyphens, underscores, sub-domain") << "first.last-name_x@mail.example-uni.edu.cn" << true;
        QTest::newRow("plain") << "learner@example.com" << true;
        QTest::newRow("plus in the local part") << "learner+tag@example.com" << false;
        QTest::newRow("five-letter last label") << "learner@example.local" << false;
        QTest::newRow("no domain label") << "learner@com" << false;
    }
    void emailCheck() {
        QFETCH(QString, email);
        QFETCH(bool, valid);
        QCOMPARE(LoginPageController::isValidEmail(email), valid);
    }

    // The countdown starts only after a send the service accepted; a failed send can be
    // tried again at once.
    void sendCodeCountdown() {
        AccountFixture f;
        auto page = f.screen<LoginPageController>();
        // A tick of 5 ms lets the 60-step countdown run out within QTRY_COMPARE's wait (60 × 5 =
        // 300 ms).
        page->setTickInterval(5);
        page->setEmail(QStringLiteral("learner+x@example.com"));
        // An invalid address fails before any request is made, so the send-code endpoint receives
        // nothing.
        awaitTask(page->sendCodeFlow());
        QCOMPARE(page->errorText(), QStringLiteral("请输入有效的邮箱地址"));
        QVERIFY(f.service.requestsTo(QStringLiteral("/api/auth/send-code")).isEmpty());

        // once() answers only the next send with 429; the error text comes from the response body
        // and the countdown stays at 0, so sending is allowed again right away.
        f.service.once("POST", "/api/auth/send-code", FakeResponse::json(429, QJsonObject{{"error", "发送太频繁，请稍后再试"}}));
        page->setEmail(QStringLiteral(" learner@example.com "));
        awaitTask(page->sendCodeFlow());
        QCOMPARE(page->errorText(), QStringLiteral("发送太频繁，请稍后再试"));
        QCOMPARE(page->countdown(), 0);
        QVERIFY(page->canSend());

        // The queued 429 is used up, so this send succeeds. The confirmation message shows the
        // address without the spaces given to setEmail.
        awaitTask(page->sendCodeFlow());
        QCOMPARE(page->errorText(), QString());
        QCOMPARE(page->countdown(), 60);
        QCOMPARE(page->sendButtonText(), QStringLiteral("60s"));
        QVERIFY(!page->canSend());
        QCOMPARE(f.titles(), QStringList{QStringLiteral("验证码已发送")});
        QCOMPARE(f.ui.confirms[0].message, QStringLiteral("验证码已发送到 learner@example.com，请查收邮件并输入验证码。"));
        QTRY_COMPARE(page->countdown(), 0);
        QCOMPARE(page->sendButtonText(), QStringLiteral("发送验证码"));
        QVERIFY(page->canSend());
    }

    void loginErrorsAndSuccess() {
        AccountFixture f;
        auto page = f.screen<LoginPageController>();
        QSignalSpy done(page.get(), &LoginPageController::loggedIn);
        page->setEmail(QStringLiteral("learner@example.com"));
        // An empty code is caught before any request is made.
        awaitTask(page->loginFlow());
        QCOMPARE(page->errorText(), QStringLiteral("请输入验证码"));
        page->setCode(QStringLiteral("123456"));
        f.service.once("POST", "/api/auth/login", FakeResponse::json(400, QJsonObject{{"error", "验证码错误"}}));
        awaitTask(page->loginFlow());
        QCOMPARE(page->errorText(), QStringLiteral("验证码错误"));
        QVERIFY(!page->isLoading());
        QCOMPARE(done.size(), 0);
        // The 400 was queued with once(), so this attempt gets the service's default answer and
        // logs in: loggedIn fires exactly once.
        awaitTask(page->loginFlow());
        QCOMPARE(page->errorText(), QString());
        QCOMPARE(done.size(), 1);
        QVERIFY(f.auth.isLoggedIn());
    }

    void deviceList() {
        AccountFixture f;
        f.signIn();
        auto page = f.screen<DeviceManagementPageController>();
        // The fake service lists two devices; the first is the current one, and the second has no
        // name and shows the placeholder text.
        awaitTask(page->loadFlow());
        QVERIFY(!page->loading());
        QCOMPARE(page->devices()->count(), 2);
        using R = DeviceManagementPageController::Role;
        QCOMPARE(page->devices()->value(0, int(R::Name)).toString(), QStringLiteral("studio (Linux)"));
        QVERIFY(page->devices()->value(0, int(R::IsCurrent)).toBool());
        QCOMPARE(page->devices()->value(1, int(R::Name)).toString(), QStringLiteral("(未知设备)"));
        QVERIFY(page->devices()->value(1, int(R::LastActive)).toString().startsWith(QStringLiteral("最后活跃：")));

        // The current device is never signed out from here: not even asked.
        awaitTask(page->revokeFlow(QStringLiteral("device-1")));
        QVERIFY(f.ui.confirms.isEmpty());
        // One true answer is queued for the single question that revoking device-2 asks; the
        // question is marked destructive, and one request goes to that device's path.
        f.ui.confirmAnswers = {true};
        awaitTask(page->revokeFlow(QStringLiteral("device-2")));
        QCOMPARE(f.ui.confirms.value(0).message, QStringLiteral("确定要注销设备 (未知设备) 吗？"));
        QVERIFY(f.ui.confirms.value(0).destructive);
        QCOMPARE(f.service.requestsTo(QStringLiteral("/api/user/devices/device-2")).size(), 1);
        QCOMPARE(f.ui.messages.value(0).first, QStringLiteral("设备已注销"));
    }

    // The slider and the switch are saved at once; signing out keeps the study data.
    void settingsAndLogout() {
        AccountFixture f;
        f.signIn();
        f.folders.createFolder(QStringLiteral("听力"));
        auto page = f.screen<SettingsPageController>();
        page->refresh();
        QVERIFY(page->signedIn());
        QCOMPARE(page->accountTitle(), QStringLiteral("learner@example.com"));
        QCOMPARE(page->registeredText(), QString());   // registration time unknown
        QCOMPARE(page->minSentenceDuration(), 3);
        // 12 is stored as 10, as the reloaded settings show after the restart below.
        page->setMinSentenceDuration(12);   // the slider's right end is 10
        page->setSkipNonSpeech(false);
        QVERIFY(!page->version().isEmpty());

        // Answering false keeps the user signed in. The next run answers true and then dismisses
        // the closing notice (nullopt).
        f.ui.confirmAnswers = {false};
        awaitTask(page->logoutFlow());
        QVERIFY(page->signedIn());
        f.ui.confirmAnswers = {true, std::nullopt};
        awaitTask(page->logoutFlow());
        QVERIFY(!page->signedIn());
        QCOMPARE(page->accountTitle(), QStringLiteral("未登录"));
        QCOMPARE(f.titles().last(), QStringLiteral("退出登录"));
        QCOMPARE(f.ui.confirms.last().message, QStringLiteral("已退出登录"));

        // After the restart the slider and switch values are still there, the user is signed out,
        // and the one folder created earlier is kept.
        f.app.restart();
        const auto settings = f.app.storage->getSettings();
        QCOMPARE(settings->minSentenceDuration, 10.0);
        QVERIFY(!settings->skipNonSpeech);
        QVERIFY(!settings->isLoggedIn());
        QCOMPARE(f.app.storage->getAllFolders().size(), size_t(1));
    }

    void listsOfNames_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QStringList>("tail");   // the last two lines
        // With more files than shown, the names stop at the limit and a last line gives the total;
        // with exactly five, only names are listed.
        QTest::newRow("seven for upload") << 7 << 5 << QStringList{"  • f5.mp3", "  • ... 等共 7 个"};
        QTest::newRow("twelve for download") << 12 << 10 << QStringList{"  • f10.mp3", "  • ... 等共 12 个"};
        QTest::newRow("exactly five") << 5 << 5 << QStringList{"  • f4.mp3", "  • f5.mp3"};
    }
    void listsOfNames() {
        QFETCH(int, files);
        QFETCH(int, shown);
        QFETCH(QStringList, tail);
        std::vector<std::shared_ptr<AudioFile>> list;
        for (int i = 1; i <= files; ++i)
            list.push_back(AudioFile::create(QString::number(i), "f", "", QStringLiteral("f%1.mp3").arg(i), 1, {}, i));
        const QStringList lines = SyncPageController::nameLines(list, shown);
        // For example, 7 files with 5 shown give 5 name lines and 1 count line, 6 in all.
        QCOMPARE(lines.size(), std::min(files, shown) + (files > shown ? 1 : 0));
        QCOMPARE(lines.mid(lines.size() - 2), tail);
    }

    void resultLinesAndLabels() {
        // Zero counts are dropped; the first line is the total, 3 + 2 + 1 = 6. Known keys become
        // labels, while the unknown "custom" is kept under its own name.
        const QStringList lines = SyncPageController::resultLines(
            {{"push_folders", 0}, {"push_groups", 3}, {"pull_words", 2}, {"pull_custom", 1}});
        QCOMPARE(lines, (QStringList{"共同步 6 条记录", "上传 复习分组: 3 条", "下载 单词: 2 条", "下载 custom: 1 条"}));
        // When every count is zero there are no lines at all, not even a total.
        QVERIFY(SyncPageController::resultLines({{"push_folders", 0}}).isEmpty());
    }

    void progressReportsAtMostEvery200ms_data() {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<bool>>("passed");
        // The gap is measured from the last report that passed: from 1000, 1199 (199 ms) is held
        // back and 1200 passes; from 1200, 1250 is held back and 1500 passes.
        QTest::newRow("first always, then 200 ms apart")
            << QList<qint64>{1000, 1050, 1199, 1200, 1250, 1500} << QList<bool>{true, false, false, true, false, true};
    }
    void progressReportsAtMostEvery200ms() {
        QFETCH(QList<qint64>, times);
        QFETCH(QList<bool>, passed);
        ReportThrottle throttle(200);
        QList<bool> out;
        for (qint64 t : times) out << throttle.pass(t);
        QCOMPARE(out, passed);
    }

    // A run from the screen: the files waiting for upload are offered first and go up,
    // the run pushes, the result lines come, and files only in the cloud are offered
    // for download afterwards.
    void syncRunWithUploadsAndDownloads() {
        AccountFixture f;
        f.signIn();
        const auto folder = f.folders.createFolder(QStringLiteral("听力"));
        // Seven files written to disk leave seven uploads pending before the run.
        for (int i = 1; i <= 7; ++i) f.addFile(folder, QStringLiteral("up%1.mp3").arg(i), true);
        auto page = f.screen<SyncPageController>();
        page->refresh();
        QVERIFY(page->signedIn());
        QVERIFY(page->hasPending());
        QCOMPARE(page->lastSyncText(), QStringLiteral("从未同步"));

        // "取消返回" starts nothing.
        f.ui.choiceAnswers = {0};
        // Choice 0 cancels: only the check dialog is shown, no run starts and nothing is pushed.
        awaitTask(page->startSyncFlow(false));
        QCOMPARE(f.ui.confirms.value(0).title, QStringLiteral("同步前检查"));
        // Five names (in the store's order), then the count.
        QVERIFY(f.ui.confirms.value(0).message.startsWith(QStringLiteral("待上传文件 (7)：\n  • up")));
        QCOMPARE(f.ui.confirms.value(0).message.count(QStringLiteral("  • up")), 5);
        QVERIFY(f.ui.confirms.value(0).message.endsWith(QStringLiteral("  • ... 等共 7 个")));
        QVERIFY(!f.syncRun.running());
        QVERIFY(f.service.requestsTo(QStringLiteral("/api/sync/push")).isEmpty());

        f.ui.confirms.clear();
        // Choice 2 uploads the files and runs the sync; the nullopt dismisses the closing notice.
        f.ui.choiceAnswers = {2};
        f.ui.confirmAnswers = {std::nullopt};   // the closing notice
        awaitTask(page->startSyncFlow(false));
        QTRY_VERIFY(!f.syncRun.running());
        QCOMPARE(f.service.requestsTo(QStringLiteral("/api/upload")).size(), 7);
        QVERIFY(f.board.hasResult);
        QVERIFY(f.board.resultSuccess);
        QVERIFY(f.board.resultLines.contains(QStringLiteral("上传 音频文件: 7 条")));
        QVERIFY(!f.board.syncing);
        QVERIFY(!f.keepAwake.isActive());
        QCOMPARE(f.titles().last(), QStringLiteral("同步"));
        QCOMPARE(f.ui.confirms.last().message, QStringLiteral("同步完成"));
        QVERIFY(page->lastSyncText() != QStringLiteral("从未同步"));
        QVERIFY(!page->hasPending());
    }

    void downloadsOfferedAfterTheRun() {
        AccountFixture f;
        f.signIn();
        const auto folder = f.folders.createFolder(QStringLiteral("听力"));
        for (int i = 1; i <= 12; ++i) {
            // Twelve files have no local path but do have an object key and pending storage, so
            // after the run they are offered for download.
            auto file = f.addFile(folder, QStringLiteral("down%1.mp3").arg(i), false);
            file->objectKey = QStringLiteral("audio/user-1/d%1.mp3").arg(i);
            file->storageType = StorageType::pending;
            file->save();
        }
        auto page = f.screen<SyncPageController>();
        page->refresh();
        // Declining leaves all 12 files waiting, and the closing notice gives that count; the next
        // run accepts and downloads each one into internal storage.
        f.ui.confirmAnswers = {false, std::nullopt};   // "稍后下载", then the notice
        awaitTask(page->startSyncFlow(false));
        QTRY_VERIFY(!f.syncRun.running());
        QCOMPARE(f.ui.confirms.value(0).title, QStringLiteral("发现待下载文件"));
        QCOMPARE(f.ui.confirms.value(0).message.count(QStringLiteral("  • down")), 10);
        QVERIFY(f.ui.confirms.value(0).message.endsWith(QStringLiteral(".mp3\n  • ... 等共 12 个")));
        QCOMPARE(f.ui.confirms.value(1).message, QStringLiteral("同步完成，有 12 个文件待下载"));

        f.ui.confirms.clear();
        f.ui.confirmAnswers = {true, std::nullopt};
        awaitTask(page->startSyncFlow(false));
        QTRY_VERIFY(!f.syncRun.running());
        QCOMPARE(f.service.requestsTo(QStringLiteral("/api/download")).size(), 12);
        QCOMPARE(f.ui.confirms.value(1).title, QStringLiteral("下载完成"));
        QCOMPARE(f.ui.confirms.value(1).message, QStringLiteral("下载完成：成功 12 个，失败 0 个"));
        for (const auto &file : f.audio.getAudioFiles(folder->id)) {
            QCOMPARE(file->storageType, StorageType::internal);
            QVERIFY(QFile::exists(file->filePath));
        }
        QVERIFY(!f.board.transferActive);
    }

    // A 401 in the middle of a run signs the user out; the screen shows the signed-out
    // view once the run has ended.
    void unauthorisedDuringTheRun() {
        AccountFixture f;
        f.signIn();
        f.folders.createFolder(QStringLiteral("听力"));
        auto page = f.screen<SyncPageController>();
        page->refresh();
        // on() answers every push with 401, unlike once(); the run ends with an error on the board
        // and the user signed out.
        f.service.on("POST", "/api/sync/push", FakeResponse::json(401, QJsonObject{{"code", "TOKEN_EXPIRED"}}));
        awaitTask(page->startSyncFlow(false));
        QTRY_VERIFY(!f.syncRun.running());
        QVERIFY(!f.board.errorText.isEmpty());
        QVERIFY(!page->signedIn());
    }
};

QTEST_MAIN(TestAccountPages)
#include "tst_account_pages.moc"
