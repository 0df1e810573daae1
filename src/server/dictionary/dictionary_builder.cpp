#include "dictionary_builder.h"

#include "cedict.h"
#include "inflection.h"
#include "phonetics.h"
#include "wordnet.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <unordered_set>

namespace qserver {

using namespace dict;

namespace {

// The clients turn these two characters into a line break.
constexpr const char *kLineBreak = "\\n";
constexpr std::size_t kSensesPerPos = 4;
constexpr std::size_t kChineseGlosses = 6;
constexpr const char *kKeyOrder = "pdi3srt";

std::string join(const std::vector<std::string> &parts, const std::string &sep)
{
    std::string out;
    for (const auto &p : parts) {
        if (!out.empty())
            out += sep;
        out += p;
    }
    return out;
}

// Parts of speech of the lemma, the most used first.
std::vector<Pos> posByWeight(const Lemma &lemma)
{
    std::vector<Pos> order;
    for (const Pos p : kAllPos)
        if (lemma.has(p))
            order.push_back(p);
    std::stable_sort(order.begin(), order.end(), [&](Pos a, Pos b) { return lemma.weight(a) > lemma.weight(b); });
    return order;
}

// "n. the round fruit of a tree\nv. ..." (the break written as backslash-n).
std::string definitionText(const Lemma &lemma)
{
    std::vector<std::string> lines;
    for (const Pos p : posByWeight(lemma)) {
        const auto &senses = lemma.senses[static_cast<int>(p)];
        for (std::size_t i = 0; i < senses.size() && i < kSensesPerPos; ++i)
            lines.push_back(std::string(posAbbreviation(p)) + " " + senses[i]);
    }
    return join(lines, kLineBreak);
}

// ECDICT's form: each part of speech with its share of use in percent, "n:60/v:40".
std::string posText(const Lemma &lemma)
{
    double total = 0;
    for (const Pos p : kAllPos)
        total += lemma.weight(p);
    std::vector<std::string> parts;
    for (const Pos p : posByWeight(lemma)) {
        const auto share = std::lround(100.0 * lemma.weight(p) / total);
        if (share == 0 && !parts.empty())
            continue; // a part of speech hardly ever used
        const char *key = p == Pos::Noun ? "n" : p == Pos::Verb ? "v" : p == Pos::Adj ? "j" : "r";
        parts.push_back(std::string(key) + ":" + std::to_string(share));
    }
    return join(parts, "/");
}

// "n. 苹果；苹果树\nv. ..." when the part of speech is known: "to <word>" glosses are
// verbs; other glosses take the word's main non-verb part of speech in WordNet when one
// clearly dominates. The rest go on a line of their own without a label.
std::string translationText(const std::vector<ChineseGloss> &glosses, const Lemma *lemma)
{
    std::optional<Pos> nonVerb;
    if (lemma) {
        // The non-verb part of speech that carries at least three quarters of the
        // non-verb use ("weather": the noun, not the rare adjective); none when mixed.
        double total = 0;
        for (const Pos p : {Pos::Noun, Pos::Adj, Pos::Adv}) {
            total += lemma->weight(p);
            if (lemma->has(p) && (!nonVerb || lemma->weight(p) > lemma->weight(*nonVerb)))
                nonVerb = p;
        }
        if (nonVerb && lemma->weight(*nonVerb) < 0.75 * total)
            nonVerb.reset();
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> lines; // label -> glosses
    for (const auto &g : glosses) {
        std::string label;
        if (g.verb)
            label = posAbbreviation(Pos::Verb);
        else if (nonVerb)
            label = posAbbreviation(*nonVerb);
        auto it = std::find_if(lines.begin(), lines.end(), [&](const auto &l) { return l.first == label; });
        if (it == lines.end()) {
            lines.push_back({label, {}});
            it = lines.end() - 1;
        }
        it->second.push_back(g.hanzi);
    }
    // Labelled lines first, the unlabelled one last.
    std::stable_partition(lines.begin(), lines.end(), [](const auto &l) { return !l.first.empty(); });
    std::vector<std::string> out;
    for (const auto &[label, items] : lines)
        out.push_back((label.empty() ? std::string() : label + " ") + join(items, "；"));
    return join(out, kLineBreak);
}

bool plainLowerWord(const std::string &w)
{
    return !w.empty() && w.size() <= 32 && w.front() >= 'a' && w.front() <= 'z'
        && std::all_of(w.begin(), w.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '\''; });
}

struct Draft {
    DictEntry entry;
    const Lemma *lemma = nullptr;
};

} // namespace

void buildDictionary(const DictionarySources &sources, const std::function<void(const DictEntry &)> &sink)
{
    const WordNet wn = readWordNet(sources.wordnetDir);
    std::unique_ptr<ReverseCedict> chinese;
    if (!sources.cedictFile.empty())
        chinese = std::make_unique<ReverseCedict>(readCedict(sources.cedictFile));
    const Inflector inflector(wn);

    std::map<std::string, Draft> drafts; // sorted: the output order is stable
    std::map<std::string, Forms> formsOf;

    for (const auto &[word, lemma] : wn.lemmas) {
        Draft &d = drafts[word];
        d.lemma = &lemma;
        d.entry.word = word;
        d.entry.definition = definitionText(lemma);
        d.entry.pos = posText(lemma);
        if (chinese) {
            const auto glosses = chinese->lookup(word, kChineseGlosses);
            if (!glosses.empty())
                d.entry.translation = translationText(glosses, &lemma);
        }
        Forms forms = inflector.inflect(word, lemma);
        if (!forms.empty()) {
            d.entry.exchange = forms.exchange();
            formsOf[word] = std::move(forms);
        }
    }

    // Inflected forms: form -> (lemma, keys). A form of several lemmas ("found": find and
    // found, "lay": lie and lay) points to the most used lemma.
    struct Origin {
        std::string lemma;
        std::string keys;
        double senses = 0;
    };
    std::map<std::string, Origin> origins;
    for (const auto &[lemma, forms] : formsOf) {
        double senses = 0;
        for (const Pos p : kAllPos)
            senses += drafts[lemma].lemma->weight(p);
        for (const auto &[key, form] : forms.items) {
            if (form == lemma)
                continue;
            Origin &o = origins[form];
            if (o.lemma.empty() || senses > o.senses || (senses == o.senses && lemma < o.lemma)) {
                o = {lemma, std::string(), senses};
            }
            if (o.lemma == lemma && o.keys.find(key) == std::string::npos)
                o.keys += key;
        }
    }
    for (auto &[form, origin] : origins) {
        std::string keys;
        for (const char *k = kKeyOrder; *k; ++k)
            if (origin.keys.find(*k) != std::string::npos)
                keys += *k;
        const std::string lemmaRef = "0:" + origin.lemma + "/1:" + keys;
        auto existing = drafts.find(form);
        if (existing != drafts.end()) {
            // A word of its own as well ("left", "found"): keep its meanings, name the lemma.
            auto &ex = existing->second.entry.exchange;
            ex = ex && !ex->empty() ? *ex + "/" + lemmaRef : lemmaRef;
            continue;
        }
        const Draft &base = drafts[origin.lemma];
        Draft d;
        d.lemma = base.lemma;
        d.entry.word = form;
        d.entry.definition = base.entry.definition;
        d.entry.translation = base.entry.translation;
        d.entry.pos = base.entry.pos;
        // The lemma's own forms, not its entry's exchange: that may name a lemma of its own
        // ("left" -> leave), which would give "lefts" two lemmas.
        d.entry.exchange = lemmaRef + "/" + formsOf.at(origin.lemma).exchange();
        drafts.emplace(form, std::move(d));
    }

    // Words WordNet leaves out (the, she, of, because) but CC-CEDICT glosses.
    if (chinese) {
        for (const auto &key : chinese->keys()) {
            if (!plainLowerWord(key) || drafts.count(key))
                continue;
            const auto glosses = chinese->lookup(key, kChineseGlosses);
            if (glosses.empty())
                continue;
            Draft d;
            d.entry.word = key;
            d.entry.translation = translationText(glosses, nullptr);
            drafts.emplace(key, std::move(d));
        }
    }

    if (sources.withPhonetics) {
        std::vector<std::string> words;
        words.reserve(drafts.size());
        for (const auto &[word, d] : drafts)
            words.push_back(word);
        const auto ipa = ipaTranscriptions(words);
        for (auto &[word, d] : drafts)
            if (const auto it = ipa.find(word); it != ipa.end())
                d.entry.phonetic = it->second;
    }

    for (const auto &[word, d] : drafts)
        sink(d.entry);
}

} // namespace qserver
