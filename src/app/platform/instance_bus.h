#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

namespace quorvel {

// The session bus's half of the single-instance hand-over. The running instance owns a
// well-known name and answers Open(paths); a later start calls it and ends. Linux: D-Bus;
// macOS has no session bus and always answers "no bus" (the local socket serves there).
class InstanceBus : public QObject {
    Q_OBJECT
public:
    enum class Delivery { NoBus, NobodyThere, Delivered };

    // Takes `name` on the session bus and answers its calls; null when there is no bus or
    // another process owns the name. The name is released when the object goes.
    static std::unique_ptr<InstanceBus> serve(const QString &name);
    // Hands `paths` to the owner of `name`, waiting at most `timeoutMs` for its answer.
    static Delivery send(const QString &name, const QStringList &paths, int timeoutMs = 5000);

signals:
    void openRequested(const QStringList &paths);

protected:
    InstanceBus() = default;
};

} // namespace quorvel
