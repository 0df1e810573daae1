// The shared player. Its behaviour (playlists, loop modes, clips, speed, failures, the
// streams) is checked over a fake back end whose clock the test moves, so no check
// depends on how busy the machine is; a few smoke tests then play real tones through
// libmpv with its null audio output, with wide margins.
#include "platform/audio_output.h"
#include "services/playback/audio_service.h"
#include "services/playback/mpv_library.h"
#include "services/playback/mpv_player.h"
#include "services/playback/short_lived_players.h"
#include "support/await_task.h"
#include "support/fake_player.h"
#include "support/test_audio.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {
// Distinct lengths, so a duration tells which file is loaded.
constexpr qint64 kA = 400, kB = 600, kC = 800;

bool near(qint64 value, qint64 expected, qint64 tolerance = 20) { return std::abs(value - expected) <= tolerance; }

// The fake back end's clock runs only when advanced: plays until `done` or `limitMs` of
// wall time; returns the wall time it took, or -1.
qint64 playUntil(FakePlayer &player, const std::function<bool()> &done, qint64 limitMs = 10000, qint64 stepMs = 10) {
    player.deliver();
    for (qint64 t = 0; t <= limitMs; t += stepMs) {
        if (done()) return t;
        player.advance(stepMs, stepMs);
    }
    return -1;
}

// A stand-in core that never settles: every wait for an event returns another one at
// once, never "idle".
namespace busycore {
int events = 0;
char handle;
mpv_event event{MPV_EVENT_LOG_MESSAGE, 0, 0, nullptr};
mpv_handle *create() { return reinterpret_cast<mpv_handle *>(&handle); }
int initialize(mpv_handle *) { return 0; }
void terminateDestroy(mpv_handle *) {}
int setOption(mpv_handle *, const char *, const char *) { return 0; }
mpv_event *waitEvent(mpv_handle *, double) {
    ++events;
    return &event;
}
void setWakeup(mpv_handle *, void (*)(void *), void *) {}
const char *errorString(int) { return "busy core"; }
MpvApi api() {
    MpvApi a{};
    a.create = create;
    a.initialize = initialize;
    a.terminate_destroy = terminateDestroy;
    a.set_option_string = setOption;
    a.wait_event = waitEvent;
    a.set_wakeup_callback = setWakeup;
    a.error_string = errorString;
    return a;
}
} // namespace busycore
} // namespace

class TestAudioService : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_a, m_b, m_c;   // real tones, for the libmpv smoke tests
    FakePlayers m_fakes;     // the same names and lengths, for the fake back end

    void loadPlaylist(AudioService &audio, int index) {
        awaitTask(audio.setPlaylistSource({m_a, m_b, m_c}, {"a.wav", "b.wav", "c.wav"}, std::nullopt, std::nullopt,
                                          index));
    }
    FakePlayer &fake() { return *m_fakes.last; }

private slots:
    void initTestCase() {
        MpvPlayer::setAudioOutput("null");
        m_a = writeToneWav(m_dir.filePath("a.wav"), int(kA), 440);
        m_b = writeToneWav(m_dir.filePath("b.wav"), int(kB), 660);
        m_c = writeToneWav(m_dir.filePath("c.wav"), int(kC), 880);
        QVERIFY(!m_a.isEmpty() && !m_b.isEmpty() && !m_c.isEmpty());
        m_fakes.add(m_a, kA);
        m_fakes.add(m_b, kB);
        m_fakes.add(m_c, kC);
    }

    // ---- over the fake back end ----

    void playlistStartsAtTheInitialIndexAndMovesBetweenItems() {
        AudioService audio(m_fakes.factory());
        QCOMPARE(audio.playerState(), (PlayerState{false, ProcessingState::idle}));
        loadPlaylist(audio, 1);
        QCOMPARE(audio.currentIndex(), std::optional<int>(1));
        QCOMPARE(audio.duration(), std::optional<qint64>(kB));
        QCOMPARE(audio.position(), qint64(0));
        QCOMPARE(audio.playerState(), (PlayerState{false, ProcessingState::ready}));
        QCOMPARE(audio.mediaItems().size(), size_t(3));

        audio.seekInItem(300, 2);
        QTRY_COMPARE(audio.currentIndex(), std::optional<int>(2));
        QTRY_COMPARE(audio.duration(), std::optional<qint64>(kC));
        QTRY_COMPARE(audio.position(), qint64(300));   // the seek waits for the item to open
        QVERIFY(!audio.isPlaying());

        audio.seekToPrevious();
        QTRY_COMPARE(audio.currentIndex(), std::optional<int>(1));
        audio.seekToNext();
        QTRY_COMPARE(audio.currentIndex(), std::optional<int>(2));
        // Off the ends without loop "all": nothing happens.
        audio.seekToNext();
        audio.seekInItem(0, 0);
        QTRY_COMPARE(audio.currentIndex(), std::optional<int>(0));
        const int loads = fake().loads;
        audio.seekToPrevious();
        fake().advance(100);
        QCOMPARE(audio.currentIndex(), std::optional<int>(0));
        QCOMPARE(fake().loads, loads);
        // With loop "all" they wrap.
        audio.setLoopMode(PlaybackLoopMode::all);
        audio.seekToPrevious();
        QTRY_COMPARE(audio.currentIndex(), std::optional<int>(2));
        audio.seekToNext();
        QTRY_COMPARE(audio.currentIndex(), std::optional<int>(0));
    }

    void playlistKeepsItsOrderWhateverTheInitialIndex_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < 3; ++i) QTest::addRow("initial %d", i) << i;
    }
    void playlistKeepsItsOrderWhateverTheInitialIndex() {
        QFETCH(int, index);
        AudioService audio(m_fakes.factory());
        loadPlaylist(audio, index);
        QCOMPARE(audio.currentIndex(), std::optional<int>(index));
        // Item by item from the first: the lengths come in playlist order.
        std::vector<qint64> lengths;
        for (int i = 0; i < 3; ++i) {
            audio.seekInItem(0, i);
            QTRY_COMPARE(audio.currentIndex(), std::optional<int>(i));
            QTRY_VERIFY(audio.duration().has_value());
            lengths.push_back(*audio.duration());
        }
        QCOMPARE(lengths, (std::vector<qint64>{kA, kB, kC}));
    }

    void loopModes_data() {
        QTest::addColumn<PlaybackLoopMode>("mode");
        QTest::newRow("off: completes on the last item") << PlaybackLoopMode::off;
        QTest::newRow("one: restarts the item") << PlaybackLoopMode::one;
        QTest::newRow("all: wraps to the first item") << PlaybackLoopMode::all;
    }
    void loopModes() {
        QFETCH(PlaybackLoopMode, mode);
        AudioService audio(m_fakes.factory());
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
        QCOMPARE(fake().speed(), 4.0);
        // 600 ms at 4x take 150 ms; 50 ms more hear the start of what follows.
        fake().advance(200);

        switch (mode) {
        case PlaybackLoopMode::off:
            QVERIFY(completed);
            QCOMPARE(audio.currentIndex(), std::optional<int>(1));
            QVERIFY(!audio.isPlaying());
            QCOMPARE(audio.position(), kB);
            // The source stays loaded: the player screen goes back to the first item.
            audio.seekInItem(0, 0);
            QTRY_COMPARE(audio.playerState(), (PlayerState{false, ProcessingState::ready}));
            QCOMPARE(audio.currentIndex(), std::optional<int>(0));
            break;
        case PlaybackLoopMode::one:
            QVERIFY(restarted);
            QCOMPARE(indices, std::vector<int>{1});
            QVERIFY(!completed);
            QVERIFY(audio.isPlaying());
            break;
        case PlaybackLoopMode::all:
            QCOMPARE(indices, (std::vector<int>{1, 0}));   // wrapped once and still playing
            QVERIFY(!completed);
            QVERIFY(audio.isPlaying());
            break;
        }
        audio.pause();
        QTRY_VERIFY(!audio.isPlaying());
    }

    void clipPlaysItsRangeAndCompletes() {
        AudioService audio(m_fakes.factory());
        QCOMPARE(awaitTask(audio.setAudioSource(m_c, "c.wav")), std::optional<qint64>(kC));
        const quint64 generation = audio.sourceGeneration();
        QCOMPARE(awaitTask(audio.setClip(200, 500)), std::optional<qint64>(kC));
        QVERIFY(audio.sourceGeneration() != generation);
        QCOMPARE(audio.position(), qint64(200));
        QObject context;
        qint64 lowest = kC, highest = 0;
        audio.listenPosition(&context, [&](qint64 ms) {
            lowest = std::min(lowest, ms);
            highest = std::max(highest, ms);
        });
        audio.setSpeed(2.0);
        audio.resume();
        const qint64 took = playUntil(fake(), [&] {
            return audio.playerState().processingState == ProcessingState::completed;
        });
        // 300 ms of audio at 2x: 150 ms, give or take one 10 ms step.
        QVERIFY2(took >= 150 && took <= 160, qPrintable(QString::number(took)));
        QCOMPARE(audio.position(), qint64(500));
        QCOMPARE(highest, qint64(500));
        QVERIFY(lowest >= 200);
        QVERIFY(!audio.isPlaying());
        // A seek back brings the completed clip back to "ready".
        audio.seek(300);
        QTRY_COMPARE(audio.playerState(), (PlayerState{false, ProcessingState::ready}));
        QCOMPARE(audio.position(), qint64(300));
    }

    void speedScalesTheTimeToTheEnd_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<bool>("beforeTheFirstLoad");   // the back end does not exist yet
        QTest::newRow("1x") << 1.0 << false;
        QTest::newRow("2x") << 2.0 << false;
        QTest::newRow("0.5x") << 0.5 << false;
        QTest::newRow("1.5x set before the player exists") << 1.5 << true;
    }
    void speedScalesTheTimeToTheEnd() {
        QFETCH(double, speed);
        QFETCH(bool, beforeTheFirstLoad);
        AudioService audio(m_fakes.factory());
        QSignalSpy changed(&audio, &AudioService::speedChanged);
        if (beforeTheFirstLoad) audio.setSpeed(speed);
        awaitTask(audio.setAudioSource(m_b, "b.wav"));
        if (!beforeTheFirstLoad) audio.setSpeed(speed);
        QCOMPARE(audio.speed(), speed);
        QCOMPARE(changed.count(), speed == 1.0 ? 0 : 1);
        audio.resume();
        const qint64 took = playUntil(fake(), [&] {
            return audio.playerState().processingState == ProcessingState::completed;
        });
        const double expected = double(kB) / speed;
        QVERIFY2(std::abs(double(took) - expected) <= 10, qPrintable(QStringLiteral("%1 ms, not %2").arg(took).arg(expected)));
        audio.setSpeed(0);   // not a speed: ignored
        audio.setSpeed(-1);
        QCOMPARE(audio.speed(), speed);
    }

    void loadFailuresAreLoggedAndGiveNothing() {
        AudioService audio(m_fakes.factory());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^setAudioSource 失败: "));
        QCOMPARE(awaitTask(audio.setAudioSource(m_dir.filePath("missing.wav"), "missing.wav")), std::nullopt);
        QTRY_COMPARE(audio.playerState().processingState, ProcessingState::idle);
        QCOMPARE(audio.duration(), std::nullopt);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^setPlaylistSource 失败: "));
        awaitTask(audio.setPlaylistSource({m_a}, {"a.wav"}, std::nullopt, std::nullopt, 3));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^setClip 失败: "));
        QCOMPARE(awaitTask(audio.setClip(0, 100)), std::nullopt);
        // The player still works afterwards.
        QCOMPARE(awaitTask(audio.setAudioSource(m_a, "a.wav")), std::optional<qint64>(kA));
        QCOMPARE(audio.playerState(), (PlayerState{false, ProcessingState::ready}));
    }

    // A back end that never answers a load does not keep the caller waiting: the wait
    // ends at its time-out, and the next load works.
    void aLoadWithoutAnswerIsGivenUp() {
        const QString silent = m_dir.filePath("silent.wav");
        m_fakes.media.silent.insert(silent);
        m_fakes.add(silent, 1000);
        AudioService audio(m_fakes.factory());
        audio.setLoadTimeout(100ms);
        QElapsedTimer waited;
        waited.start();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^setAudioSource 失败: .*no answer"));
        QCOMPARE(awaitTask(audio.setAudioSource(silent, "silent.wav")), std::nullopt);
        QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(awaitTask(audio.setAudioSource(m_b, "b.wav")), std::optional<qint64>(kB));
        QCOMPARE(audio.playerState(), (PlayerState{false, ProcessingState::ready}));
        m_fakes.media.silent.remove(silent);
    }

    // A core that reaches its idle loop late (a busy machine) would start a playlist
    // given to it before at its first entry, and the entry awaited would never open:
    // the first source waits for the core to settle, without blocking the thread.
    void aCoreThatSettlesLateStillStartsAtTheInitialIndex() {
        FakePlayers late;
        late.media = m_fakes.media;
        late.media.settlesLate = true;
        AudioService audio(late.factory());
        audio.setLoadTimeout(2s);
        auto loading = audio.setPlaylistSource({m_a, m_b, m_c}, {"a.wav", "b.wav", "c.wav"}, std::nullopt,
                                               std::nullopt, 2);
        QCOMPARE(late.created, 1);
        QCOMPARE(audio.playerState().processingState, ProcessingState::loading);
        late.last->advance(10);   // the core settles
        awaitTask(std::move(loading));
        QCOMPARE(audio.currentIndex(), std::optional<int>(2));
        QCOMPARE(audio.duration(), std::optional<qint64>(kC));
        QCOMPARE(audio.playerState(), (PlayerState{false, ProcessingState::ready}));
    }

    // A second load replaces the first one that is still opening: the first caller gets
    // nothing, the second its file.
    void aNewerLoadReplacesOneStillOpening() {
        AudioService audio(m_fakes.factory());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^setAudioSource 失败: "));
        auto first = audio.setAudioSource(m_a, "a.wav");
        auto second = audio.setAudioSource(m_c, "c.wav");
        QCOMPARE(awaitTask(std::move(first)), std::nullopt);
        QCOMPARE(awaitTask(std::move(second)), std::optional<qint64>(kC));
        QCOMPARE(audio.mediaItems().front().id, m_c);
        QCOMPARE(audio.duration(), std::optional<qint64>(kC));
    }

    void streamsGiveANewListenerTheLatestValue() {
        AudioService audio(m_fakes.factory());
        loadPlaylist(audio, 2);
        audio.seek(250);
        QTRY_COMPARE(audio.position(), qint64(250));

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
        QCOMPARE(position, std::optional<qint64>(250));
        QCOMPARE(duration, std::optional<qint64>(kC));
        QCOMPARE(index, std::optional<std::optional<int>>(2));

        audio.seekInItem(0, 0);
        QTRY_COMPARE(index, std::optional<std::optional<int>>(0));
        context.reset();   // the listener's owner is gone: no more calls
        index.reset();
        audio.seekInItem(0, 1);
        QTRY_COMPARE(audio.currentIndex(), std::optional<int>(1));
        QVERIFY(!index);
    }

    // Duration probes share one back end however many files are probed; probes asked
    // for together are answered one after the other, each with its own file's length.
    void durationProbesShareOnePlayer() {
        FakePlayers probes;
        probes.add(m_a, kA);
        probes.add(m_b, kB);
        probes.add(m_c, kC);
        ShortLivedPlayers::setPlayerFactory(probes.factory());
        struct Restore { ~Restore() { ShortLivedPlayers::setPlayerFactory({}); } } restore;
        QCOMPARE(awaitTask(ShortLivedPlayers::probeDuration(m_a)), std::optional<qint64>(kA));
        QCOMPARE(awaitTask(ShortLivedPlayers::probeDuration(m_dir.filePath("missing.wav"))), std::nullopt);
        auto b = ShortLivedPlayers::probeDuration(m_b);
        auto c = ShortLivedPlayers::probeDuration(m_c);
        QCOMPARE(awaitTask(std::move(c)), std::optional<qint64>(kC));
        QCOMPARE(awaitTask(std::move(b)), std::optional<qint64>(kB));
        QCOMPARE(probes.created, 1);
        QCOMPARE(probes.last->loads, 4);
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

    // Creating a player waits for the core to settle into its idle loop, but never
    // longer than MpvPlayer::kIdleWait, however many events the core sends first: the
    // UI thread creates it.
    void creatingAPlayerWaitsABoundedTime() {
        const MpvApi api = busycore::api();
        busycore::events = 0;
        QElapsedTimer waited;
        waited.start();
        { MpvPlayer player(&api, {}); }
        QVERIFY(busycore::events > 1);   // it did wait for the core
        QVERIFY2(waited.elapsed() < MpvPlayer::kIdleWait.count() + 1500, qPrintable(QString::number(waited.elapsed())));
    }

    // ---- libmpv smoke tests: real tones, wide margins ----

    void mpvPlaysToTheEndAtSpeed() {
        AudioService audio;
        QVERIFY(near(awaitTask(audio.setAudioSource(m_c, "c.wav")).value_or(-1), kC));
        audio.setSpeed(4.0);
        audio.resume();
        QTRY_VERIFY_WITH_TIMEOUT(audio.playerState().processingState == ProcessingState::completed, 20000);
        QVERIFY2(near(audio.position(), kC, 150), qPrintable(QString::number(audio.position())));
        QVERIFY(!audio.isPlaying());
    }

    void mpvClipStopsNearItsEnd() {
        AudioService audio;
        awaitTask(audio.setAudioSource(m_c, "c.wav"));
        QVERIFY(near(awaitTask(audio.setClip(200, 500)).value_or(-1), kC));
        QVERIFY(audio.position() >= 150);
        audio.setSpeed(2.0);
        audio.resume();
        QTRY_VERIFY_WITH_TIMEOUT(audio.playerState().processingState == ProcessingState::completed, 20000);
        // Well before the file's own end (800 ms).
        QVERIFY2(audio.position() >= 400 && audio.position() <= 650, qPrintable(QString::number(audio.position())));
    }

    void mpvSeeksWithinAndBetweenItems() {
        AudioService audio;
        loadPlaylist(audio, 1);
        QCOMPARE(audio.currentIndex(), std::optional<int>(1));
        QVERIFY(near(audio.duration().value_or(-1), kB));
        audio.seek(250);
        QTRY_VERIFY_WITH_TIMEOUT(audio.position() >= 250, 20000);
        audio.seekInItem(300, 2);
        QTRY_COMPARE_WITH_TIMEOUT(audio.currentIndex(), std::optional<int>(2), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(near(audio.duration().value_or(-1), kC), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(audio.position() >= 300, 20000);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^setAudioSource 失败: "));
        QCOMPARE(awaitTask(audio.setAudioSource(m_dir.filePath("missing.wav"), "missing.wav")), std::nullopt);
    }

    // QUORVEL_AUDIO_OUTPUT is handed to the back end as an option value: names only.
    void audioOutputFromTheEnvironment_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("unset") << QByteArray() << QByteArray();
        QTest::newRow("null") << QByteArray("null") << QByteArray("null");
        QTest::newRow("a list") << QByteArray(" pulse,alsa,null ") << QByteArray("pulse,alsa,null");
        QTest::newRow("another option smuggled in") << QByteArray("null,ao-null-untimed=yes") << QByteArray();
        QTest::newRow("spaces inside") << QByteArray("pulse alsa") << QByteArray();
    }
    void audioOutputFromTheEnvironment() {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, output);
        qputenv("QUORVEL_AUDIO_OUTPUT", value);
        if (output.isEmpty() && !value.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QUORVEL_AUDIO_OUTPUT ignored"));
        QCOMPARE(audioOutputFromEnvironment(), output);
        qunsetenv("QUORVEL_AUDIO_OUTPUT");
    }

    // An output that cannot open (a device that does not exist): the file still plays,
    // on the null output and in time, rather than ending at once.
    void mpvFallsBackToTheNullOutputInTime() {
        AudioService audio([](const PlayerBackend::Options &options) -> std::unique_ptr<PlayerBackend> {
            auto all = options;
            all.emplace_back("ao", "alsa");
            all.emplace_back("audio-device", "alsa/quorvel-no-such-device");
            return std::make_unique<MpvPlayer>(all);
        });
        if (!awaitTask(audio.setAudioSource(m_c, "c.wav"))) QSKIP("this libmpv has no ALSA output to fail");
        QElapsedTimer played;
        played.start();
        audio.resume();
        QTRY_VERIFY_WITH_TIMEOUT(audio.playerState().processingState == ProcessingState::completed, 20000);
        QVERIFY2(played.elapsed() >= kC * 3 / 4, qPrintable(QString::number(played.elapsed())));
        QVERIFY2(near(audio.position(), kC, 150), qPrintable(QString::number(audio.position())));
    }

    void mpvShortLivedPlayers() {
        QVERIFY(near(awaitTask(ShortLivedPlayers::probeDuration(m_c)).value_or(-1), kC));
        QCOMPARE(awaitTask(ShortLivedPlayers::probeDuration(m_dir.filePath("missing.wav"))), std::nullopt);
        QVERIFY(awaitTask(ShortLivedPlayers::playOnce(m_a)));
        QVERIFY(!awaitTask(ShortLivedPlayers::playOnce(m_dir.filePath("missing.wav"))));
    }
};

QTEST_GUILESS_MAIN(TestAudioService)
#include "tst_audio_service.moc"
