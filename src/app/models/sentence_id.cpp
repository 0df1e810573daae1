#include "models/sentence_id.h"

namespace quorvel {

quint32 sentenceTextHash(const QString &text) {
    quint32 h = 2166136261u;  // FNV-1a over the UTF-16 code units
    for (QChar c : text) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return h & 0x7fffffffu;
}

} // namespace quorvel
