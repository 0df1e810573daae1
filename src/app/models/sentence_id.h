#pragma once

#include <QString>

namespace quorvel {

// The hash part of an imported or recognised sentence's id: stable across runs and
// platforms, so the same text gets the same id on every machine.
quint32 sentenceTextHash(const QString &text);

} // namespace quorvel
