#pragma once

#include "store/record_codec.h"

#include <QString>

namespace quorvel {

// Where an audio file's bytes live.
enum class StorageType : quint8 { internal = 0, external = 1, pending = 2 };

QString storageTypeName(StorageType t);      // "internal", ...
QString storageTypeText(StorageType t);      // "StorageType.internal", ...

} // namespace quorvel

template <> struct quorvel::store::EnumTraits<quorvel::StorageType> {
    static constexpr quint8 typeId = 7;
    static constexpr const char *typeName = "StorageType";
    // Unknown bytes read as internal, the safe choice: such a file is treated as our copy.
    static quorvel::StorageType fromByte(quint8 b) {
        return b == 1 ? quorvel::StorageType::external : b == 2 ? quorvel::StorageType::pending : quorvel::StorageType::internal;
    }
    static const char *name(quorvel::StorageType t) {
        switch (t) {
        case quorvel::StorageType::external: return "external";
        case quorvel::StorageType::pending: return "pending";
        default: return "internal";
        }
    }
};
