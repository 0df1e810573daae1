#pragma once

#include "store/type_registry.h"

#include <utility>
#include <vector>

// Hand-built frames, for files that the store itself would never write.
namespace frames {

// length + body + CRC-32, where body is the key and value bytes.
QByteArray frame(const QByteArray &body);
QByteArray keyBytes(const QString &key);
QByteArray valueFrame(const QString &key, const quorvel::store::Value &value, const quorvel::store::TypeRegistry &types);
QByteArray deletionFrame(const QString &key);
// A record of type `typeId` written field by field, in the given order.
QByteArray recordFrame(const QString &key, int typeId, const std::vector<std::pair<int, quorvel::store::Value>> &fields,
                       const quorvel::store::TypeRegistry &types);

} // namespace frames
