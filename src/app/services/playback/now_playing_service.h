#pragma once

#include <QCoroTask>
#include <QString>

namespace quorvel {

class ChannelRegistry;

// Sends the texts of what is being heard to the host, which shows them in the system's
// media controls (MPRIS on Linux, the now-playing centre on macOS).
class NowPlayingService {
public:
    static NowPlayingService &instance();
    explicit NowPlayingService(ChannelRegistry *registry = nullptr);

    // A failure the host reports is logged and ignored; a missing host handler reaches
    // the caller.
    QCoro::Task<void> updateAll(QString title, QString subtitle, QString album, qint64 positionMs);

private:
    ChannelRegistry *m_registry;
};

} // namespace quorvel
