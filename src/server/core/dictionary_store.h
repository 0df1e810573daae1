#pragma once

#include "database.h"
#include "dictionary/dictionary_builder.h"

#include <QJsonObject>

#include <functional>
#include <optional>

namespace qserver {

// The entry of a word in the fourteen keys the clients read (matchedBy says how it was found).
std::optional<QJsonObject> lookupWord(Database &db, const QString &word);

// Replaces the stored dictionary with what `produce` hands to its sink; returns the count.
qint64 storeDictionary(Database &db, const std::function<void(const std::function<void(const DictEntry &)> &)> &produce);

qint64 dictionarySize(Database &db);

} // namespace qserver
