#include "platform/instance_bus.h"

namespace quorvel {

// No session bus on macOS: the single-instance hand-over uses its local socket.
std::unique_ptr<InstanceBus> InstanceBus::serve(const QString &) { return nullptr; }

InstanceBus::Delivery InstanceBus::send(const QString &, const QStringList &, int) { return Delivery::NoBus; }

} // namespace quorvel
