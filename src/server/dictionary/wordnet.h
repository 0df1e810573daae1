#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace qserver::dict {

enum class Pos { Noun = 0, Verb = 1, Adj = 2, Adv = 3 };
constexpr std::array<Pos, 4> kAllPos = {Pos::Noun, Pos::Verb, Pos::Adj, Pos::Adv};

// WordNet's file suffix ("noun") and the abbreviation shown before a sense ("n.").
const char *wordnetFileName(Pos pos);
const char *posAbbreviation(Pos pos);

struct Lemma {
    // Glosses of the senses, most frequent first, without their quoted examples.
    std::array<std::vector<std::string>, 4> senses;
    // Per part of speech: a synset spells the lemma in lower case. "paris" only ever
    // appears as "Paris" and the noun "be" as "Be" (beryllium): they get no plural.
    std::array<bool, 4> lowerCase{};
    // Per part of speech: how often its senses were tagged in WordNet's semantic
    // concordance (cntlist.rev), the best measure of use it has: "weather" has more verb
    // senses but is mostly used as a noun.
    std::array<unsigned, 4> tagCount{};

    std::size_t senseCount() const
    {
        std::size_t n = 0;
        for (const auto &s : senses)
            n += s.size();
        return n;
    }
    bool has(Pos pos) const { return !senses[static_cast<int>(pos)].empty(); }
    bool common(Pos pos) const { return lowerCase[static_cast<int>(pos)]; }
    // Weight of a part of speech: tagged uses, sense count breaking ties.
    double weight(Pos pos) const
    {
        const auto i = static_cast<int>(pos);
        return senses[i].empty() ? 0.0 : tagCount[i] + 0.01 * static_cast<double>(senses[i].size());
    }
};

struct WordNet {
    // Lower-case lemma with spaces between words ("ice cream").
    std::unordered_map<std::string, Lemma> lemmas;
    // Exception lists: inflected form -> base forms, per part of speech.
    std::array<std::unordered_map<std::string, std::vector<std::string>>, 4> exceptions;
};

// Reads index.*, data.*, *.exc and cntlist.rev from `dir` (the layout of Debian's wordnet-base). A part
// of speech whose files are missing is skipped; no index file at all is an error
// (std::runtime_error).
WordNet readWordNet(const std::filesystem::path &dir);

} // namespace qserver::dict
