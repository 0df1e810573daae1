#pragma once

#include "wordnet.h"

#include <map>
#include <string>
#include <vector>

namespace qserver::dict {

// The inflected forms of one lemma under the keys of the clients' exchange format:
// p past tense, d past participle, i present participle, 3 third person singular,
// s plural, r comparative, t superlative.
struct Forms {
    std::vector<std::pair<char, std::string>> items; // in the order p d i 3 s r t

    bool empty() const { return items.empty(); }
    // "p:ran/d:run/i:running/3:runs"
    std::string exchange() const;
};

// Regular English spelling rules for one word.
std::string regularPlural(const std::string &noun);
std::string regularPast(const std::string &verb);
std::string regularPresentParticiple(const std::string &verb);
std::string regularThirdPerson(const std::string &verb);

class Inflector {
public:
    explicit Inflector(const WordNet &wn);

    // The forms of `lemma` (a WordNet lemma): irregular ones from the exception lists,
    // the rest by rule. Multi-word lemmas and proper names get none, nouns that look
    // plural already no plural; adjectives get comparison forms from the exception list,
    // or by rule when they have a single syllable.
    Forms inflect(const std::string &lemma, const Lemma &info) const;

private:
    // Base -> its forms in the exception lists, per part of speech.
    std::array<std::unordered_map<std::string, std::vector<std::string>>, 4> m_reverse;
};

} // namespace qserver::dict
