// The shared player over libmpv with its null audio output, on tones written here.
#include "services/playback/audio_service.h"
#include "services/playback/mpv_player.h"
#include "services/playback/short_lived_players.h"
#include "support/await_task.h"
#include "support/test_audio.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {
// Distinct lengths, so a duration tells which file is loaded.
constexpr qint64 kA = 400, kB = 600, kC = 800;

bool near(qint64 value, qint64 expected, qint64 tolerance = 20) { return std::abs(value - expected) <= tolerance; }
} // namespace

class TestAudioService : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_a, m_b, m_c;

    void loadPlaylist(AudioService &audio, int index) {
        awaitTask(audio.setPlaylistSource({m_a, m_b, m_c}, {"a.wav", "b.wav", "c.wav"}, std::nullopt, std::nullopt,
                                          index));
    }

private slots:
    void initTestCase() {
        MpvPlayer::setAudioOutput("null");
        m_a = writeToneWav(m_dir.filePath("a.wav"), int(kA), 440);
        m_b = writeToneWav(m_dir.filePath("b.wav"), int(kB), 660);
        m_c = writeToneWav(m_dir.filePath("c.wav"), int(kC), 880);
        QVERIFY(!m_a.isEmpty() && !m_b.isEmpty() && !m_c.isEmpty());
    }

    void playlistStartsAtTheInitialIndexAndMovesBetweenItems() {
        AudioService audio;
        QCOMPARE(audio.playerState(), (PlayerState{false, ProcessingState::idle}));
        loadPlaylist(audio, 1);
        QCOMPARE(audio.currentIndex(), std::optional<int>(1));
        QVERIFY2(near(audio.duration().value_or(-1), kB), "the second file is loaded");
        QCOMPARE(audio.position(), qint64(0));
        QCOMPARE(audio.playerState(), (PlayerState{false, ProcessingState::ready}));

        audio.seekInItem(300, 2);
        QTRY_COMPARE(audio.currentIndex(), std::optional<int>(2));
        QTRY_VERIFY(near(audio.duration().value_or(-1), kC));
        QTRY_VERIFY(audio.position() >= 300);
        QVERIFY(!audio.isPlaying());

        audio.seekToPrevious();
        QTRY_COMPARE(audio.currentIndex(), std::optional<int>(1));
        // Off the ends without loop "all": nothing happens.
        audio.seekInItem(0, 0);
        QTRY_COMPARE(audio.currentIndex(), std::optional<int>(0));
        audio.seekToPrevious();
        QTest::qWait(50);
        QCOMPARE(audio.currentIndex(), std::optional<int>(0));
    }

    void loopModes_data() {
        QTest::addColumn<PlaybackLoopMode>("mode");
        QTest::newRow("off: completes on the last item") << PlaybackLoopMode::off;
        QTest::newRow("one: restarts the item") << PlaybackLoopMode::one;
        QTest::newRow("all: wraps to the first item") << PlaybackLoopMode::all;
    }
    void loopModes() {
        QFETCH(PlaybackLoopMode, mode);
        AudioService audio;
        awaitTask(audio.setPlaylistSource({m_a, m_b}, {"a.wav", "b.wav"}, std::nullopt, std::nullopt, 1));
        audio.setLoopMode(mode);
        audio.setSpeed(4.0);
        QObject context;
        bool completed = false, restarted = false;
        qint64 highest = 0;
        std::vector<int> indices;
        audio.listenPlayerState(&context, [&](PlayerState s) {
            completed = completed || s.processingState == ProcessingState::completed;
        });
        audio.listenCurrentIndex(&context, [&](std::optional<int> i) { indices.push_back(i.value_or(-1)); });
        audio.listenPosition(&context, [&](qint64 ms) {
            if (highest > kB / 2 && ms < kB / 4 && audio.currentIndex() == 1) restarted = true;
            highest = std::max(highest, ms);
        });
        audio.resume();

        switch (mode) {
        case PlaybackLoopMode::off:
            QTRY_VERIFY(completed);
            QCOMPARE(audio.currentIndex(), std::optional<int>(1));
            QVERIFY(!audio.isPlaying());
            QVERIFY(near(audio.position(), kB, 60));
            // The source stays loaded: the player screen goes back to the first item.
            audio.seekInItem(0, 0);
            QTRY_COMPARE(audio.playerState(), (PlayerState{false, ProcessingState::ready}));
            QCOMPARE(audio.currentIndex(), std::optional<int>(0));
            break;
        case PlaybackLoopMode::one:
            QTRY_VERIFY(restarted);
            QCOMPARE(indices, std::vector<int>{1});
            QVERIFY(!completed);
            break;
        case PlaybackLoopMode::all:
            QTRY_COMPARE(audio.currentIndex(), std::optional<int>(0));
            QVERIFY(!completed);
            QVERIFY(audio.isPlaying());
            break;
        }
        audio.pause();
    }

    void clipPlaysItsRangeAndCompletes() {
        AudioService audio;
        QVERIFY(near(awaitTask(audio.setAudioSource(m_c, "c.wav")).value_or(-1), kC));
        awaitTask(audio.setClip(200, 500));
        QVERIFY(audio.position() >= 190);
        QObject context;
        qint64 lowest = kC;
        audio.listenPosition(&context, [&](qint64 ms) { lowest = std::min(lowest, ms); });
        audio.setSpeed(2.0);
        audio.resume();
        QTRY_COMPARE(audio.playerState().processingState, ProcessingState::completed);
        QVERIFY2(audio.position() >= 470 && audio.position() <= 520, qPrintable(QString::number(audio.position())));
        QVERIFY(lowest >= 190);
        QVERIFY(!audio.isPlaying());
    }

    void doubleSpeedHalvesTheTime() {
        auto timeToEnd = [&](double speed) {
            AudioService audio;
            awaitTask(audio.setAudioSource(m_b, "b.wav"));
            audio.setSpeed(speed);
            QElapsedTimer clock;
            clock.start();
            audio.resume();
            const bool ended = QTest::qWaitFor(
                [&] { return audio.playerState().processingState == ProcessingState::completed; }, 5000);
            return ended ? double(clock.elapsed()) : -1.0;
        };
        const double normal = timeToEnd(1.0);
        const double fast = timeToEnd(2.0);
        QVERIFY2(normal >= kB * 0.9, qPrintable(QString::number(normal)));
        QVERIFY(fast > 0);
        const double ratio = fast / normal;
        QVERIFY2(ratio > 0.3 && ratio < 0.8, qPrintable(QStringLiteral("%1 ms / %2 ms").arg(fast).arg(normal)));
    }

    void loadFailuresAreLoggedAndGiveNothing() {
        AudioService audio;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^setAudioSource 失败: "));
        QCOMPARE(awaitTask(audio.setAudioSource(m_dir.filePath("missing.wav"), "missing.wav")), std::nullopt);
        QTRY_COMPARE(audio.playerState().processingState, ProcessingState::idle);
        QCOMPARE(audio.duration(), std::nullopt);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^setPlaylistSource 失败: "));
        awaitTask(audio.setPlaylistSource({m_a}, {"a.wav"}, std::nullopt, std::nullopt, 3));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^setClip 失败: "));
        QCOMPARE(awaitTask(audio.setClip(0, 100)), std::nullopt);
    }

    void streamsGiveANewListenerTheLatestValue() {
        AudioService audio;
        loadPlaylist(audio, 2);
        audio.seek(250);
        QTRY_VERIFY(audio.position() >= 250);

        auto context = std::make_unique<QObject>();
        std::optional<PlayerState> state;
        std::optional<qint64> position, duration;
        std::optional<std::optional<int>> index;
        audio.listenPlayerState(context.get(), [&](PlayerState s) { state = s; });
        audio.listenPosition(context.get(), [&](qint64 ms) { position = ms; });
        audio.listenDuration(context.get(), [&](std::optional<qint64> ms) { duration = ms; });
        audio.listenCurrentIndex(context.get(), [&](std::optional<int> i) { index = i; });
        // At once, before any event arrives.
        QCOMPARE(state, audio.playerState());
        QCOMPARE(position, audio.position());
        QCOMPARE(duration, audio.duration());
        QCOMPARE(index, std::optional<std::optional<int>>(2));

        audio.seekInItem(0, 0);
        QTRY_COMPARE(index, std::optional<std::optional<int>>(0));
        context.reset();   // the listener's owner is gone: no more calls
        index.reset();
        audio.seekInItem(0, 1);
        QTRY_COMPARE(audio.currentIndex(), std::optional<int>(1));
        QVERIFY(!index);
    }

    void itemDescriptions_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<std::optional<QString>>("sentence");
        QTest::addColumn<int>("item");
        QTest::addColumn<QStringList>("expected");   // title, album, artist, display subtitle ("-" = none)
        QTest::addColumn<std::optional<qint64>>("duration");
        const QStringList names{"one.mp3", "two.mp3", "three.mp3"};
        QTest::newRow("current item with a sentence") << names << std::optional<QString>("Hello") << 1
                                                      << QStringList{"two.mp3", "Hello", "Hello", "Hello"}
                                                      << std::optional<qint64>(5000);
        QTest::newRow("current item without a sentence") << names << std::optional<QString>() << 1
                                                         << QStringList{"two.mp3", "two.mp3", "", ""}
                                                         << std::optional<qint64>(5000);
        QTest::newRow("another item") << names << std::optional<QString>("Hello") << 2
                                      << QStringList{"three.mp3", "three.mp3", "", "-"} << std::optional<qint64>();
        QTest::newRow("name list too short") << QStringList{"one.mp3"} << std::optional<QString>() << 1
                                             << QStringList{"/p/1", "/p/1", "", ""} << std::optional<qint64>(5000);
    }
    void itemDescriptions() {
        QFETCH(QStringList, names);
        QFETCH(std::optional<QString>, sentence);
        QFETCH(int, item);
        QFETCH(QStringList, expected);
        QFETCH(std::optional<qint64>, duration);
        const QStringList paths{"/p/0", "/p/1", "/p/2"};
        const auto items = AudioService::describePlaylist(paths, names, 5000, sentence, 1);
        QCOMPARE(items.size(), size_t(3));
        const MediaItem &m = items[size_t(item)];
        QCOMPARE(m.id, paths[item]);
        QCOMPARE((QStringList{m.title, m.album, m.artist, m.displaySubtitle.value_or("-")}), expected);
        QCOMPARE(m.durationMs, duration);
        QVERIFY(m.playable);
        // One file alone is described like the current item of a playlist.
        if (item == 1 && names.size() > 1)
            QCOMPARE(AudioService::describeSingle(paths[1], names[1], sentence, 5000), m);
    }

    void shortLivedPlayers() {
        QVERIFY(near(awaitTask(ShortLivedPlayers::probeDuration(m_c)).value_or(-1), kC));
        QCOMPARE(awaitTask(ShortLivedPlayers::probeDuration(m_dir.filePath("missing.wav"))), std::nullopt);
        QVERIFY(awaitTask(ShortLivedPlayers::playOnce(m_a)));
        QVERIFY(!awaitTask(ShortLivedPlayers::playOnce(m_dir.filePath("missing.wav"))));
    }
};

QTEST_GUILESS_MAIN(TestAudioService)
#include "tst_audio_service.moc"
