#pragma once

#include "services/cloud/dictionary_lookup.h"

#include <QHash>
#include <QStringList>

// A dictionary that answers from a table and records what it was asked.
class FakeDictionary : public quorvel::DictionaryLookup {
public:
    QHash<QString, quorvel::EcdictEntry> entries;   // asked word -> entry (its headword may differ)
    QStringList queries;
    QStringList ttsRequests;

    void add(const QString &asked, const QString &headword, const QString &translation) {
        quorvel::EcdictEntry e;
        e.word = headword;
        e.translation = translation;
        entries.insert(asked, e);
    }

    QCoro::Task<std::optional<quorvel::EcdictEntry>> queryWord(QString word) override {
        queries << word;
        if (entries.contains(word)) co_return entries.value(word);
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> getTtsAudio(QString word) override {
        ttsRequests << word;
        co_return std::nullopt;
    }
};
