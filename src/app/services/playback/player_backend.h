#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quorvel {

// What the players of the app need from a playback back end: mpv's client interface in
// Qt terms. MpvPlayer is the real one; tests drive a fake whose clock they control, so
// timing checks do not depend on how busy the machine is.
//
// Events are delivered as signals on the object's thread, never from inside command()
// or set(): a caller learns an entry id from command() before that entry's events come.
class PlayerBackend : public QObject {
    Q_OBJECT
public:
    using Options = std::vector<std::pair<QByteArray, QByteArray>>;
    enum class Format { Flag, Int64, Double };

    using QObject::QObject;

    // A command with named arguments, {"name": "loadfile", "url": ...}; returns its
    // result. Throws MpvError.
    virtual QVariant command(const QVariantMap &named) = 0;
    // A command with positional string arguments. Throws MpvError.
    virtual void command(const QStringList &args) = 0;
    // Throws MpvError.
    virtual void set(const char *name, const QVariant &value) = 0;
    virtual QVariant get(const char *name) const = 0;   // invalid when unavailable
    // propertyChanged(name, value) follows; the value is invalid while unavailable.
    virtual void observe(const char *name, Format format) = 0;

    // The core has entered its idle loop once. Before that it resets the playlist
    // position on its way in, so a source given to it earlier would start at its first
    // entry whatever was asked. (mpv's "idle-active" is already true before then.)
    bool isSettled() const { return m_settled; }

signals:
    void settled();
    void propertyChanged(const QByteArray &name, const QVariant &value);
    void startFile(qint64 entryId);
    void fileLoaded();
    void seekStarted();   // also when a looping file starts over
    // reason: mpv's end-file reason (0 eof, 2 stop, 4 error, ...); error text when failed.
    void endFile(qint64 entryId, int reason, const QString &error);

protected:
    void markSettled() {
        if (m_settled) return;
        m_settled = true;
        emit settled();
    }

private:
    bool m_settled = false;
};

// Creates a back end with these options (set after the defaults, so they win). Throws
// MpvError when it cannot be created.
using PlayerFactory = std::function<std::unique_ptr<PlayerBackend>(const PlayerBackend::Options &)>;

// The real one: a libmpv player.
PlayerFactory mpvPlayerFactory();

} // namespace quorvel
