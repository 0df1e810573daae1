/*
 * Keeps the display awake while at least one named holder asks for it. The platform backend is
 * called, and activeChanged is emitted, only when the set of holders goes from empty to non-empty
 * or back.
 */
#include "platform/keep_awake.h"

#include <QCoreApplication>

namespace quorvel {

KeepAwake &KeepAwake::instance() {
    static KeepAwake keepAwake;
    return keepAwake;
}

KeepAwake::KeepAwake(std::unique_ptr<KeepAwakeBackend> backend, QObject *parent)
    : QObject(parent), m_backend(std::move(backend)) {}

KeepAwake::~KeepAwake() {
    // After the application is gone the desktop drops our inhibition with the
    // connection anyway.
    if (isActive() && m_backend && QCoreApplication::instance()) m_backend->release();
}

// Adding a holder twice, or removing one that is absent, changes nothing. With holders player and
// sync, switching player off leaves the display awake; switching sync off afterwards releases it.
void KeepAwake::setEnabled(const QString &holder, bool enabled) {
    const bool wasActive = isActive();
    if (enabled)
        m_holders.insert(holder);
    else
        m_holders.remove(holder);
    if (wasActive == isActive()) return;
    if (m_backend) {
        if (isActive())
            m_backend->inhibit(QStringLiteral("Quorvel 正在播放或同步"));
        else
            m_backend->release();
    }
    emit activeChanged();
}

} // namespace quorvel
