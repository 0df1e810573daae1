// The file list's controller against the scripted UI host and the fake service: rows and
// their buttons, imports, single and batch transfers, local copies that vanish and come
// back, deleting files and the folder.
#include "main/flow.h"
#include "main/navigation_controller.h"
#include "pages/file_list_page_controller.h"
#include "providers/audio_provider.h"
#include "providers/folder_provider.h"
#include "providers/transfer_board.h"
#include "services/cloud/auth_service.h"
#include "services/cloud/oss_service.h"
#include "services/playback/audio_service.h"
#include "support/await_task.h"
#include "support/cloud_fixture.h"
#include "support/fake_ui_host.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace quorvel;
using Role = FileListPageController::Role;

namespace {

// Members are built in declaration order, so dataDir already holds its path when oss receives it.
// app, api and service come from CloudFixture. batch is the Flow that the page runs batch
// transfers on, and board records which files are busy.
struct FileListFixture : CloudFixture {
    FakeUiHost ui;
    NavigationController navigation;
    AudioService player;
    // Imported copies are placed under this directory in sync/<folder name>/, as the import test
    // checks.
    QString dataDir = app.dir.path() + QStringLiteral("/documents");
    OssService oss{*api, *app.storage, dataDir};
    AuthService auth{*api, *app.storage};
    TransferBoard board;
    Flow batch{QStringLiteral("transfers")};
    std::unique_ptr<FolderProvider> folders;
    std::unique_ptr<AudioProvider> audio;
    std::unique_ptr<FileListPageController> page;
    std::shared_ptr<Folder> folder;
    QTemporaryDir sources;
    QHash<QString, qint64> lengths;   // what the duration probe reports, by file name

    // Only the two providers and the single folder "听力" exist at this point. The page is built
    // later by open(), so a test can add files, states and sentences first, and the page reads
    // them when it opens.
    FileListFixture() {
        folders = std::make_unique<FolderProvider>(*app.storage);
        audio = std::make_unique<AudioProvider>(*app.storage, player);
        folder = folders->createFolder(QStringLiteral("听力"));
    }

    // Each call builds a new controller and destroys the previous one. Calling it a second time
    // therefore repeats the work the page does on opening, such as noticing local copies that have
    // gone missing.
    void open() {
        page = std::make_unique<FileListPageController>();
        ScreenContext c;
        c.storage = app.storage.get();
        c.ui = &ui;
        c.navigation = &navigation;
        c.folders = folders.get();
        c.audio = audio.get();
        c.player = &player;
        c.oss = &oss;
        c.auth = &auth;
        c.transfers = &board;
        c.batch = &batch;
        c.dataDirectory = dataDir;
        page->setContext(c);
        // The probe reads the part of the name after the first underscore, so a copy called
        // "1700_a.mp3" looks up "a.mp3". A name missing from lengths reports no length.
        page->setDurationProbe([this](QString path) -> QCoro::Task<std::optional<qint64>> {
            const QString name = QFileInfo(path).fileName().section(QLatin1Char('_'), 1);
            if (lengths.contains(name)) co_return lengths.value(name);
            co_return std::nullopt;
        });
        page->setFolderId(folder->id);
    }

    // Writes the bytes into the temporary source directory. The whole test run aborts if the file
    // cannot be written in full.
    QString source(const QString &name, const QByteArray &content = "RIFF-audio") {
        const QString path = sources.path() + QLatin1Char('/') + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    // The record points at the source file itself. Passing an objectKey saves it at once, so the
    // file looks as if it already has a cloud copy.
    std::shared_ptr<AudioFile> addFile(const QString &name, qint64 seconds, const QByteArray &content = "RIFF-audio",
                                       std::optional<QString> objectKey = std::nullopt) {
        auto f = audio->addAudioFile(seconds, name, source(name, content), folder->id);
        if (objectKey) {
            f->objectKey = objectKey;
            f->save();
        }
        return f;
    }
    // Reads one role of one row from the page's list model.
    QVariant cell(int row, Role role) const { return page->files()->value(row, int(role)); }
    // Finds the row through the page's rowOf, so the checks do not depend on row order.
    QVariant cell(const QString &fileId, Role role) const { return cell(page->rowOf(fileId), role); }
    QStringList confirmTitles() const {
        QStringList out;
        for (const auto &c : ui.confirms) out << c.title;
        return out;
    }
    // True if any message the host was asked to show has exactly this text.
    bool shown(const QString &text) const {
        for (const auto &m : ui.messages)
            if (m.first == text) return true;
        return false;
    }
    // The service then answers the info request with this content's size and MD5 hex digest. A
    // local file with the same bytes then compares as identical to its cloud copy.
    void answerFileInfo(const QByteArray &content) {
        service.on("GET", "/api/file/info", FakeResponse::json(QJsonObject{
            {"fileSize", content.size()},
            {"md5", QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex())}}));
    }
};

} // namespace

class TestFileListPage : public QObject {
    Q_OBJECT
private slots:
    // 42 sentences and a saved position of 75000 ms in a 185000 ms file give "3:05" (185 s), "42
    // 个句子" and "01:15" (75 s). The plain file has no state and shows only "0:59".
    void rowSubtitleDurationSentencesAndPosition() {
        FileListFixture f;
        const auto file = f.addFile(QStringLiteral("lesson.mp3"), 185);
        std::vector<std::shared_ptr<Sentence>> sentences;
        for (int i = 0; i < 42; ++i)
            sentences.push_back(Sentence::create(QStringLiteral("s%1").arg(i), file->id, i * 1000, i * 1000 + 900,
                                                 QStringLiteral("Line %1.").arg(i), QString()));
        f.app.storage->addSentences(sentences);
        file->isProcessed = true;
        file->save();
        const auto plain = f.addFile(QStringLiteral("plain.mp3"), 59);
        // The state goes through the provider's playback cache, so the page sees it when it opens.
        f.audio->updatePlaybackStateCache(f.folder->id, PlaybackState::create(f.folder->id, file->id, file->fileName,
                                                                              75000, 185000, AppDateUtils::now()));
        f.open();
        QCOMPARE(f.page->files()->count(), 2);
        QCOMPARE(f.cell(file->id, Role::Subtitle).toString(), QStringLiteral("3:05 · 42 个句子 · 播放至 01:15"));
        QVERIFY(f.cell(file->id, Role::HasState).toBool());
        QCOMPARE(f.cell(plain->id, Role::Subtitle).toString(), QStringLiteral("0:59"));
        QVERIFY(!f.cell(plain->id, Role::HasState).toBool());

        // The row opens the player at the saved position; a file without one from the start.
        QSignalSpy open(f.page.get(), &FileListPageController::openPlayerRequested);
        // Each openFileFlow is awaited in turn, so the two signals arrive in call order.
        awaitTask(f.page->openFileFlow(file->id));
        awaitTask(f.page->openFileFlow(plain->id));
        QCOMPARE(open.size(), 2);
        QCOMPARE(open[0], (QVariantList{file->id, qint64(75000)}));
        // -1 is the position sent for a file with no saved state.
        QCOMPARE(open[1], (QVariantList{plain->id, qint64(-1)}));
        QCOMPARE(f.page->groupName(), QStringLiteral("默认分组"));
    }

    // The two rows straddle kUploadLimit. At the limit the button is enabled; one byte above it
    // the button is disabled and the tip shows the size. 10 MiB plus one byte still rounds to
    // "10.0 MB".
    void uploadButtonAtTheSizeLimit_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("tip");
        QTest::newRow("exactly 10 MiB") << FileListPageController::kUploadLimit << true << QStringLiteral("上传到云端");
        QTest::newRow("one byte more") << FileListPageController::kUploadLimit + 1 << false
                                       << QStringLiteral("文件 10.0 MB，超过 10MB 限制");
    }
    void uploadButtonAtTheSizeLimit() {
        QFETCH(qint64, size);
        QFETCH(bool, enabled);
        QFETCH(QString, tip);
        FileListFixture f;
        f.signIn();
        const auto file = f.addFile(QStringLiteral("big.mp3"), 600);
        // Grows or cuts the record's file to the exact size under test.
        QVERIFY(QFile::resize(file->filePath, size));
        f.open();
        QVERIFY(f.page->signedIn());
        QCOMPARE(f.cell(file->id, Role::UploadEnabled).toBool(), enabled);
        QCOMPARE(f.cell(file->id, Role::UploadTip).toString(), tip);
        // No objectKey was given, so the download tip reports that the cloud file does not exist.
        QCOMPARE(f.cell(file->id, Role::DownloadTip).toString(), QStringLiteral("云端文件不存在"));

        // Two yes answers are queued. The enabled case uses only the first one, for the single
        // upload confirm. The disabled case shows only the failure notice and sends no upload
        // request.
        f.ui.confirmAnswers = {true, true};
        awaitTask(f.page->uploadFlow(file->id));
        if (enabled) {
            QCOMPARE(f.confirmTitles(), QStringList{QStringLiteral("上传到云端")});
            QCOMPARE(f.ui.confirms[0].message, QStringLiteral("是否上传 \"big.mp3\" 到云端？"));
            // QTRY is needed because the upload finishes after uploadFlow returns. On success the
            // record gains the key the service returned, becomes internal, and the board frees the
            // row.
            QTRY_VERIFY(f.shown(QStringLiteral("上传完成")));
            QCOMPARE(file->objectKey, std::optional<QString>(QStringLiteral("audio/user-1/a1.mp3")));
            QCOMPARE(file->storageType, StorageType::internal);
            QVERIFY(!f.board.isBusy(file->id));
        } else {
            QCOMPARE(f.confirmTitles(), QStringList{QStringLiteral("上传失败")});
            QCOMPARE(f.ui.confirms[0].message, QStringLiteral("文件 10.0 MB 超过10M无法上传"));
            QVERIFY(f.service.requestsTo(QStringLiteral("/api/upload")).isEmpty());
        }
    }

    // 1023 stays in bytes. 1536/1024 gives 1.5 KB. 1048575/1024 is 1023.999, which rounds to
    // "1024.0 KB". 1048576 is the first value shown in MB.
    void formatSize_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << qint64(1023) << QStringLiteral("1023 B");
        QTest::newRow("kilobytes") << qint64(1536) << QStringLiteral("1.5 KB");
        QTest::newRow("just below a megabyte") << qint64(1048575) << QStringLiteral("1024.0 KB");
        QTest::newRow("megabytes") << qint64(1048576) << QStringLiteral("1.0 MB");
    }
    void formatSize() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(FileListPageController::formatSize(bytes), text);
    }

    // The same file in the cloud: the single upload asks once more, and a cancel sends nothing.
    void identicalCloudCopyAsksBeforeUploading() {
        FileListFixture f;
        f.signIn();
        const QByteArray content = "same bytes on both sides";
        const auto file = f.addFile(QStringLiteral("same.mp3"), 30, content, QStringLiteral("audio/user-1/same.mp3"));
        f.answerFileInfo(content);
        f.open();
        QCOMPARE(f.cell(file->id, Role::DownloadTip).toString(), QStringLiteral("从云端下载"));
        // The first answer, yes, starts the upload. The second, no, declines the identical-file
        // question, so nothing reaches /api/upload.
        f.ui.confirmAnswers = {true, false};
        awaitTask(f.page->uploadFlow(file->id));
        QCOMPARE(f.confirmTitles(), (QStringList{QStringLiteral("上传到云端"), QStringLiteral("文件完全相同")}));
        QCOMPARE(f.ui.confirms[1].message, QStringLiteral("云端文件和本地文件完全相同，确认上传？"));
        QCOMPARE(f.ui.confirms[1].confirmText, QStringLiteral("确认上传"));
        QVERIFY(f.service.requestsTo(QStringLiteral("/api/upload")).isEmpty());

        // The download of the same file needs nothing either.
        f.ui.confirms.clear();
        // The same info answer makes the download end at a notice, with no download request.
        awaitTask(f.page->downloadFlow(file->id));
        QCOMPARE(f.confirmTitles(), QStringList{QStringLiteral("无需下载")});
        QVERIFY(f.service.requestsTo(QStringLiteral("/api/download")).isEmpty());
    }

    // Three chosen files, one of which cannot be copied: two records, each with the
    // length the probe reported, copies named "<ms>_<name>" under sync/<folder>/.
    void importSkipsTheFileThatCannotBeCopied() {
        FileListFixture f;
        f.open();
        const QString a = f.source(QStringLiteral("a.mp3"));
        const QString c = f.source(QStringLiteral("c.wav"));
        // The probe reports lengths in milliseconds; 65400 is stored as a duration of 65.
        f.lengths = {{QStringLiteral("a.mp3"), 65400}, {QStringLiteral("c.wav"), 2000}};
        // The middle path was never written, so copying it fails and the import goes on with the
        // third file.
        f.ui.pickerAnswers = {{a, f.sources.path() + QStringLiteral("/gone.mp3"), c}};
        awaitTask(f.page->importAudioFlow({}));
        // The picker was asked for these four extensions only.
        QCOMPARE(f.ui.pickerFilters.value(0), (QStringList{"mp3", "m4a", "wav", "aac"}));
        QVERIFY(f.shown(QStringLiteral("成功导入 2 个音频文件")));
        QVERIFY(!f.page->importing());
        const auto files = f.audio->getAudioFiles(f.folder->id);
        QCOMPARE(files.size(), size_t(2));
        QCOMPARE(files[0]->fileName, QStringLiteral("a.mp3"));
        QCOMPARE(files[0]->duration, qint64(65));
        QCOMPARE(files[1]->fileName, QStringLiteral("c.wav"));
        // Copies go under sync/<folder name>/ with a "<ms>_" prefix before the original name. Only
        // the two copied files end up there.
        QCOMPARE(QFileInfo(files[0]->filePath).dir().path(), f.dataDir + QStringLiteral("/sync/听力"));
        QVERIFY(QFileInfo(files[0]->filePath).fileName().endsWith(QStringLiteral("_a.mp3")));
        QCOMPARE(QDir(f.dataDir + QStringLiteral("/sync/听力")).entryList(QDir::Files).size(), 2);
        QCOMPARE(f.page->files()->count(), 2);
        // Signed out: no offer to upload.
        QVERIFY(!f.confirmTitles().contains(QStringLiteral("立即上传")));
    }

    // Signed in, the new files can go to the cloud at once, one after the other.
    void importOffersTheUpload() {
        FileListFixture f;
        f.signIn();
        f.open();
        // Two files are picked, and one yes is queued for the upload offer.
        f.ui.pickerAnswers = {{f.source(QStringLiteral("one.mp3")), f.source(QStringLiteral("two.mp3"))}};
        f.ui.confirmAnswers = {true};
        awaitTask(f.page->importAudioFlow({}));
        QCOMPARE(f.confirmTitles(), QStringList{QStringLiteral("立即上传")});
        QCOMPARE(f.ui.confirms[0].message, QStringLiteral("是否将导入的 2 个音频文件上传到云端？"));
        QCOMPARE(f.ui.confirms[0].cancelText, QStringLiteral("稍后"));
        // Accepting the offer sends one upload request per imported file, and each record becomes
        // internal.
        QCOMPARE(f.service.requestsTo(QStringLiteral("/api/upload")).size(), 2);
        for (const auto &file : f.audio->getAudioFiles(f.folder->id)) QCOMPARE(file->storageType, StorageType::internal);
    }

    // The batch stops before its next file when cancelled: the file being fetched finishes
    // and counts, and the report says what was done.
    void batchDownloadCancelledDuringTheSecondFile() {
        FileListFixture f;
        f.signIn();
        for (int i = 1; i <= 3; ++i) {
            // Each file has a cloud key but its local copy is removed, so all three need a
            // download.
            auto file = f.addFile(QStringLiteral("f%1.mp3").arg(i), 10, "local", QStringLiteral("audio/user-1/f%1.mp3").arg(i));
            QFile::remove(file->filePath);
        }
        // Every download answer is delayed by 300 ms, so the cancel can land while the second file
        // is in flight.
        FakeResponse slow = FakeResponse::bytes("cloud bytes");
        slow.delayMs = 300;
        f.service.on("GET", "/api/download", slow);
        f.open();
        f.ui.confirmAnswers = {true};
        // batchDownloadFlow returns once the batch has started. The work goes on in batch, which
        // is why the checks below use QTRY.
        awaitTask(f.page->batchDownloadFlow());
        QCOMPARE(f.ui.confirms.value(0).message, QStringLiteral("是否批量下载 3 个音频文件？"));
        QVERIFY(f.batch.running());
        QVERIFY(f.page->batchRunning());
        QTRY_COMPARE(f.batch.done(), 2);
        QCOMPARE(f.page->batchCounter(), QStringLiteral("正在处理 2 / 3"));
        // cancelBatch clears the page's running flag at once. The batch Flow itself stops only
        // after its current file.
        f.page->cancelBatch();
        QVERIFY(!f.page->batchRunning());   // the list is back at once
        QTRY_VERIFY(!f.batch.running());
        QTRY_COMPARE(f.ui.confirms.size(), 2);
        QCOMPARE(f.ui.confirms[1].title, QStringLiteral("批量下载"));
        QCOMPARE(f.ui.confirms[1].message, QStringLiteral("批量下载完成：成功 2 个"));
        // Only two downloads were requested. The first two records become internal with a file on
        // disk, and the third stays pending.
        QCOMPARE(f.service.requestsTo(QStringLiteral("/api/download")).size(), 2);
        const auto files = f.audio->getAudioFiles(f.folder->id);
        QCOMPARE(files[0]->storageType, StorageType::internal);
        QCOMPARE(files[1]->storageType, StorageType::internal);
        QVERIFY(QFileInfo::exists(files[1]->filePath));
        QCOMPARE(files[2]->storageType, StorageType::pending);
    }

    // A batch download of a file whose local copy is the cloud's counts neither way; a file
    // the service does not know is a failure.
    void batchDownloadCounts() {
        FileListFixture f;
        f.signIn();
        const QByteArray content = "identical";
        // same has content matching the info answer. unknown gets a 404 from the info handler,
        // which keys on its objectKey.
        const auto same = f.addFile(QStringLiteral("same.mp3"), 10, content, QStringLiteral("k-same"));
        const auto unknown = f.addFile(QStringLiteral("unknown.mp3"), 10, "x", QStringLiteral("k-unknown"));
        f.service.on("GET", "/api/file/info", [content](const FakeRequest &r) {
            if (r.queryValue(QStringLiteral("objectKey")) == QLatin1String("k-unknown"))
                return FakeResponse::json(404, QJsonObject{{"error", "文件不存在"}});
            return FakeResponse::json(QJsonObject{
                {"fileSize", content.size()},
                {"md5", QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex())}});
        });
        f.open();
        f.ui.confirmAnswers = {true};
        awaitTask(f.page->batchDownloadFlow());
        QTRY_COMPARE(f.ui.confirms.size(), 2);
        // The identical file only shows a notice and counts as neither success nor failure. The
        // unknown file counts as one failure. No download request is sent for either file.
        QVERIFY(f.shown(QStringLiteral("\"same.mp3\" 本地文件已存在，无需下载")));
        QCOMPARE(f.ui.confirms[1].message, QStringLiteral("批量下载完成：成功 0 个，失败 1 个"));
        QVERIFY(f.service.requestsTo(QStringLiteral("/api/download")).isEmpty());
        Q_UNUSED(same);
        Q_UNUSED(unknown);
    }

    // A local copy removed outside the program makes the record pending at the next
    // opening, without touching its updatedAt; putting it back makes it internal again.
    void vanishedCopyIsPendingAndComesBack() {
        FileListFixture f;
        // The record is marked internal first, so the vanished-copy check has something to change.
        const auto file = f.addFile(QStringLiteral("a.mp3"), 10, "bytes", QStringLiteral("k"));
        file->storageType = StorageType::internal;
        file->save();
        const QDateTime updated = file->updatedAt;
        // Moving the file aside keeps its bytes, so it can be put back later.
        const QString aside = file->filePath + QStringLiteral(".aside");
        QVERIFY(QFile::rename(file->filePath, aside));
        QSignalSpy changed(f.audio.get(), &AudioProvider::changed);
        // Opening finds the missing copy. The record turns pending without a new updatedAt, and
        // the provider emits changed exactly once.
        f.open();
        QCOMPARE(file->storageType, StorageType::pending);
        QCOMPARE(file->updatedAt, updated);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.cell(file->id, Role::UploadTip).toString(), QStringLiteral("本设备中文件不存在"));

        // Opening it offers the download.
        f.ui.confirmAnswers = {false};
        // The single no answer declines the download offered for a file that cannot be played.
        awaitTask(f.page->openFileFlow(file->id));
        QCOMPARE(f.confirmTitles(), QStringList{QStringLiteral("无法播放")});

        // With the copy back, a fresh open turns the record internal again. The restart shows that
        // the change was saved to storage.
        QVERIFY(QFile::rename(aside, file->filePath));
        f.open();
        QCOMPARE(file->storageType, StorageType::internal);
        f.app.restart();
        QCOMPARE(f.app.storage->getAudioFile(file->id)->storageType, StorageType::internal);
    }

    void deletingAFileAndTheFolder() {
        FileListFixture f;
        const auto a = f.addFile(QStringLiteral("a.mp3"), 10);
        f.addFile(QStringLiteral("b.mp3"), 10);
        f.addFile(QStringLiteral("c.mp3"), 10);
        f.app.storage->addSentences({Sentence::create(QStringLiteral("s1"), a->id, 0, 900, QStringLiteral("Hi."), QString())});
        f.open();
        // The first answer confirms the delete. The nullopt entry is queued for the second
        // confirm, the "已删除" notice.
        f.ui.confirmAnswers = {true, std::nullopt};
        awaitTask(f.page->deleteFileFlow(a->id));
        QCOMPARE(f.ui.confirms[0].message, QStringLiteral("确定要删除 \"a.mp3\" 吗？\n删除后关联的句子数据也会被删除。"));
        QVERIFY(f.ui.confirms[0].destructive);
        QCOMPARE(f.ui.confirms[1].title, QStringLiteral("删除音频"));
        QCOMPARE(f.ui.confirms[1].message, QStringLiteral("已删除"));
        // Deleting the file also removes its sentence, and the list drops to two rows.
        QVERIFY(f.app.storage->getSentencesByAudio(a->id).empty());
        QCOMPARE(f.page->files()->count(), 2);

        QSignalSpy close(f.page.get(), &FileListPageController::closeRequested);
        f.ui.confirms.clear();
        // A no leaves the folder in place. The second call is answered yes: it deletes the folder
        // with its files and emits closeRequested once.
        f.ui.confirmAnswers = {false};
        awaitTask(f.page->deleteFolderFlow());
        QCOMPARE(f.ui.confirms[0].message, QStringLiteral("确定要删除「听力」吗？该目录下的 2 个音频文件将一并删除。"));
        QVERIFY(!f.folder->isDeleted);
        f.ui.confirmAnswers = {true};
        awaitTask(f.page->deleteFolderFlow());
        QVERIFY(f.folder->isDeleted);
        QVERIFY(f.audio->getAudioFiles(f.folder->id).empty());
        QCOMPARE(close.size(), 1);
    }

    void renameFolder() {
        FileListFixture f;
        f.open();
        QSignalSpy changed(f.page.get(), &FileListPageController::folderChanged);
        // An empty name is refused and the old name stays. Three spaces are accepted unchanged,
        // and folderChanged fires only for the accepted rename.
        QVERIFY(!f.page->renameFolder(QString()));
        QCOMPARE(f.page->folderName(), QStringLiteral("听力"));
        QVERIFY(f.page->renameFolder(QStringLiteral("   ")));   // kept as typed
        QCOMPARE(f.page->folderName(), QStringLiteral("   "));
        QCOMPARE(changed.size(), 1);
    }

    // Reordering changes the stored order; rows follow it.
    void reorder() {
        FileListFixture f;
        const auto a = f.addFile(QStringLiteral("a.mp3"), 1);
        const auto b = f.addFile(QStringLiteral("b.mp3"), 1);
        const auto c = f.addFile(QStringLiteral("c.mp3"), 1);
        f.open();
        // The target index counts positions before the move, so 3 with three rows means after the
        // last row: a, b, c becomes b, c, a.
        f.page->moveFile(0, 3);   // a to the end
        QStringList names;
        for (int i = 0; i < f.page->files()->count(); ++i) names << f.cell(i, Role::FileName).toString();
        QCOMPARE(names, (QStringList{"b.mp3", "c.mp3", "a.mp3"}));
        // After a restart, storage returns the files in the same order as the rows.
        f.app.restart();
        QStringList stored;
        for (const auto &file : f.app.storage->getAudioFilesByFolder(f.folder->id)) stored << file->fileName;
        QCOMPARE(stored, names);
        Q_UNUSED(b);
        Q_UNUSED(c);
    }

    // A screen closed while its upload runs: the record still gets its key, the screen
    // and its host are not touched, and the row is free again.
    void uploadOutlivesTheScreen() {
        FileListFixture f;
        f.signIn();
        const auto file = f.addFile(QStringLiteral("a.mp3"), 10);
        // The upload answer is delayed by 300 ms, so the page can be destroyed while the board
        // still marks the file busy.
        FakeResponse slow = FakeResponse::json(QJsonObject{{"objectKey", "audio/user-1/slow.mp3"}});
        slow.delayMs = 300;
        f.service.on("POST", "/api/upload", slow);
        f.open();
        f.ui.confirmAnswers = {true};
        // The task is kept in a variable, so the upload coroutine lives on after the page is
        // reset.
        auto task = f.page->uploadFlow(file->id);
        QTRY_VERIFY(f.board.isBusy(file->id));
        // The page is destroyed mid-upload. The upload still stores the key and frees the board,
        // but no "上传完成" is shown.
        f.page.reset();
        QTRY_VERIFY(!f.board.isBusy(file->id));
        QCOMPARE(file->objectKey, std::optional<QString>(QStringLiteral("audio/user-1/slow.mp3")));
        QVERIFY(!f.shown(QStringLiteral("上传完成")));
        // A new screen finds the row free.
        f.open();
        // The new page reads the busy state from the board, so the row is not busy.
        QVERIFY(!f.cell(file->id, Role::Busy).toBool());
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestFileListPage)
#include "tst_file_list_page.moc"
