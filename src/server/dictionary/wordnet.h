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
    // True when a synset spells the lemma in lower case: "paris" only ever appears as
    // "Paris", so it gets no plural.
    bool common = false;

    std::size_t senseCount() const
    {
        std::size_t n = 0;
        for (const auto &s : senses)
            n += s.size();
        return n;
    }
    bool has(Pos pos) const { return !senses[static_cast<int>(pos)].empty(); }
};

struct WordNet {
    // Lower-case lemma with spaces between words ("ice cream").
    std::unordered_map<std::string, Lemma> lemmas;
    // Exception lists: inflected form -> base forms, per part of speech.
    std::array<std::unordered_map<std::string, std::vector<std::string>>, 4> exceptions;
};

// Reads index.*, data.* and *.exc from `dir` (the layout of Debian's wordnet-base). A part
// of speech whose files are missing is skipped; no index file at all is an error
// (std::runtime_error).
WordNet readWordNet(const std::filesystem::path &dir);

} // namespace qserver::dict
