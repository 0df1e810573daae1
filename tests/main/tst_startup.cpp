// Start-up: boxes, migrations, default group, damaged boxes and a second instance.
#include "main/migrations.h"
#include "services/storage/store_lifecycle_service.h"
#include "support/app_fixture.h"
#include "support/frames.h"
#include "support/temp_store.h"
#include "utils/app_date_utils.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <iostream>
#include <string>

using namespace quorvel;
using namespace quorvel::store;

namespace {
// Child-process mode: runs the full start-up on the given directory, prints "ready" once it is
// Ready (exit code 3 otherwise), then keeps the data claimed until its standard input reaches end
// of file, and returns 0.
int holdData(const char *dir) {
    BoxStore s;
    StorageService storage(s);
    if (Startup::run(s, storage, QString::fromLocal8Bit(dir)) != Startup::Outcome::Ready) return 3;
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {}
    return 0;
}
// Builds a UTC time from milliseconds since the epoch, so dates compare independently of the
// machine's time zone.
QDateTime utc(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }
} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test and clears the fixed clock, so no test inherits the previous test's
    // time.
    void cleanup() { AppDateUtils::clearNowOverride(); }

    // On an empty directory every box is opened and written to a file, both migration flags are
    // set, and the default group is created with the fixed clock as its creation time.
    void firstStartOnEmptyDirectory() {
        AppFixture app;
        AppDateUtils::setFixedNow(utc(1700000000000));
        QCOMPARE(app.start(), Startup::Outcome::Ready);
        for (const auto &b : StoreLifecycleService::boxes()) {
            QVERIFY2(app.store->isBoxOpen(QString::fromLatin1(b.name)), b.name);
            QVERIFY(QFileInfo::exists(app.path(QString::fromLatin1(b.name) + ".qbox")));
        }
        auto flags = app.store->box("app_migration");
        QVERIFY(Migrations::flagSet(*flags, "storageType"));
        QVERIFY(Migrations::flagSet(*flags, "groupIsDefault"));
        auto g = app.storage->getGroup("default");
        QVERIFY(g && g->isDefault && g->name == QStringLiteral("默认分组"));
        QCOMPARE(g->createdAt, utc(1700000000000));
        QVERIFY(!app.storage->getSettings()->isLoggedIn());
        // A second start changes nothing.
        const qint64 groupsSize = QFileInfo(app.path("groups.qbox")).size();
        QCOMPARE(app.restart(), Startup::Outcome::Ready);
        QCOMPARE(QFileInfo(app.path("groups.qbox")).size(), groupsSize);
    }

    // Trace of the word migration: "reviewed" has a live word history and keeps interval 1;
    // "deleted-history" has only a deleted one and drops to 0 with updatedAt set to the clock;
    // "no-history" has only a sentence history and drops to 0; "interval-two" keeps 2; the deleted
    // word "removed" keeps 1.
    void wordMigrationLooksAtLiveHistoryOnly() {
        AppFixture app;
        app.start();
        auto &s = *app.storage;
        for (const char *w : {"reviewed", "deleted-history", "no-history", "interval-two", "removed"}) {
            auto word = Word::create(w, "default");
            word->interval = QByteArray(w) == "interval-two" ? 2 : 1;
            word->isDeleted = QByteArray(w) == "removed";
            s.addWord(word);
        }
        auto live = ReviewHistory::create("wh_1_reviewed", "word", "reviewed", "good", utc(1), 0, 1, 2.5, 2.5, "default");
        auto dead = ReviewHistory::create("wh_1_deleted-history", "word", "deleted-history", "good", utc(1), 0, 1, 2.5, 2.5, "default");
        dead->isDeleted = true;
        auto other = ReviewHistory::create("sh_1_no-history", "sentence", "no-history", "good", utc(1), 0, 1, 2.5, 2.5, "default");
        s.addReviewHistory(live);
        s.addReviewHistory(dead);
        s.addReviewHistory(other);
        // The clock is fixed before the restart, so the updatedAt written by the migration can be
        // compared exactly.
        AppDateUtils::setFixedNow(utc(1800000000000));
        app.restart();
        QCOMPARE(app.storage->getWord("reviewed")->interval, qint64(1));
        QCOMPARE(app.storage->getWord("deleted-history")->interval, qint64(0));
        QCOMPARE(app.storage->getWord("deleted-history")->updatedAt, utc(1800000000000));
        QCOMPARE(app.storage->getWord("no-history")->interval, qint64(0));
        QCOMPARE(app.storage->getWord("interval-two")->interval, qint64(2));
        QCOMPARE(app.storage->getWord("removed")->interval, qint64(1));
    }

    // The store is opened directly, without Startup, so no migration flag exists yet. Records
    // marked external with no local path and a non-empty key become pending, whether deleted or
    // not; a local path or an empty key keeps them external.
    void storageTypeMigrationRunsOnce() {
        AppFixture app;
        // Data written by an older version: no migration flags yet.
        auto old = std::make_unique<BoxStore>();
        old->setStorageDirectory(app.dir.path());
        registerRecordCodecs(*old);
        auto files = old->openBox<AudioFile>("audio_files");
        const QDateTime c = utc(1000);
        files.put("cloud", AudioFile::create("cloud", "f", "", "a.mp3", 1, c, 0, false, StorageType::external, c, false, QStringLiteral("k")));
        files.put("deleted", AudioFile::create("deleted", "f", "", "b.mp3", 1, c, 1, false, StorageType::external, c, true, QStringLiteral("k")));
        files.put("local", AudioFile::create("local", "f", "/x.mp3", "c.mp3", 1, c, 2, false, StorageType::external, c, false, QStringLiteral("k")));
        files.put("never", AudioFile::create("never", "f", "", "d.mp3", 1, c, 3, false, StorageType::external, c, false, QStringLiteral("")));
        // A default group written by the old store lacks isDefault; the migration sets it but
        // keeps the old name and updatedAt.
        old->openBox<Group>("groups").put("default", Group::create("default", "旧名字", c, c));
        old.reset();
        app.start();
        auto &s = *app.storage;
        QCOMPARE(s.getAudioFile("cloud")->storageType, StorageType::pending);
        QCOMPARE(s.getAudioFile("deleted")->storageType, StorageType::pending);
        QCOMPARE(s.getAudioFile("local")->storageType, StorageType::external);
        QCOMPARE(s.getAudioFile("never")->storageType, StorageType::external);
        auto g = s.getGroup("default");
        QVERIFY(g->isDefault);
        QCOMPARE(g->updatedAt, c);
        QCOMPARE(g->name, QStringLiteral("旧名字"));
        // This record is added after the flag was set, so the restart must leave it external,
        // which proves the migration does not run again.
        s.addAudioFile(AudioFile::create("later", "f", "", "e.mp3", 1, c, 4, false, StorageType::external, c, false, QStringLiteral("k")));
        app.restart();
        QCOMPARE(app.storage->getAudioFile("later")->storageType, StorageType::external);
    }

    // The start neither recreates nor undeletes a deleted default group, and getAllGroups leaves
    // out deleted groups, so the list is empty.
    void deletedDefaultGroupStaysDeleted() {
        AppFixture app;
        app.start();
        auto g = app.storage->getGroup("default");
        g->isDeleted = true;
        g->save();
        app.restart();
        QVERIFY(app.storage->getGroup("default")->isDeleted);
        QVERIFY(app.storage->getAllGroups().empty());
    }

    // A settings box that cannot be read is replaced by an empty one, which means logged out,
    // while the folders box keeps its record.
    void unreadableSettingsBoxIsRecreated() {
        AppFixture app;
        app.start();
        auto settings = app.storage->getSettings();
        settings->token = "tok";
        app.storage->saveSettings(settings);
        app.storage->addFolder(Folder::create("f", "名字", utc(1), 0));
        // The service is destroyed first because it was built over the store.
        app.storage.reset();
        app.store.reset();
        // A settings record without its required field 3.
        BoxStore scratch;
        registerRecordCodecs(scratch);
        // Writes a single record frame with only field 4, encoded with the types registered on the
        // scratch store.
        writeFileBytes(app.path("settings.qbox"),
                       frames::recordFrame("app_settings", AppSettings::kTypeId, {{4, Value(true)}}, scratch.types()));
        QCOMPARE(app.start(), Startup::Outcome::Ready);
        QVERIFY(!app.storage->getSettings()->isLoggedIn());
        QCOMPARE(app.store->box("settings")->length(), 0);
        QVERIFY(app.storage->getFolder("f"));  // the other boxes are untouched
    }

    // This test binary is started again in --hold-data mode to hold the directory; a start in this
    // process must then report AlreadyRunning, open no box, change no byte and leave the child's
    // lock files in place.
    void secondInstanceTouchesNothing() {
        QTemporaryDir dir;
        QProcess first;
        first.start(QCoreApplication::applicationFilePath(), {"--hold-data", dir.path()});
        // Waits for the "ready" line, so the snapshot is taken only after the child has finished
        // its start-up.
        QVERIFY(first.waitForReadyRead(10000));
        QCOMPARE(first.readLine().trimmed(), QByteArray("ready"));
        QMap<QString, QByteArray> before;
        for (const auto &b : StoreLifecycleService::boxes())
            before.insert(b.name, readFileBytes(dir.path() + "/" + b.name + ".qbox"));

        BoxStore s;
        StorageService storage(s);
        QCOMPARE(Startup::run(s, storage, dir.path()), Startup::Outcome::AlreadyRunning);
        QVERIFY(s.openBoxNames().isEmpty());
        for (const auto &b : StoreLifecycleService::boxes()) {
            QCOMPARE(readFileBytes(dir.path() + "/" + b.name + ".qbox"), before.value(b.name));
            QVERIFY(QFileInfo::exists(dir.path() + "/" + b.name + ".lock"));
        }
        // Closing the child's input ends its read loop, so it returns 0.
        first.closeWriteChannel();
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitCode(), 0);
    }

    // The window-first start: claim on the caller's thread, the rest on a worker.
    void loaderOpensTheRestOnAWorker() {
        // Seeds a directory by running a full start in a fixture, adding a folder, destroying the
        // service and then the store, and copying every file across.
        QTemporaryDir dir;
        {
            AppFixture seed;
            QCOMPARE(seed.start(), Startup::Outcome::Ready);
            seed.storage->addFolder(Folder::create("f", "名字", utc(1), 0));
            QVERIFY(QDir().mkpath(dir.path()));
            seed.storage.reset();
            seed.store.reset();
            for (const QString &f : QDir(seed.dir.path()).entryList(QDir::Files))
                QVERIFY(QFile::copy(seed.path(f), dir.path() + "/" + f));
        }
        BoxStore s;
        StorageService storage(s);
        // Claiming opens only the folders box; the loader opens the other nine on a worker, runs
        // the start-up steps there, and reports loaded, after which the folder and the default
        // group can be read.
        QCOMPARE(Startup::claim(s, dir.path()), Startup::Outcome::Ready);
        QCOMPARE(s.openBoxNames(), QStringList{"folders"});
        StoreLoader loader(s, storage);
        QSignalSpy loaded(&loader, &StoreLoader::loaded);
        QSignalSpy failed(&loader, &StoreLoader::failed);
        loader.start();
        QVERIFY(loaded.wait(10000));
        QVERIFY(failed.isEmpty());
        QVERIFY(loader.isLoaded());
        QCOMPARE(s.openBoxNames().size(), 10);
        QVERIFY(storage.getFolder("f"));
        QVERIFY(storage.getGroup("default"));
        s.closeAll();
    }

    void loaderReportsABoxThatCannotBeOpened() {
        QTemporaryDir dir;
        // A directory where a box file belongs can neither be read nor replaced.
        QVERIFY(QDir(dir.path()).mkpath("sentences.qbox/x"));
        BoxStore s;
        StorageService storage(s);
        QCOMPARE(Startup::claim(s, dir.path()), Startup::Outcome::Ready);
        StoreLoader loader(s, storage);
        QSignalSpy loaded(&loader, &StoreLoader::loaded);
        QSignalSpy failed(&loader, &StoreLoader::failed);
        loader.start();
        QVERIFY(failed.wait(10000));
        QVERIFY(loaded.isEmpty());
        // The failure text starts with a fixed sentence and a line break.
        QVERIFY(loader.failure().startsWith(QStringLiteral("Quorvel 无法启动：数据目录无法读写。\n")));
        s.closeAll();
    }

    void cancelledLoaderStopsBetweenBoxes() {
        QTemporaryDir dir;
        BoxStore s;
        StorageService storage(s);
        QCOMPARE(Startup::claim(s, dir.path()), Startup::Outcome::Ready);
        StoreLoader loader(s, storage);
        QSignalSpy loaded(&loader, &StoreLoader::loaded);
        QSignalSpy failed(&loader, &StoreLoader::failed);
        // The loader is cancelled before it starts, so it opens no further box and sends neither
        // signal.
        loader.cancel();
        loader.start();
        // wait() blocks until the worker ends, and processEvents then delivers anything it queued,
        // so empty spies mean nothing was sent.
        loader.wait();
        QCoreApplication::processEvents();
        QVERIFY(loaded.isEmpty() && failed.isEmpty());
        QCOMPARE(s.openBoxNames(), QStringList{"folders"});
        s.closeAll();
        // After closeAll no lock file remains, so the claim's lock is released with the store.
        QCOMPARE(QDir(dir.path()).entryList({"*.lock"}, QDir::Files).size(), 0);
    }

    // Two inactive states and a resume leave all ten boxes open; detached closes them all and
    // removes their lock files; flushAll on a store with nothing open does not fail.
    void lifecycleFlushesAndCloses() {
        AppFixture app;
        app.start();
        StoreLifecycleObserver observer(*app.store);
        observer.didChangeAppLifecycleState(AppLifecycleState::inactive);
        observer.didChangeAppLifecycleState(AppLifecycleState::inactive);
        observer.didChangeAppLifecycleState(AppLifecycleState::resumed);
        QCOMPARE(app.store->openBoxNames().size(), 10);
        observer.didChangeAppLifecycleState(AppLifecycleState::detached);
        QVERIFY(app.store->openBoxNames().isEmpty());
        for (const auto &b : StoreLifecycleService::boxes())
            QVERIFY(!QFileInfo::exists(app.path(QString::fromLatin1(b.name) + ".lock")));
        StoreLifecycleService::flushAll(*app.store);  // nothing open: nothing to do, no failure
    }
};

// A custom main, because the binary doubles as the helper process: --hold-data is checked before
// any QCoreApplication exists, so the child never runs the tests.
int main(int argc, char *argv[]) {
    if (argc >= 3 && std::strcmp(argv[1], "--hold-data") == 0) return holdData(argv[2]);
    QCoreApplication app(argc, argv);
    TestStartup tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_startup.moc"
