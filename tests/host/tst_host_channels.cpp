// Both ends of the host channels: the host's handler rules, the in-process transport,
// and the library's NowPlayingService, fingerprint and now-playing texts.
#include "host_channel_handlers.h"
#include "machine_fingerprint.h"
#include "services/playback/audio_service.h"
#include "services/playback/now_playing_service.h"
#include "support/await_task.h"
#include "platform/channel_fingerprint.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>

using namespace quorvel;

// Registered so QTest data columns and QFETCH can carry std::optional<QString> values.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Stands in for the platform's now-playing centre: it keeps the last map written and counts the
// writes, and it ignores playback status.
class FakeCentre : public NowPlayingCentre {
public:
    QVariantMap info;
    // Counts setNowPlayingInfo calls, so a test can tell "nothing was written" apart from "the
    // same map was written again".
    int writes = 0;
    QVariantMap nowPlayingInfo() const override { return info; }
    void setNowPlayingInfo(const QVariantMap &i) override {
        info = i;
        ++writes;
    }
    void setPlaybackStatus(PlaybackStatus) override {}
};

// What the centre held before the call. The extra "artwork" key shows that the handler merges into
// the existing info instead of replacing it.
const QVariantMap kEarlier{{NowPlayingKey::title, "old title"},
                           {NowPlayingKey::artist, "old artist"},
                           {NowPlayingKey::album, "old album"},
                           {NowPlayingKey::elapsedSeconds, 9.0},
                           {"artwork", "kept"}};

// Builds an expected result from kEarlier, so keys the handler does not touch stay as they were.
// For example, expectInfo("T", "", "", 1.0) still carries artwork "kept".
QVariantMap expectInfo(const QString &title, const QString &artist, const QString &album, double elapsed) {
    QVariantMap m = kEarlier;
    m.insert(NowPlayingKey::title, title);
    m.insert(NowPlayingKey::artist, artist);
    m.insert(NowPlayingKey::album, album);
    m.insert(NowPlayingKey::elapsedSeconds, elapsed);
    return m;
}

QString nowPlayingChannel() { return MethodChannel::hostChannelName("now_playing"); }
QString fingerprintChannel() { return MethodChannel::hostChannelName("fingerprint"); }

} // namespace

class TestHostChannels : public QObject {
    Q_OBJECT

private slots:
    void channelNames() {
        // Pins both host channel names to the application id followed by a slash and the short
        // name.
        QCOMPARE(nowPlayingChannel(), QStringLiteral(QUORVEL_APP_ID "/now_playing"));
        QCOMPARE(fingerprintChannel(), QStringLiteral(QUORVEL_APP_ID "/fingerprint"));
    }

    void nowPlayingHandler_data() {
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<QVariantMap>("expected");
        // positionMs is in milliseconds and elapsedSeconds is in seconds, so 1500 becomes 1.5.
        QTest::newRow("all four") << QVariant(QVariantMap{{"title", "Earlier"}, {"subtitle", "Now"},
                                                          {"album", "Next"}, {"positionMs", 1500}})
                                  << expectInfo("Earlier", "Now", "Next", 1.5);
        // A missing text key is written as an empty string rather than keeping "old title", while
        // the key itself stays in the map.
        QTest::newRow("title missing: written empty, other keys kept")
            << QVariant(QVariantMap{{"subtitle", "Now"}, {"album", "Next"}, {"positionMs", qint64(250)}})
            << expectInfo("", "Now", "Next", 0.25);
        // No conversion is attempted: a number, a list or a bool for a text gives "", and the
        // string "1500" for the position gives 0.
        QTest::newRow("wrong types count as empty and 0")
            << QVariant(QVariantMap{{"title", 5}, {"subtitle", QStringList{"x"}}, {"album", true},
                                    {"positionMs", "1500"}})
            << expectInfo("", "", "", 0.0);
        // Only integer variants count as a position, so the double 1500.0 gives 0 instead of 1.5.
        QTest::newRow("a real position is not an integer") << QVariant(QVariantMap{{"positionMs", 1500.0}})
                                                           << expectInfo("", "", "", 0.0);
        // 5,000,000,000 ms does not fit in 32 bits; it must come through as 5,000,000 seconds.
        QTest::newRow("a 64-bit position") << QVariant(QVariantMap{{"positionMs", qint64(5'000'000'000)}})
                                           << expectInfo("", "", "", 5'000'000.0);
        // A QVariantHash is read the same way as a QVariantMap.
        QTest::newRow("a hash is a map too") << QVariant(QVariantHash{{"title", "T"}, {"positionMs", 1000}})
                                             << expectInfo("T", "", "", 1.0);
        // Arguments that are not a map leave the centre untouched: no write happens at all.
        QTest::newRow("a list changes nothing") << QVariant(QVariantList{"title", "T"}) << kEarlier;
        QTest::newRow("no arguments change nothing") << QVariant() << kEarlier;
    }
    void nowPlayingHandler() {
        QFETCH(QVariant, arguments);
        QFETCH(QVariantMap, expected);
        FakeCentre centre;
        centre.info = kEarlier;
        // Calls the handler directly, without a channel. Success carries no value, which the next
        // line checks.
        const MethodResult r = handleNowPlayingCall({"updateAll", arguments}, centre);
        QCOMPARE(r.kind(), MethodResult::Kind::Success);
        QVERIFY(!r.value().isValid());
        QCOMPARE(centre.info, expected);
        // Every row that changes something differs from kEarlier, so comparing with kEarlier tells
        // which rows must produce exactly one write.
        QCOMPARE(centre.writes, expected == kEarlier ? 0 : 1);
    }

    // Each channel answers only its own method. The other channel's method, an unknown name or an
    // empty name ends in MissingPluginException on the caller's side.
    void otherMethodsAreNotImplemented_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("method");
        QTest::newRow("now_playing: fingerprint method") << nowPlayingChannel() << "getMacOSFingerprint";
        QTest::newRow("now_playing: unknown") << nowPlayingChannel() << "update";
        QTest::newRow("fingerprint: now-playing method") << fingerprintChannel() << "updateAll";
        QTest::newRow("fingerprint: unknown") << fingerprintChannel() << "";
    }
    void otherMethodsAreNotImplemented() {
        QFETCH(QString, channel);
        QFETCH(QString, method);
        ChannelRegistry registry;
        FakeCentre centre;
        // The fingerprint provider just returns a fixed id; these rows only check dispatch, not
        // its value.
        registerHostChannels(centre, [] { return QString("id"); }, &registry);
        QVERIFY_THROWS_EXCEPTION(MissingPluginException,
                                 awaitTask(MethodChannel(channel, &registry).invokeMethod(method, QVariantMap{})));
        // Even updateAll sent on the fingerprint channel must not reach the centre.
        QCOMPARE(centre.writes, 0);
    }

    void fingerprintThroughTheChannel_data() {
        QTest::addColumn<std::optional<QString>>("platformId");
        QTest::newRow("the platform's id") << std::optional<QString>("8C1F4E2A-0000-4000-8000-00000000ABCD");
        // With no platform id, the channel answers with an empty string, as value_or shows below.
        QTest::newRow("none: empty") << std::optional<QString>();
    }
    void fingerprintThroughTheChannel() {
        QFETCH(std::optional<QString>, platformId);
        ChannelRegistry registry;
        FakeCentre centre;
        registerHostChannels(centre, [platformId] { return platformId; }, &registry);
        ChannelFingerprint fingerprint(&registry);
        QCOMPARE(awaitTask(fingerprint.get()), platformId.value_or(QString()));
    }

    // With no handler registered, get() throws. Once a handler answers success with no value,
    // get() yields an empty QString.
    void fingerprintWithoutAnAnswerOrAHost() {
        ChannelRegistry registry;
        ChannelFingerprint fingerprint(&registry);
        QVERIFY_THROWS_EXCEPTION(MissingPluginException, awaitTask(fingerprint.get()));
        MethodChannel(fingerprintChannel(), &registry).setMethodCallHandler([](const MethodCall &) {
            return MethodResult::success();
        });
        QCOMPARE(awaitTask(fingerprint.get()), QString());
    }

    // Uses this machine's real id, so the test is skipped where the platform reports none.
    void linuxFingerprintIsTheHashedMachineId() {
        const QByteArray machineId = QSysInfo::machineUniqueId().trimmed();
        if (machineId.isEmpty()) QSKIP("this machine has no machine id");
        const std::optional<QString> fp = readMachineFingerprint();
        QVERIFY(fp);
        // The fingerprint is hashedMachineId of the trimmed machine id, salted with the
        // application id.
        QCOMPARE(*fp, hashedMachineId(machineId, QUORVEL_APP_ID));
        // The result has exactly 64 lowercase hex characters.
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(*fp).hasMatch());
        // The raw machine id must not appear inside the fingerprint.
        QVERIFY(!fp->contains(QString::fromLatin1(machineId)));
        // Two reads must give the same value.
        QCOMPARE(readMachineFingerprint(), fp);
        // A different salt gives a different hash, so two applications do not share a fingerprint.
        QVERIFY(hashedMachineId(machineId, "other.app") != *fp);
    }

    // Handlers never run inside invokeMethod. Calls are handled later, in the order they were
    // made, whatever order their results are awaited in.
    void callsAreAnsweredLaterAndInOrder() {
        ChannelRegistry registry;
        MethodChannel channel("test/order", &registry);
        QStringList seen;
        channel.setMethodCallHandler([&](const MethodCall &call) {
            seen << call.method;
            return MethodResult::success(call.method.toUpper());
        });
        auto a = channel.invokeMethod("a");
        auto b = channel.invokeMethod("b");
        auto c = channel.invokeMethod("c");
        QVERIFY(seen.isEmpty());   // never inside the caller's stack
        // Awaiting c first still has a and b handled before it, as the final comparison of seen
        // shows.
        QCOMPARE(awaitTask(std::move(c)).toString(), QStringLiteral("C"));
        QCOMPARE(awaitTask(std::move(a)).toString(), QStringLiteral("A"));
        QCOMPARE(awaitTask(std::move(b)).toString(), QStringLiteral("B"));
        QCOMPARE(seen, (QStringList{"a", "b", "c"}));
    }

    void nowPlayingServiceSendsTheFourValues() {
        ChannelRegistry registry;
        FakeCentre centre;
        // An empty fingerprint provider is enough here, because only the now-playing channel is
        // used.
        registerHostChannels(centre, {}, &registry);
        NowPlayingService service(&registry);
        awaitTask(service.updateAll("Earlier", "Now", "Next", 1500));
        // The centre starts empty, so the result holds exactly the four keys, and 1500 ms becomes
        // 1.5 s.
        QCOMPARE(centre.info, (QVariantMap{{NowPlayingKey::title, "Earlier"},
                                           {NowPlayingKey::artist, "Now"},
                                           {NowPlayingKey::album, "Next"},
                                           {NowPlayingKey::elapsedSeconds, 1.5}}));
    }

    // With no handler, the exception reaches the caller. An error result, by contrast, is only
    // logged, and updateAll completes normally.
    void nowPlayingServiceFailures() {
        ChannelRegistry registry;
        NowPlayingService service(&registry);
        // No host handler: the caller hears of it.
        QVERIFY_THROWS_EXCEPTION(MissingPluginException, awaitTask(service.updateAll("a", "b", "c", 0)));
        // A failure the host reports is logged and otherwise ignored.
        MethodChannel(nowPlayingChannel(), &registry).setMethodCallHandler([](const MethodCall &) {
            return MethodResult::error("UNAVAILABLE", "centre gone");
        });
        // QTest fails the test if this exact warning, which ends with the host's error message, is
        // never emitted.
        QTest::ignoreMessage(QtWarningMsg, "更新锁屏失败: centre gone");
        awaitTask(service.updateAll("a", "b", "c", 0));
    }

    void audioServiceNowPlayingTexts_data() {
        QTest::addColumn<std::optional<QString>>("current");
        QTest::addColumn<std::optional<QString>>("nextFile");
        QTest::addColumn<std::optional<QString>>("nextSentence");
        QTest::addColumn<std::optional<QString>>("previous");
        QTest::addColumn<QStringList>("expected");   // title, subtitle, album
        using S = std::optional<QString>;
        // The title shows the previous sentence, the subtitle the current one, and the album the
        // next sentence.
        QTest::newRow("middle of a file") << S("Now") << S("next.mp3") << S("Then") << S("Before")
                                          << QStringList{"Before", "Now", "Then"};
        // With no next sentence, the album falls back to the next file's name.
        QTest::newRow("last sentence: the next file") << S("Now") << S("next.mp3") << S() << S("Before")
                                                      << QStringList{"Before", "Now", "next.mp3"};
        // Absent values turn into empty strings, not into missing keys.
        QTest::newRow("nothing given") << S() << S() << S() << S() << QStringList{"", "", ""};
    }
    void audioServiceNowPlayingTexts() {
        QFETCH(std::optional<QString>, current);
        QFETCH(std::optional<QString>, nextFile);
        QFETCH(std::optional<QString>, nextSentence);
        QFETCH(std::optional<QString>, previous);
        QFETCH(QStringList, expected);
        ChannelRegistry registry;
        FakeCentre centre;
        registerHostChannels(centre, {}, &registry);
        NowPlayingService service(&registry);
        AudioService audio(&service);
        // The position of 4200 ms is expected back as 4.2 seconds below.
        audio.updateNowPlaying(current, nextFile, nextSentence, 4200, previous);
        // updateNowPlaying returns before anything reaches the centre.
        QCOMPARE(centre.writes, 0);   // sent, not awaited
        // Runs the event loop until the queued write arrives, and confirms it happens exactly
        // once.
        QTRY_COMPARE(centre.writes, 1);
        QCOMPARE((QStringList{centre.info.value(NowPlayingKey::title).toString(),
                              centre.info.value(NowPlayingKey::artist).toString(),
                              centre.info.value(NowPlayingKey::album).toString()}),
                 expected);
        QCOMPARE(centre.info.value(NowPlayingKey::elapsedSeconds).toDouble(), 4.2);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestHostChannels)
#include "tst_host_channels.moc"
