/*
 * Reads a WordNet database directory into a WordNet. For each part of speech, readData first maps
 * synset offsets in data.<pos> to cleaned glosses and notes whether any synset spells a word in
 * lower case; the index file then turns each lemma's offsets into gloss lists, and <pos>.exc adds
 * the inflected-form lists. Once all parts of speech are read, the lower-case flags are copied
 * onto the lemmas, cntlist.rev adds tag counts, and lemmas without any gloss are dropped. Pos
 * values serve as indices 0 to 3 into every per-part-of-speech array.
 */
#include "wordnet.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qserver::dict {

const char *wordnetFileName(Pos pos)
{
    switch (pos) {
    case Pos::Noun: return "noun";
    case Pos::Verb: return "verb";
    case Pos::Adj: return "adj";
    case Pos::Adv: return "adv";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

const char *posAbbreviation(Pos pos)
{
    switch (pos) {
    case Pos::Noun: return "n.";
    case Pos::Verb: return "v.";
    case Pos::Adj: return "adj.";
    case Pos::Adv: return "adv.";
    }
    return "";
}

namespace {

std::string underscoresToSpaces(std::string s)
{
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

std::string lower(std::string s)
{
    for (auto &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// "the round fruit of an apple tree; \"an apple a day\"" -> the definition alone.
std::string definitionOf(const std::string &gloss)
{
    // Example: "a fruit; \"an apple a day\"" gives "a fruit", and a gloss made only of a quoted
    // example gives an empty string.
    std::string d = gloss;
    const auto example = d.find("; \"");
    if (example != std::string::npos)
        d.erase(example);
    else if (!d.empty() && d.front() == '"')
        d.clear();
    while (!d.empty() && (d.back() == ' ' || d.back() == ';' || d.back() == '\r'))
        d.pop_back();
    while (!d.empty() && d.front() == ' ')
        d.erase(d.begin());
    return d;
}

struct Synset {
    std::string gloss;
};

// data.<pos>: "offset lex_filenum ss_type w_cnt word lex_id ... | gloss". The licence
// header lines start with a space.
using LowerSeen = std::unordered_map<std::string, std::array<bool, 4>>;

void readData(const std::filesystem::path &file, int pos, std::unordered_map<std::string, std::string> &glosses,
              LowerSeen &lowerSeen)
{
    std::ifstream in(file);
    if (!in)
        return;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == ' ')
            continue;
        const auto bar = line.find(" | ");
        std::istringstream fields(line.substr(0, bar));
        std::string offset, lexFile, type, countHex;
        // The word count is hexadecimal in the file: "0a" means 10 word and lex_id pairs follow.
        if (!(fields >> offset >> lexFile >> type >> countHex))
            continue;
        int count = 0;
        try {
            count = std::stoi(countHex, nullptr, 16);
        } catch (...) {
            continue;
        }
        // A line with fewer pairs than its count stops early and keeps the words read so far.
        for (int i = 0; i < count; ++i) {
            std::string word, lexId;
            if (!(fields >> word >> lexId))
                break;
            // Adjective markers: "ready_to_hand(p)".
            if (const auto paren = word.find('('); paren != std::string::npos && word.back() == ')')
                word.erase(paren);
            const std::string key = lower(underscoresToSpaces(word));
            // A missing key gets a value-initialised array, so every flag starts false.
            bool &seen = lowerSeen[key][pos];
            // Once true, a flag stays true: "Paris" gives false because lower("Paris") is "paris",
            // but any later synset spelling it "paris" sets it.
            seen = seen || word == lower(word);
        }
        // Keyed by the offset string exactly as written, which is how the index file lists its
        // offsets; a line with no " | " keeps an empty gloss.
        glosses[offset] = bar == std::string::npos ? std::string() : definitionOf(line.substr(bar + 3));
    }
}

} // namespace

WordNet readWordNet(const std::filesystem::path &dir)
{
    WordNet wn;
    LowerSeen lowerSeen;
    bool anyIndex = false;
    // glosses is rebuilt for each part of speech, so an index offset only resolves against the
    // data file of its own part of speech.
    for (const Pos pos : kAllPos) {
        const std::string name = wordnetFileName(pos);
        std::unordered_map<std::string, std::string> glosses;
        readData(dir / ("data." + name), static_cast<int>(pos), glosses, lowerSeen);

        std::ifstream index(dir / ("index." + name));
        if (index) {
            anyIndex = true;
            std::string line;
            while (std::getline(index, line)) {
                if (line.empty() || line.front() == ' ')
                    continue;
                // lemma pos synset_cnt p_cnt [ptr_symbol...] sense_cnt tagsense_cnt offsets...
                std::istringstream f(line);
                std::string lemma, p;
                int synsets = 0, pointers = 0;
                if (!(f >> lemma >> p >> synsets >> pointers))
                    continue;
                std::string skip;
                for (int i = 0; i < pointers; ++i)
                    f >> skip;
                f >> skip >> skip; // sense_cnt, tagsense_cnt
                // Creates the lemma even when none of its offsets has a gloss; such entries are
                // removed before returning.
                auto &senses = wn.lemmas[underscoresToSpaces(lemma)].senses[static_cast<int>(pos)];
                for (int i = 0; i < synsets; ++i) {
                    std::string offset;
                    if (!(f >> offset))
                        break;
                    const auto g = glosses.find(offset);
                    // Offsets missing from the data file, and empty glosses, add no sense.
                    if (g != glosses.end() && !g->second.empty())
                        senses.push_back(g->second);
                }
            }
        }

        std::ifstream exc(dir / (name + ".exc"));
        std::string line;
        while (exc && std::getline(exc, line)) {
            std::istringstream f(line);
            std::string form, base;
            if (!(f >> form))
                continue;
            // A form listed twice appends its bases to the same list.
            auto &bases = wn.exceptions[static_cast<int>(pos)][underscoresToSpaces(form)];
            while (f >> base)
                bases.push_back(underscoresToSpaces(base));
        }
    }
    // Only the index files are required; missing data, exception or count files just leave fewer
    // glosses and no exceptions or counts.
    if (!anyIndex)
        throw std::runtime_error("no WordNet index files in " + dir.string());
    for (auto &[word, lemma] : wn.lemmas) {
        const auto seen = lowerSeen.find(word);
        if (seen != lowerSeen.end())
            lemma.lowerCase = seen->second;
    }
    // "run%2:38:00:: 3 12": lemma, synset type (1 noun, 2 verb, 3 adjective, 4 adverb,
    // 5 adjective satellite), sense number, tag count. Optional: without it every part
    // of speech weighs by its number of senses.
    std::ifstream counts(dir / "cntlist.rev");
    std::string line;
    while (counts && std::getline(counts, line)) {
        const auto pct = line.find('%');
        if (pct == std::string::npos || pct + 1 >= line.size())
            continue;
        // Parses what follows the first space: "run%2:38:00:: 3 12" gives sense 3 and count 12.
        std::istringstream f(line.substr(line.find(' ') == std::string::npos ? line.size() : line.find(' ')));
        unsigned sense = 0, count = 0;
        if (!(f >> sense >> count))
            continue;
        const char type = line[pct + 1];
        // Example: '2' gives 1 (verb), and satellites ('5') count as adjectives (2); any other
        // digit gives -1 and the line is skipped.
        const int pos = type == '1' ? 0 : type == '2' ? 1 : (type == '3' || type == '5') ? 2 : type == '4' ? 3 : -1;
        const auto it = wn.lemmas.find(underscoresToSpaces(lower(line.substr(0, pct))));
        // Counts from every sense of the lemma in that part of speech add up.
        if (pos >= 0 && it != wn.lemmas.end())
            it->second.tagCount[pos] += count;
    }
    // Lemmas whose senses all lacked a gloss would make empty entries.
    std::erase_if(wn.lemmas, [](const auto &kv) { return kv.second.senseCount() == 0; });
    return wn;
}

} // namespace qserver::dict
