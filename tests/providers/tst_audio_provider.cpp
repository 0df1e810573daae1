// Playback positions per folder and the audio file list operations, on the shared player
// over a fake back end: its clock moves only when the test advances it, so what is saved
// where does not depend on how fast the machine plays.
#include "providers/audio_provider.h"
#include "services/playback/audio_service.h"
#include "support/app_fixture.h"
#include "support/await_task.h"
#include "support/fake_player.h"
#include "utils/app_date_utils.h"

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

// A folder of tones, stored as audio files A, B, C.
struct TonesFolder {
    // Folder id, given as the folderId of each added file and used as the key of that folder's
    // playback state.
    QString id;
    // Stored records in the order of lengthsMs, so files[i] matches paths[i] and names[i].
    AudioProvider::Files files;
    QStringList paths, names;
};

// Registers one fake tone per entry of lengthsMs and adds it to the store under folder id. Names
// run id-A, id-B and so on, so id "x" with three lengths gives x-A.wav, x-B.wav and x-C.wav. The
// stored duration is in whole seconds by integer division, so 400 ms is stored as 0.
TonesFolder makeFolder(AppFixture &app, FakePlayers &fakes, AudioProvider &audio, const QString &id,
                       const QList<int> &lengthsMs) {
    TonesFolder f{id, {}, {}, {}};
    for (int i = 0; i < lengthsMs.size(); ++i) {
        const QString name = QStringLiteral("%1-%2.wav").arg(id).arg(QChar('A' + i));
        // The path the fake back end returns goes both into the record and into the playlist, so
        // the player and the store name the same file.
        const QString path = fakes.add(app.path(name), lengthsMs[i]);
        f.files.push_back(audio.addAudioFile(lengthsMs[i] / 1000, name, path, id));
        f.paths << path;
        f.names << name;
    }
    return f;
}

// Sets the folder as the player's playlist starting at index, and blocks until the source is set,
// so tracking begins on a loaded file.
void load(AudioService &player, const TonesFolder &f, int index) {
    awaitTask(player.setPlaylistSource(f.paths, f.names, std::nullopt, std::nullopt, index));
}

} // namespace

class TestAudioProvider : public QObject {
    Q_OBJECT

    std::shared_ptr<PlaybackState> stored(AppFixture &app, const QString &folderId) {
        // Reads straight from storage rather than through the provider's cache, so each check sees
        // what was actually saved.
        return app.storage->getPlaybackState(folderId);
    }

private slots:
    void movingToTheNextFileSavesAtOnce() {
        AppFixture app;
        app.start();
        FakePlayers fakes;
        AudioService player(fakes.factory());
        AudioProvider audio(*app.storage, player);
        audio.setSaveInterval(1h);   // only the immediate saves can happen here
        const TonesFolder x = makeFolder(app, fakes, audio, "x", {400, 400, 400});
        load(player, x, 1);
        // Starting tracking saves at once, before any timer tick, which the check right after
        // relies on.
        audio.startPlaybackTracking(x.id, x.files, 1);
        QCOMPARE(stored(app, x.id)->audioFileId, x.files[1]->id);

        // Changing file saves immediately despite the hour-long interval; QTRY polls because the
        // save may land after seekToNext returns.
        player.seekToNext();
        QTRY_COMPARE(stored(app, x.id)->audioFileId, x.files[2]->id);
        QCOMPARE(stored(app, x.id)->fileName, x.names[2]);
        // QCOMPARE on two shared_ptr compares the pointers, so this passes only if the cache and
        // the store hand out the same object.
        QCOMPARE(audio.getPlaybackStateCached(x.id), stored(app, x.id));
        // Moving within the playlist keeps tracking going.
        QVERIFY(audio.isTracking());
    }

    void theEndOfThePlaylistSavesOnceMoreAndStopsTracking() {
        AppFixture app;
        app.start();
        FakePlayers fakes;
        AudioService player(fakes.factory());
        AudioProvider audio(*app.storage, player);
        // With 40 ms ticks, the 100 ms wait below spans at least two saves.
        audio.setSaveInterval(40ms);
        const TonesFolder x = makeFolder(app, fakes, audio, "x", {400, 400, 600});
        load(player, x, 2);
        // At 4x each 100 ms of fake clock plays 400 ms of audio. The first advance reaches 400,
        // and the second would reach 800, so it runs past the 600 ms end of the last file.
        player.setSpeed(4.0);
        // Attached before tracking starts, so every save's change notice is counted.
        QSignalSpy changed(&audio, &AudioProvider::changed);
        audio.startPlaybackTracking(x.id, x.files, 2);
        player.resume();
        fakes.last->advance(100);   // 400 ms of the 600 at 4x
        QVERIFY(audio.isTracking());
        QTest::qWait(100);          // the save timer ticks while the player stands
        // The timer kept saving while the fake clock stood still, and the position it wrote is
        // 400.
        QCOMPARE(stored(app, x.id)->positionMs, qint64(400));
        fakes.last->advance(100);
        // Reaching the end of the last file stops tracking without any call from the test.
        QVERIFY(!audio.isTracking());
        QCOMPARE(player.playerState().processingState, ProcessingState::completed);
        const auto last = stored(app, x.id);
        QCOMPARE(last->audioFileId, x.files[2]->id);
        QCOMPARE(last->positionMs, qint64(600));   // where it ended, not the last tick
        QCOMPARE(last->durationMs, qint64(600));

        // No further ticks.
        const qsizetype saves = changed.count();
        // Several intervals pass; a timer still running would raise the count and move updatedAt.
        QTest::qWait(200);
        QCOMPARE(changed.count(), saves);
        QCOMPARE(stored(app, x.id)->updatedAt, last->updatedAt);
    }

    void aStateSavedBeforeTheDurationIsKnownHasDurationZero() {
        AppFixture app;
        app.start();
        FakePlayers fakes;
        AudioService player(fakes.factory());
        AudioProvider audio(*app.storage, player);
        audio.setSaveInterval(1h);
        const TonesFolder x = makeFolder(app, fakes, audio, "x", {400, 800});
        // Tracking starts while the back end is still opening the file.
        auto loading = player.setPlaylistSource(x.paths, x.names, std::nullopt, std::nullopt, 1);
        // The load task is not awaited yet, so the player has no duration when the first save
        // happens.
        audio.startPlaybackTracking(x.id, x.files, 1);
        // Position and duration are both zero, but the file id is already the chosen one.
        QCOMPARE(stored(app, x.id)->durationMs, qint64(0));
        QCOMPARE(stored(app, x.id)->positionMs, qint64(0));
        QCOMPARE(stored(app, x.id)->audioFileId, x.files[1]->id);

        awaitTask(std::move(loading));
        player.seek(300);
        QTRY_VERIFY(player.position() >= 300);
        // An on-demand save ignores the hour-long interval and now picks up the 800 ms duration
        // from the loaded player.
        audio.savePlaybackPosition();
        QCOMPARE(stored(app, x.id)->durationMs, qint64(800));
        QVERIFY(stored(app, x.id)->positionMs >= 300);
    }

    void twoFoldersKeepTheirOwnStates() {
        AppFixture app;
        app.start();
        FakePlayers fakes;
        AudioService player(fakes.factory());
        AudioProvider audio(*app.storage, player);
        audio.setSaveInterval(30ms);
        const TonesFolder x = makeFolder(app, fakes, audio, "x", {400, 600});
        const TonesFolder y = makeFolder(app, fakes, audio, "y", {800, 400});

        load(player, x, 1);
        audio.startPlaybackTracking(x.id, x.files, 1);
        // Only a timer tick writes this seek, and QTRY waits for one.
        player.seek(250);
        QTRY_VERIFY(stored(app, x.id)->positionMs >= 250);
        const auto xState = stored(app, x.id);

        // The player screen loads the other folder first, then tracks it.
        load(player, y, 0);
        // Tracking y must end x's tracking; otherwise x's ticks would keep moving its updatedAt,
        // which the checks below forbid.
        audio.startPlaybackTracking(y.id, y.files, 0);
        player.seek(100);
        QTRY_VERIFY(stored(app, y.id)->positionMs >= 100);
        QTest::qWait(100);   // a few ticks of the new tracking

        QCOMPARE(stored(app, x.id)->audioFileId, x.files[1]->id);
        // An unchanged updatedAt shows x got no save after y took over.
        QCOMPARE(stored(app, x.id)->updatedAt, xState->updatedAt);
        QCOMPARE(stored(app, y.id)->audioFileId, y.files[0]->id);
        QCOMPARE(audio.getPlaybackStateCached(x.id)->audioFileId, x.files[1]->id);
        // The most recent state is y's, the last one saved.
        QCOMPARE(audio.getMostRecentPlaybackStateCached()->folderId, y.id);
        // Read back after a restart, without the cache.
        app.restart();
        // After the restart, storage alone names y as most recent, agreeing with the cached
        // answer.
        QCOMPARE(app.storage->getMostRecentPlaybackState()->folderId, y.id);
        QCOMPARE(app.storage->getPlaybackState(x.id)->positionMs, xState->positionMs);
    }

    void anotherSourceOnTheSharedPlayerEndsTracking() {
        AppFixture app;
        app.start();
        FakePlayers fakes;
        AudioService player(fakes.factory());
        AudioProvider audio(*app.storage, player);
        audio.setSaveInterval(30ms);
        const TonesFolder x = makeFolder(app, fakes, audio, "x", {400, 600});
        load(player, x, 1);
        audio.startPlaybackTracking(x.id, x.files, 1);
        player.seek(300);
        QTRY_VERIFY(stored(app, x.id)->positionMs >= 300);
        const auto before = stored(app, x.id);

        // The review screen plays a clip of another file on the same player.
        const QString other = fakes.add(app.path("other.wav"), 800);
        // A single-file source replaces the folder's playlist on the shared player.
        awaitTask(player.setAudioSource(other, "other.wav"));
        awaitTask(player.setClip(100, 300));
        // Tracking ends once the player no longer plays the tracked playlist. QTRY is used because
        // this may happen after the calls return.
        QTRY_VERIFY(!audio.isTracking());
        QTest::qWait(100);
        // The clip's positions (100 to 300 ms) are never written over x's last saved state.
        QCOMPARE(stored(app, x.id)->updatedAt, before->updatedAt);
        QCOMPARE(stored(app, x.id)->positionMs, before->positionMs);
        QCOMPARE(stored(app, x.id)->audioFileId, x.files[1]->id);
    }

    void cacheFallsBackToTheStore() {
        AppFixture app;
        app.start();
        FakePlayers fakes;
        AudioService player(fakes.factory());
        AudioProvider audio(*app.storage, player);
        // With nothing stored, both getters return null rather than an empty state.
        QCOMPARE(audio.getPlaybackStateCached("x"), nullptr);
        QCOMPARE(audio.getMostRecentPlaybackStateCached(), nullptr);
        // Written straight to storage, bypassing the provider. The cached getters still find it,
        // so a cache miss reads the store.
        app.storage->savePlaybackStateDirect(PlaybackState::create("x", "file-1", "one.mp3", 1500, 9000));
        QCOMPARE(audio.getPlaybackStateCached("x")->positionMs, qint64(1500));
        QCOMPARE(audio.getMostRecentPlaybackStateCached()->audioFileId, QStringLiteral("file-1"));

        QSignalSpy changed(&audio, &AudioProvider::changed);
        // Updating the cache sends one change notice and makes y the most recent state.
        audio.updatePlaybackStateCache("y", PlaybackState::create("y", "file-2", "two.mp3", 10, 20));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(audio.getMostRecentPlaybackStateCached()->folderId, QStringLiteral("y"));
        // Not saved by this call: the cache alone knows it.
        QCOMPARE(app.storage->getPlaybackState("y"), nullptr);
    }

    void addingFilesNumbersThemInTheFolder() {
        AppFixture app;
        app.start();
        // A fixed clock lets createdAt and updatedAt be compared exactly; it is cleared right
        // after the three adds.
        const QDateTime now(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC);
        AppDateUtils::setFixedNow(now);
        FakePlayers fakes;
        AudioService player(fakes.factory());
        AudioProvider audio(*app.storage, player);
        QSignalSpy changed(&audio, &AudioProvider::changed);
        auto first = audio.addAudioFile(61, "talk.mp3", "/music/talk.mp3", "f1");
        auto second = audio.addAudioFile(5, "song.mp3", "/music/song.mp3", "f1");
        auto elsewhere = audio.addAudioFile(5, "x.mp3", "/music/x.mp3", "f2");
        AppDateUtils::clearNowOverride();
        QCOMPARE(changed.count(), 3);
        // sortOrder counts the files already in the same folder: f1 gets 0 then 1, and f2 starts
        // again at 0.
        QCOMPARE(first->sortOrder, qint64(0));
        QCOMPARE(second->sortOrder, qint64(1));
        QCOMPARE(elsewhere->sortOrder, qint64(0));
        // Ids are random (version 4) UUIDs.
        QCOMPARE(QUuid::fromString(first->id).version(), QUuid::Random);
        QCOMPARE(first->duration, qint64(61));
        QCOMPARE(first->filePath, QStringLiteral("/music/talk.mp3"));
        QCOMPARE(first->createdAt, now);
        QCOMPARE(first->updatedAt, now);
        // Files added through the provider are external, unprocessed and carry no object key.
        QCOMPARE(first->storageType, StorageType::external);
        QVERIFY(!first->isProcessed && !first->isDeleted && !first->objectKey);
        QCOMPARE(app.storage->getAudioFile(first->id)->fileName, QStringLiteral("talk.mp3"));

        // Deleting only marks the record: storage still returns it, while the provider's list
        // leaves it out.
        audio.deleteAudioFile(first->id);
        QCOMPARE(changed.count(), 4);
        QVERIFY(app.storage->getAudioFile(first->id)->isDeleted);
        QCOMPARE(audio.getAudioFiles("f1").size(), size_t(1));
        QCOMPARE(audio.getAudioFiles("f1").front()->id, second->id);
    }

    void reorder_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("expected");
        // "to" counts positions in the list before the move. For 0 to 2, removing A from ABC
        // leaves BC; a target after the source drops by one to 1, giving BAC. In the same way 0 to
        // 3 gives BCA, and 2 to 0 inserts at the front, giving CAB.
        QTest::newRow("0 to 2") << 0 << 2 << "BAC";
        QTest::newRow("2 to 0") << 2 << 0 << "CAB";
        QTest::newRow("0 to 3 (after the last)") << 0 << 3 << "BCA";
        // Even a move onto itself sends one notice and rewrites updatedAt on every file, as the
        // checks below require for every row.
        QTest::newRow("1 to 1") << 1 << 1 << "ABC";
    }
    void reorder() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, expected);
        AppFixture app;
        app.start();
        FakePlayers fakes;
        AudioService player(fakes.factory());
        AudioProvider audio(*app.storage, player);
        // The three files get sortOrder 0, 1 and 2 before the clock is fixed.
        for (const QString name : {"A", "B", "C"}) audio.addAudioFile(1, name, "/m/" + name, "f");
        const QDateTime later(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);
        // The clock is fixed only for the reorder, so updatedAt equal to later on each file shows
        // that the reorder rewrote every one.
        AppDateUtils::setFixedNow(later);
        QSignalSpy changed(&audio, &AudioProvider::changed);
        audio.reorderAudioFiles("f", from, to);
        AppDateUtils::clearNowOverride();
        QCOMPARE(changed.count(), 1);

        app.restart();   // what reached the disk
        QString order;
        qint64 position = 0;
        // Both the order read back and the stored numbers are checked: sortOrder must run 0, 1, 2
        // with no gaps.
        for (const auto &f : app.storage->getAudioFilesByFolder("f")) {
            order += f->fileName;
            QCOMPARE(f->sortOrder, position++);
            QCOMPARE(f->updatedAt, later);
        }
        QCOMPARE(order, expected);
    }
};

QTEST_GUILESS_MAIN(TestAudioProvider)
#include "tst_audio_provider.moc"
