// Keep-awake against a stand-in for the desktop's screen saver on a private session bus
// (run under dbus-run-session), the URL opener and the package version.
#include "platform/keep_awake.h"
#include "platform/package_info.h"
#include "platform/url_opener.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QSignalSpy>
#include <QTest>

using namespace quorvel;

// org.freedesktop.ScreenSaver as desktops offer it.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Each call is recorded in arrival order. Cookies start at 7, so the first Inhibit returns 7,
    // the value later expected in "UnInhibit 7".
    QStringList calls;
    uint nextCookie = 7;
public slots:
    // Only the application name is recorded; the reason is dropped.
    uint Inhibit(const QString &application, const QString &reason) {
        calls << "Inhibit " + application;
        Q_UNUSED(reason);
        return nextCookie++;
    }
    void UnInhibit(uint cookie) { calls << "UnInhibit " + QString::number(cookie); }
};

// QDesktopServices hands URLs of a registered scheme to this object's open slot.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

class TestPlatformLayers : public QObject {
    Q_OBJECT
    FakeScreenSaver m_screenSaver;

private slots:
    // The fake is registered on a second, named connection. KeepAwake's own session-bus connection
    // then reaches it across the bus, as it would a desktop's service.
    void initTestCase() {
        if (!QDBusConnection::sessionBus().isConnected()) QSKIP("no session bus: run under dbus-run-session");
        // The desktop's side: a connection of its own.
        QDBusConnection desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "desktop");
        QVERIFY(desktop.registerObject("/org/freedesktop/ScreenSaver", &m_screenSaver,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(desktop.registerService("org.freedesktop.ScreenSaver"));
    }
    // Each test starts with an empty call log.
    void init() { m_screenSaver.calls.clear(); }

    // Two holders ask in turn, yet only one Inhibit goes out.
    void keepAwakeHoldsWhileAnyHolderAsks() {
        KeepAwake keepAwake;
        QSignalSpy active(&keepAwake, &KeepAwake::activeChanged);
        keepAwake.setEnabled("player", true);
        keepAwake.setEnabled("sync", true);
        QVERIFY(keepAwake.isActive());
        // D-Bus calls arrive asynchronously, so this comparison retries until they do.
        QTRY_COMPARE(m_screenSaver.calls, QStringList{"Inhibit Quorvel"});

        // The player screen closes while a sync still runs: the display stays awake.
        keepAwake.setEnabled("player", false);
        // Releasing the same holder again changes nothing. After a short wait there is still no
        // UnInhibit, because "sync" holds on.
        keepAwake.setEnabled("player", false);
        QTest::qWait(50);
        QCOMPARE(m_screenSaver.calls, QStringList{"Inhibit Quorvel"});
        QVERIFY(keepAwake.isActive());

        keepAwake.setEnabled("sync", false);
        QVERIFY(!keepAwake.isActive());
        QTRY_COMPARE(m_screenSaver.calls, (QStringList{"Inhibit Quorvel", "UnInhibit 7"}));
        // activeChanged fires twice: once when the first holder asks and once when the last one
        // lets go.
        QCOMPARE(active.count(), 2);
    }

    void aReleaseBeforeTheCookieArrivesStillReleases() {
        KeepAwake keepAwake;
        keepAwake.setEnabled("player", true);
        // The release comes before Inhibit's reply, yet an UnInhibit still follows once the cookie
        // is known.
        keepAwake.setEnabled("player", false);
        QTRY_COMPARE(m_screenSaver.calls.size(), 2);
        QCOMPARE(m_screenSaver.calls.first(), QStringLiteral("Inhibit Quorvel"));
        QVERIFY(m_screenSaver.calls.last().startsWith("UnInhibit "));
    }

    void urlOpener() {
        UrlSink sink;
        // The handler is registered only for this test's own scheme.
        QDesktopServices::setUrlHandler("quorvel-test", &sink, "open");
        QVERIFY(UrlOpener::open(QUrl("quorvel-test://site/path?q=1")));
        QCOMPARE(sink.opened, QList<QUrl>{QUrl("quorvel-test://site/path?q=1")});
        // An empty URL is refused and returns false.
        QVERIFY(!UrlOpener::open(QUrl()));
        QDesktopServices::unsetUrlHandler("quorvel-test");
    }

    // With no application version set, the build's QUORVEL_VERSION is reported. A version that is
    // set takes over, and it is cleared afterwards.
    void packageVersion() {
        QCOMPARE(PackageInfo::version(), QStringLiteral(QUORVEL_VERSION));
        QCoreApplication::setApplicationVersion("2.3.4");
        QCOMPARE(PackageInfo::version(), QStringLiteral("2.3.4"));
        QCoreApplication::setApplicationVersion(QString());
    }
};

QTEST_MAIN(TestPlatformLayers)
#include "tst_platform_layers.moc"
