// "Open with": the audio among the files handed in from outside are offered for import
// into a folder the user picks; the choice hands them to that folder's file list, which is
// pushed on the library tab.
#include "main/navigation_controller.h"
#include "pages/open_files_controller.h"
#include "providers/folder_provider.h"
#include "support/app_fixture.h"
#include "support/fake_ui_host.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace quorvel;

namespace {

struct OpenFixture {
    AppFixture app;
    FakeUiHost ui;
    NavigationController navigation;
    std::unique_ptr<FolderProvider> folders;
    OpenFilesController page;
    QList<QPair<QString, QStringList>> handed;

    OpenFixture() {
        app.start();
        folders = std::make_unique<FolderProvider>(*app.storage);
        navigation.setUniformRootPages(QUrl(QStringLiteral("qrc:/Quorvel/qml/views/PlaceholderPage.qml")));
        navigation.switchToTab(2);
        ScreenContext c;
        c.storage = app.storage.get();
        c.ui = &ui;
        c.navigation = &navigation;
        c.folders = folders.get();
        page.setContext(c);
        page.setHandOff([this](const QString &folderId, const QStringList &paths) { handed.append({folderId, paths}); });
    }
    // A file that exists (its content does not matter here).
    QString file(const QString &name) {
        const QString path = app.path(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return path;
    }
    QString topFolderId() const {
        return navigation.currentStack().last().toMap().value("properties").toMap().value("folderId").toString();
    }
};

QStringList entryTexts(const OpenFilesController &page) {
    QStringList texts;
    for (const QVariant &e : page.entries()) texts << e.toMap().value("text").toString();
    return texts;
}

} // namespace

class TestOpenFiles : public QObject {
    Q_OBJECT
private slots:
    // Only audio files that exist are kept; subtitles, other files and missing files are not.
    void keepsTheAudioFilesThatExist() {
        OpenFixture f;
        const auto folder = f.folders->createFolder(QStringLiteral("听力"));
        const QString mp3 = f.file(QStringLiteral("a.mp3"));
        const QString wav = f.file(QStringLiteral("B.WAV"));
        const QString srt = f.file(QStringLiteral("a.srt"));
        const QString txt = f.file(QStringLiteral("notes.txt"));
        QSignalSpy asked(&f.page, &OpenFilesController::chooserRequested);
        f.page.open({mp3, srt, f.app.path(QStringLiteral("gone.m4a")), wav, txt, mp3});
        QCOMPARE(asked.count(), 1);
        QCOMPARE(f.page.files(), (QStringList{mp3, wav}));
        QCOMPARE(f.page.prompt(), QStringLiteral("将 2 个音频文件导入到："));
        QCOMPARE(entryTexts(f.page), (QStringList{folder->name, QStringLiteral("创建新目录")}));
        QVERIFY(f.ui.confirms.isEmpty());
    }

    void nothingToImportIsSaid() {
        OpenFixture f;
        QSignalSpy asked(&f.page, &OpenFilesController::chooserRequested);
        f.page.open({f.file(QStringLiteral("a.srt")), f.app.path(QStringLiteral("gone.mp3"))});
        QCOMPARE(asked.count(), 0);
        QCOMPARE(f.ui.confirms.size(), 1);
        QCOMPARE(f.ui.confirms[0].title, QStringLiteral("无法导入"));
        QVERIFY(f.page.files().isEmpty());
    }

    // A chosen folder gets the files once, and its file list is opened on the library tab.
    void choosingAFolderHandsTheFilesToItsList() {
        OpenFixture f;
        f.folders->createFolder(QStringLiteral("一"));
        const auto second = f.folders->createFolder(QStringLiteral("二"));
        const QString mp3 = f.file(QStringLiteral("a.mp3"));
        f.page.open({mp3});
        const int index = entryTexts(f.page).indexOf(QStringLiteral("二"));
        f.page.choose(index);
        QCOMPARE(f.handed.size(), 1);
        QCOMPARE(f.handed[0].first, second->id);
        QCOMPARE(f.handed[0].second, QStringList{mp3});
        QCOMPARE(f.navigation.currentIndex(), 0);
        QCOMPARE(f.navigation.depth(), 2);
        QCOMPARE(f.topFolderId(), second->id);
        QVERIFY(f.page.files().isEmpty());
        // The sheet closing after the choice changes nothing; a second choice imports nothing.
        f.page.sheetClosed();
        f.page.choose(index);
        QCOMPARE(f.handed.size(), 1);
        QCOMPARE(f.navigation.depth(), 2);
    }

    void aNewFolderIsNamedFirst() {
        OpenFixture f;
        const QString m4a = f.file(QStringLiteral("a.m4a"));
        f.page.open({m4a});
        QCOMPARE(entryTexts(f.page), QStringList{QStringLiteral("创建新目录")});
        QSignalSpy naming(&f.page, &OpenFilesController::folderNameRequested);
        f.page.choose(0);
        QCOMPARE(naming.count(), 1);
        f.page.sheetClosed();   // the sheet goes away while the name is asked: the files stay
        f.page.createFolderAndImport(QString());   // an empty name is refused
        QVERIFY(f.folders->folders().empty());
        f.page.createFolderAndImport(QStringLiteral("新目录"));
        QCOMPARE(f.folders->folders().size(), size_t(1));
        const auto folder = f.folders->folders().front();
        QCOMPARE(folder->name, QStringLiteral("新目录"));
        QCOMPARE(f.handed.size(), 1);
        QCOMPARE(f.handed[0].first, folder->id);
        QCOMPARE(f.handed[0].second, QStringList{m4a});
        QCOMPARE(f.topFolderId(), folder->id);
    }

    // Dismissed (the sheet without a choice, or the name dialog): the files are dropped, so
    // a later "open with" offers only its own files.
    void dismissingDropsTheFiles_data() {
        QTest::addColumn<bool>("naming");
        QTest::newRow("sheet dismissed") << false;
        QTest::newRow("name dialog dismissed") << true;
    }
    void dismissingDropsTheFiles() {
        QFETCH(bool, naming);
        OpenFixture f;
        f.folders->createFolder(QStringLiteral("听力"));
        f.page.open({f.file(QStringLiteral("old.mp3"))});
        if (naming) {
            f.page.choose(1);
            f.page.sheetClosed();
            f.page.cancel();
        } else {
            f.page.sheetClosed();
        }
        QVERIFY(f.page.files().isEmpty());
        const QString fresh = f.file(QStringLiteral("new.mp3"));
        f.page.open({fresh});
        QCOMPARE(f.page.files(), QStringList{fresh});
        f.page.createFolderAndImport(QStringLiteral("x"));   // not asked for: nothing happens
        QCOMPARE(f.folders->folders().size(), size_t(1));
        QVERIFY(f.handed.isEmpty());
    }
};

QTEST_MAIN(TestOpenFiles)
#include "tst_open_files.moc"
