/*
 * Publishes the player on the D-Bus session bus as an MPRIS2 media player. MprisCentre holds the
 * now-playing dictionary, the playback status and the MediaControls. Its two adaptors are children
 * that read their properties from it and forward method calls to the controls, doing nothing for
 * an empty control. Each change of info or status sends a PropertiesChanged signal for the player
 * interface, but only when the object path was registered.
 */
#include "now_playing_centre.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDebug>
#include <QStringList>

namespace quorvel {

namespace {

// If registerService cannot claim this name, the failure is only logged: m_registered stays true
// and signals are still sent.
const QString kServiceName = QStringLiteral("org.mpris.MediaPlayer2.quorvel");
const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
// Named in every PropertiesChanged signal, since both setters change properties of the player
// adaptor only.
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// The desktop's media controls (GNOME, KDE, playerctl) read and drive players through
// MPRIS2 on the session bus: the object holds the now-playing information and two
// adaptors publish it.
class MprisCentre : public QObject, public NowPlayingCentre {
    Q_OBJECT
public:
    explicit MprisCentre(MediaControls controls);
    ~MprisCentre() override;

    QVariantMap nowPlayingInfo() const override { return m_info; }
    void setNowPlayingInfo(const QVariantMap &info) override;
    void setPlaybackStatus(PlaybackStatus status) override;

    const MediaControls &controls() const { return m_controls; }
    QVariantMap metadata() const;
    QString playbackStatusText() const;
    qlonglong positionUs() const;

private:
    void propertiesChanged(const QVariantMap &changed);

    MediaControls m_controls;
    QVariantMap m_info;
    // Starts as Stopped, so a first setPlaybackStatus(Stopped) sends no signal.
    PlaybackStatus m_status = PlaybackStatus::Stopped;
    // True only when the object path was registered; it gates every PropertiesChanged signal and
    // the unregistering in the destructor.
    bool m_registered = false;
};

class MprisRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)
public:
    explicit MprisRoot(MprisCentre *centre) : QDBusAbstractAdaptor(centre), m_centre(centre) {}
    bool canQuit() const { return false; }
    // Each Can flag is derived from whether the matching std::function is set, so it agrees with
    // what the slot will actually do.
    bool canRaise() const { return bool(m_centre->controls().raise); }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Quorvel"); }
    QStringList none() const { return {}; }
public slots:
    void Raise() {
        if (m_centre->controls().raise) m_centre->controls().raise();
    }
    // Does nothing, in line with CanQuit reporting false.
    void Quit() {}

private:
    MprisCentre *m_centre;
};

class MprisPlayer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double Rate READ one)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
    Q_PROPERTY(double Volume READ one)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)
public:
    explicit MprisPlayer(MprisCentre *centre) : QDBusAbstractAdaptor(centre), m_centre(centre) {}
    QString playbackStatus() const { return m_centre->playbackStatusText(); }
    QVariantMap metadata() const { return m_centre->metadata(); }
    qlonglong position() const { return m_centre->positionUs(); }
    double one() const { return 1.0; }
    bool canGoNext() const { return bool(m_centre->controls().next); }
    bool canGoPrevious() const { return bool(m_centre->controls().previous); }
    bool canPlay() const { return bool(m_centre->controls().play); }
    bool canPause() const { return bool(m_centre->controls().pause); }
    bool no() const { return false; }
    bool yes() const { return true; }
public slots:
    void Play() { call(m_centre->controls().play); }
    void Pause() { call(m_centre->controls().pause); }
    void PlayPause() { call(m_centre->controls().togglePlayPause); }
    // Stop uses the pause control, because MediaControls has no separate stop entry.
    void Stop() { call(m_centre->controls().pause); }
    void Next() { call(m_centre->controls().next); }
    void Previous() { call(m_centre->controls().previous); }
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath &, qlonglong) {}
    void OpenUri(const QString &) {}
signals:
    void Seeked(qlonglong position);

private:
    // An empty function is skipped, so a client calling an unsupported method gets no effect.
    static void call(const std::function<void()> &f) {
        if (f) f();
    }
    MprisCentre *m_centre;
};

// The adaptors must already be children of this object when registerObject exports its adaptors;
// as children they are deleted with it.
MprisCentre::MprisCentre(MediaControls controls) : m_controls(std::move(controls)) {
    new MprisRoot(this);
    new MprisPlayer(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the centre still stores info and status but never signals.
    if (!bus.isConnected()) {
        qDebug() << "[NowPlaying] no session bus; media controls will not show Quorvel";
        return;
    }
    m_registered = bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors);
    // The bus name is requested only after the object path has been registered.
    if (m_registered && !bus.registerService(kServiceName))
        qDebug().noquote() << "[NowPlaying] could not own" << kServiceName << ":" << bus.lastError().message();
}

MprisCentre::~MprisCentre() {
    // Undoes only what the constructor registered.
    if (!m_registered) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(kServiceName);
    bus.unregisterObject(kObjectPath);
}

void MprisCentre::setNowPlayingInfo(const QVariantMap &info) {
    // The whole map replaces the previous one, so keys missing from info are dropped, and the
    // Metadata is rebuilt from it.
    m_info = info;
    propertiesChanged({{QStringLiteral("Metadata"), metadata()}});
}

void MprisCentre::setPlaybackStatus(PlaybackStatus status) {
    // A repeated status is dropped, so the player-state connection can call this on every state
    // change without flooding the bus.
    if (status == m_status) return;
    m_status = status;
    propertiesChanged({{QStringLiteral("PlaybackStatus"), playbackStatusText()}});
}

QVariantMap MprisCentre::metadata() const {
    QVariantMap m;
    // The track id is fixed, so every track reports the same object path.
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath("/app/quorvel/CurrentTrack")));
    m.insert(QStringLiteral("xesam:title"), m_info.value(NowPlayingKey::title).toString());
    // xesam:artist is sent as a list; a missing artist gives a list holding one empty string.
    m.insert(QStringLiteral("xesam:artist"), QStringList{m_info.value(NowPlayingKey::artist).toString()});
    m.insert(QStringLiteral("xesam:album"), m_info.value(NowPlayingKey::album).toString());
    return m;
}

QString MprisCentre::playbackStatusText() const {
    switch (m_status) {
    case PlaybackStatus::Playing: return QStringLiteral("Playing");
    case PlaybackStatus::Paused: return QStringLiteral("Paused");
    // The default branch also covers Stopped.
    default: return QStringLiteral("Stopped");
    }
}

qlonglong MprisCentre::positionUs() const {
    // The live position when the player gives one: the elapsed time of the last update
    // only changes with the sentence.
    if (m_controls.positionMs) return m_controls.positionMs() * 1000;
    return qlonglong(m_info.value(NowPlayingKey::elapsedSeconds).toDouble() * 1e6);
}

void MprisCentre::propertiesChanged(const QVariantMap &changed) {
    if (!m_registered) return;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // PropertiesChanged carries the interface name, the changed properties and an empty list of
    // invalidated ones.
    signal << kPlayerInterface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

} // namespace

// Hands out only the NowPlayingCentre interface; the QObject and its adaptors stay inside this
// file.
std::unique_ptr<NowPlayingCentre> createNowPlayingCentre(MediaControls controls) {
    return std::make_unique<MprisCentre>(std::move(controls));
}

} // namespace quorvel

#include "now_playing_centre_linux.moc"
