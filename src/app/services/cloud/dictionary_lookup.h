#pragma once

#include "models/ecdict_entry.h"

#include <QCoroTask>

#include <optional>

namespace quorvel {

// What the word book needs from the dictionary client. Both calls never fail: a missing
// word, a network error or a bad answer all give nothing.
class DictionaryLookup {
public:
    virtual ~DictionaryLookup() = default;
    virtual QCoro::Task<std::optional<EcdictEntry>> queryWord(QString word) = 0;
    // Local path of the word's pronunciation (downloaded once, then cached).
    virtual QCoro::Task<std::optional<QString>> getTtsAudio(QString word) = 0;
};

} // namespace quorvel
