/*
 * Implements the keep-awake backend with the desktop screen saver's Inhibit and UnInhibit calls on
 * the session bus. It keeps the cookie that Inhibit returns so that the matching release can be
 * sent, and m_wanted, m_pending and m_cookie together decide what a late reply does.
 */
#include "platform/keep_awake.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QPointer>

#include <optional>

namespace quorvel {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

// The desktop's screen-saver inhibition over the session bus. Calls are asynchronous so
// the interface never waits on the desktop; a release that arrives before the cookie
// does is carried out when the cookie comes.
class ScreenSaverInhibit : public QObject, public KeepAwakeBackend {
public:
    // m_wanted records the latest request. While a cookie is held or a call is still in flight, no
    // second Inhibit is sent, so at most one inhibition is outstanding.
    void inhibit(const QString &reason) override {
        m_wanted = true;
        if (m_cookie || m_pending) return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            qDebug() << "[KeepAwake] no session bus; the display may sleep";
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
        call << QStringLiteral("Quorvel") << reason;
        m_pending = true;
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            watcher->deleteLater();
            m_pending = false;
            QDBusPendingReply<uint> reply = *watcher;
            // On an error no cookie is kept, and m_pending is already cleared, so a later inhibit
            // sends a fresh call.
            if (reply.isError()) {
                qDebug().noquote() << "[KeepAwake] inhibit failed:" << reply.error().message();
                return;
            }
            m_cookie = reply.value();
            // release() ran while the call was in flight and found no cookie, so the inhibition is
            // undone as soon as the cookie arrives.
            if (!m_wanted) release();
        });
    }

    void release() override {
        m_wanted = false;
        // Without a cookie nothing is held yet; clearing m_wanted is enough for a pending reply to
        // release itself.
        if (!m_cookie) return;
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
        call << *m_cookie;
        // The cookie is cleared before sending, so a second release sends nothing; the reply to
        // UnInhibit is not awaited.
        m_cookie.reset();
        QDBusConnection::sessionBus().asyncCall(call);
    }

private:
    bool m_wanted = false;
    bool m_pending = false;
    std::optional<uint> m_cookie;
};

} // namespace

std::unique_ptr<KeepAwakeBackend> KeepAwakeBackend::create() { return std::make_unique<ScreenSaverInhibit>(); }

} // namespace quorvel
