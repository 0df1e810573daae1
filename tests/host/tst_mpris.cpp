// The Linux now-playing centre as the desktop sees it: MPRIS2 on a private session bus
// (run under dbus-run-session), read and driven from a second connection.
#include "host_channel_handlers.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTest>

using namespace quorvel;

namespace {

// The bus name, object path and player interface under which the centre shows itself to the
// desktop.
const QString kService = QStringLiteral("org.mpris.MediaPlayer2.quorvel");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

// A desktop shell's view: its own connection to the bus.
QDBusConnection desktop() { return QDBusConnection::connectToBus(QDBusConnection::SessionBus, "desktop"); }

// Never block: the service answers from this very thread's event loop.
QDBusMessage callAndWait(const QDBusMessage &call) {
    // The call goes out on the second, "desktop" connection, as a shell would send it.
    QDBusPendingCall pending = desktop().asyncCall(call);
    QDBusPendingCallWatcher watcher(pending);
    // qWaitFor keeps the event loop turning, so the service on this thread can answer. After 5 s,
    // an empty message is returned instead.
    if (!QTest::qWaitFor([&] { return watcher.isFinished(); }, 5000)) return {};
    return watcher.reply();
}

// Properties.Get returns the value wrapped in a QDBusVariant, which is unwrapped here. An error or
// a timeout gives an invalid QVariant.
QVariant playerProperty(const QString &name) {
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
    get << kPlayer << name;
    const QDBusMessage reply = callAndWait(get);
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// Metadata arrives as a QDBusArgument holding a dictionary, so it is demarshalled into a map.
QVariantMap metadata() {
    QVariantMap m;
    playerProperty("Metadata").value<QDBusArgument>() >> m;
    return m;
}

// The artist list may arrive still marshalled or already converted to a string list; both cases
// are handled.
QStringList stringList(const QVariant &v) {
    if (v.canConvert<QDBusArgument>()) {
        QStringList list;
        v.value<QDBusArgument>() >> list;
        return list;
    }
    return v.toStringList();
}

} // namespace

class TestMpris : public QObject {
    Q_OBJECT

    // Catches PropertiesChanged as the desktop receives it.
public slots:
    // Only changes to the Player interface are recorded, in the order they arrive.
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &) {
        if (interface == kPlayer) m_changes.append(changed);
    }

private:
    QList<QVariantMap> m_changes;

private slots:
    void initTestCase() {
        if (!QDBusConnection::sessionBus().isConnected()) QSKIP("no session bus: run under dbus-run-session");
        // Subscribes through the desktop connection, so the test sees the signals as a shell
        // receives them.
        QVERIFY(desktop().connect(kService, kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged", this,
                                  SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));
    }

    void updateAllShowsInTheDesktopsMediaControls() {
        int plays = 0, pauses = 0, nexts = 0, previouses = 0;
        MediaControls controls;
        controls.play = [&] { ++plays; };
        controls.pause = [&] { ++pauses; };
        // Toggling counts as a play, so each media key can be told apart by its counter.
        controls.togglePlayPause = [&] { ++plays; };
        controls.next = [&] { ++nexts; };
        controls.previous = [&] { ++previouses; };
        auto centre = createNowPlayingCentre(controls);
        // Waits until the centre's bus name is visible from the desktop connection.
        QTRY_VERIFY(desktop().interface()->isServiceRegistered(kService).value());

        ChannelRegistry registry;
        registerHostChannels(*centre, {}, &registry);
        MethodChannel channel(MethodChannel::hostChannelName("now_playing"), &registry);
        // Cleared so that the checks below see only changes caused by updateAll.
        m_changes.clear();
        QCoro::waitFor(channel.invokeMethod("updateAll", QVariantMap{{"title", "I was there."},
                                                                     {"subtitle", "I am here."},
                                                                     {"album", "I will be there."},
                                                                     {"positionMs", 1500}}));

        const QVariantMap m = metadata();
        QCOMPARE(m.value("xesam:title").toString(), QStringLiteral("I was there."));
        QCOMPARE(stringList(m.value("xesam:artist")), QStringList{"I am here."});
        QCOMPARE(m.value("xesam:album").toString(), QStringLiteral("I will be there."));
        QVERIFY(m.contains("mpris:trackid"));
        // MPRIS reports Position in microseconds: 1500 ms becomes 1,500,000.
        QCOMPARE(playerProperty("Position").toLongLong(), 1'500'000LL);
        // The shells update from the change signal, not by polling.
        QTRY_VERIFY(!m_changes.isEmpty());
        QVariantMap changedMetadata;
        // Changed values come marshalled too, so Metadata is unpacked the same way.
        m_changes.last().value("Metadata").value<QDBusArgument>() >> changedMetadata;
        QCOMPARE(changedMetadata.value("xesam:title").toString(), QStringLiteral("I was there."));

        centre->setPlaybackStatus(PlaybackStatus::Playing);
        QCOMPARE(playerProperty("PlaybackStatus").toString(), QStringLiteral("Playing"));
        QTRY_VERIFY(m_changes.last().value("PlaybackStatus").toString() == QStringLiteral("Playing"));

        // The media keys drive the player.
        for (const char *method : {"Play", "Pause", "Next", "Previous", "Next"})
            callAndWait(QDBusMessage::createMethodCall(kService, kPath, kPlayer, method));
        // Play, Pause, Next, Previous, Next gives one play, one pause, two nexts and one previous.
        QCOMPARE(plays, 1);
        QCOMPARE(pauses, 1);
        QCOMPARE(nexts, 2);
        QCOMPARE(previouses, 1);
        QCOMPARE(playerProperty("CanGoNext").toBool(), true);

        // Destroying the centre must remove its name from the bus.
        centre.reset();
        QTRY_VERIFY(!desktop().interface()->isServiceRegistered(kService).value());
    }

    void positionFollowsThePlayerWhenItIsKnown() {
        MediaControls controls;
        controls.positionMs = [] { return qint64(42'000); };
        auto centre = createNowPlayingCentre(controls);
        // When a positionMs callback is given, Position follows it: 42,000 ms reads as 42,000,000
        // µs.
        QTRY_COMPARE(playerProperty("Position").toLongLong(), 42'000'000LL);
    }
};

QTEST_GUILESS_MAIN(TestMpris)
#include "tst_mpris.moc"
