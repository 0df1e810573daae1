/*
 * Derives the inflected forms of an English lemma: verb tenses and participles, noun plurals and
 * adjective comparison. The Inflector constructor turns WordNet's exception lists around, from
 * form to bases into base to sorted forms for each part of speech. inflect then uses those
 * irregular forms first and falls back to the regular spelling functions for anything they lack.
 * Small helpers estimate syllables, decide when a final consonant doubles, and split irregular
 * past forms into past tense and participle. Forms::exchange writes the result as key:form pairs
 * joined by slashes.
 */
#include "inflection.h"

#include <algorithm>
#include <unordered_set>

namespace qserver::dict {
namespace {

bool isVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

bool endsWith(const std::string &s, const std::string &suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool plainWord(const std::string &w)
{
    if (w.size() < 2)
        return false;
    return std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Estimates syllables by counting runs of vowels, where a y after a consonant counts as a vowel:
// "happy" gives a and y, two groups; "make" gives two and then loses one for its silent e; "table"
// keeps two because its e follows l.
int vowelGroups(const std::string &w)
{
    int groups = 0;
    bool in = false;
    for (std::size_t i = 0; i < w.size(); ++i) {
        // "y" after a consonant sounds as a vowel (try, happy).
        const bool v = isVowel(w[i]) || (w[i] == 'y' && i > 0 && !isVowel(w[i - 1]));
        // A new group starts only on a vowel that follows a non-vowel, so "rain" counts a and i as
        // one group.
        if (v && !in)
            ++groups;
        in = v;
    }
    // A silent final "e" (make, nice) is not a syllable.
    if (groups > 1 && endsWith(w, "e") && !endsWith(w, "le") && !isVowel(w[w.size() - 2]))
        --groups;
    return groups;
}

// stop -> stopp-, but not rain, fix, play, visit (two syllables: the exception lists
// carry the doubled forms of longer words such as "occurred").
bool doublesFinalConsonant(const std::string &w)
{
    // Doubling needs one syllable ending consonant, vowel, consonant: "stop" has o between t and p
    // and gives stopp-; "rain" fails because a precedes i; a final w, x or y never doubles (play,
    // fix).
    const std::size_t n = w.size();
    if (n < 3 || vowelGroups(w) != 1)
        return false;
    const char last = w[n - 1];
    return !isVowel(last) && last != 'w' && last != 'x' && last != 'y' && isVowel(w[n - 2]) && !isVowel(w[n - 3]);
}

bool consonantY(const std::string &w) { return w.size() >= 2 && w.back() == 'y' && !isVowel(w[w.size() - 2]); }

bool sibilantEnd(const std::string &w)
{
    return endsWith(w, "s") || endsWith(w, "x") || endsWith(w, "z") || endsWith(w, "ch") || endsWith(w, "sh");
}

// Accepts the regular third-person spellings of `base` and the two irregular ones, so "tries" for
// "try" and "has" for "have" both count.
bool isThirdPerson(const std::string &form, const std::string &base)
{
    return form == base + "s" || form == base + "es" || (consonantY(base) && form == base.substr(0, base.size() - 1) + "ies")
        || (base == "have" && form == "has") || (base == "be" && form == "is");
}

// ran/run, came/come, became/become: one vowel changed to "a" from "u" or "o" is the
// past tense alone; the participle is the base (sat/sit is both).
bool pastWithBaseParticiple(const std::string &form, const std::string &base)
{
    // Only forms of the same length with exactly one differing letter qualify, and that letter
    // must be a in the form and u or o in the base: "ran"/"run" passes, "sat"/"sit" (i in the
    // base) does not.
    if (form.size() != base.size())
        return false;
    int diffs = 0;
    bool vowelToA = false;
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (form[i] != base[i]) {
            ++diffs;
            vowelToA = form[i] == 'a' && (base[i] == 'u' || base[i] == 'o');
        }
    }
    return diffs == 1 && vowelToA;
}

// Verbs whose past tense and participle are the base itself: the exception lists only
// hold forms that differ from the base, so these would otherwise get "readed", "putted".
bool unchangedPast(const std::string &verb)
{
    // Built once on the first call; membership alone decides, and no spelling rule is applied.
    static const std::unordered_set<std::string> verbs = {
        "bet", "bid", "broadcast", "burst", "cast", "cost", "cut", "forecast", "hit", "hurt", "let", "offset",
        "put", "quit", "read", "reset", "rid", "set", "shed", "shut", "slit", "split", "spread", "thrust",
        "upset", "beset", "outbid", "overcast", "typeset", "undercut", "preset", "recast", "reread"};
    return verbs.count(verb) > 0;
}

// Strict mode accepts only -en and -wn (taken, shown); loose mode also accepts -n and -ne, which
// catches "done" and "gone" but also "began".
bool participleEnding(const std::string &w, bool strict)
{
    if (endsWith(w, "en") || endsWith(w, "wn"))
        return true;
    return !strict && (endsWith(w, "n") || endsWith(w, "ne"));
}

// Past forms from the exception list, split into past tense and past participle.
void splitPastForms(const std::vector<std::string> &forms, const std::string &base, std::string &past, std::string &participle)
{
    // With a single exception form: an -en/-wn form is only the participle and the past tense is
    // regular ("shown" gives showed/shown); a one-vowel change to a keeps the base as participle;
    // anything else serves as both.
    if (forms.size() == 1) {
        const auto &f = forms.front();
        if (participleEnding(f, /*strict=*/true)) { // shown: showed / shown
            past = regularPast(base);
            participle = f;
        } else if (pastWithBaseParticiple(f, base)) {
            past = f;
            participle = base;
        } else { // kept, taught, left
            past = participle = f;
        }
        return;
    }
    // With several forms, p collects past-tense candidates and d collects participle candidates by
    // the loose ending test, e.g. "rode" and "ridden" for "ride".
    std::vector<std::string> p, d;
    for (const auto &f : forms)
        (participleEnding(f, false) ? d : p).push_back(f);
    // When the ending test puts every form on one side, a u that the base lacks marks the
    // participle instead: for "begin" both "began" and "begun" end in n, so the retry sends
    // "begun" to d and "began" to p.
    if (p.empty() || d.empty()) {
        // began/begun, sang/sung, drank/drunk: the "u" form is the participle.
        p.clear();
        d.clear();
        for (const auto &f : forms)
            (f.find('u') != std::string::npos && base.find('u') == std::string::npos ? d : p).push_back(f);
    }
    // If one side is still empty, the other side fills it, so neither output is left blank.
    if (p.empty())
        p = d;
    if (d.empty())
        d = p;
    // The forms arrive sorted by the Inflector constructor, so front() is the alphabetically first
    // candidate and the choice is the same on every run.
    past = p.front();
    participle = d.front();
}

} // namespace

// Gives an empty string for no items; pairs appear in the order items holds them.
std::string Forms::exchange() const
{
    std::string out;
    for (const auto &[key, form] : items) {
        if (!out.empty())
            out += '/';
        out += key;
        out += ':';
        out += form;
    }
    return out;
}

// "city" becomes "cities" and "box" becomes "boxes"; a vowel before y, as in "day", gives a plain
// "days".
std::string regularPlural(const std::string &noun)
{
    if (consonantY(noun))
        return noun.substr(0, noun.size() - 1) + "ies";
    if (sibilantEnd(noun))
        return noun + "es";
    return noun + "s";
}

// Unlike the plural rule, a final o also takes -es here: "go" gives "goes".
std::string regularThirdPerson(const std::string &verb)
{
    if (consonantY(verb))
        return verb.substr(0, verb.size() - 1) + "ies";
    if (sibilantEnd(verb) || endsWith(verb, "o"))
        return verb + "es";
    return verb + "s";
}

// The checks run in this order: a final e takes only d ("bake" gives "baked"), consonant plus y
// becomes -ied ("try" gives "tried"), then a doubled consonant ("stop" gives "stopped").
std::string regularPast(const std::string &verb)
{
    if (endsWith(verb, "e"))
        return verb + "d";
    if (consonantY(verb))
        return verb.substr(0, verb.size() - 1) + "ied";
    if (doublesFinalConsonant(verb))
        return verb + verb.back() + "ed";
    return verb + "ed";
}

// "die" gives "dying" and "see" gives "seeing"; a final e is dropped only in words longer than two
// letters, so "be" falls through to "being".
std::string regularPresentParticiple(const std::string &verb)
{
    if (endsWith(verb, "ie"))
        return verb.substr(0, verb.size() - 2) + "ying";
    if (endsWith(verb, "ee") || endsWith(verb, "ye") || endsWith(verb, "oe"))
        return verb + "ing";
    if (endsWith(verb, "e") && verb.size() > 2)
        return verb.substr(0, verb.size() - 1) + "ing";
    if (doublesFinalConsonant(verb))
        return verb + verb.back() + "ing";
    return verb + "ing";
}

// Exception lists map a form to its bases; this turns them into base to forms for each part of
// speech and drops entries where form and base are equal.
Inflector::Inflector(const WordNet &wn)
{
    for (const Pos p : kAllPos)
        for (const auto &[form, bases] : wn.exceptions[static_cast<int>(p)])
            for (const auto &b : bases)
                if (b != form)
                    m_reverse[static_cast<int>(p)][b].push_back(form);
    // Deterministic choice when a base has several forms of one kind.
    for (auto &r : m_reverse)
        for (auto &[b, forms] : r)
            std::sort(forms.begin(), forms.end());
}

Forms Inflector::inflect(const std::string &lemma, const Lemma &info) const
{
    Forms forms;
    // Anything shorter than two letters, or with characters other than a to z (capitals, spaces,
    // hyphens), gets empty Forms.
    if (!plainWord(lemma))
        return forms;

    // Verb forms are produced only when the lemma has verb senses and Lemma::common holds for
    // them; "be" takes a fixed set instead of the lookup below.
    if (info.has(Pos::Verb) && info.common(Pos::Verb)) {
        if (lemma == "be") {
            forms.items = {{'p', "was"}, {'d', "been"}, {'i', "being"}, {'3', "is"}};
        } else {
            std::vector<std::string> pastForms;
            std::string ing, third;
            const auto &rev = m_reverse[static_cast<int>(Pos::Verb)];
            if (const auto it = rev.find(lemma); it != rev.end()) {
                for (const auto &f : it->second) {
                    // Exception entries that contain a space are skipped.
                    if (f.find(' ') != std::string::npos)
                        continue;
                    // Each form is sorted by kind: -ing forms, third-person forms, and all others
                    // as past candidates; for the first two kinds only the first form, the
                    // alphabetically earliest, is kept.
                    if (endsWith(f, "ing"))
                        ing = ing.empty() ? f : ing;
                    else if (isThirdPerson(f, lemma))
                        third = third.empty() ? f : third;
                    else
                        pastForms.push_back(f);
                }
            }
            // Without exception past forms, listed unchanged verbs reuse the base ("cut"), and the
            // rest take the regular past for both ("walked").
            std::string past, participle;
            if (pastForms.empty() && unchangedPast(lemma))
                past = participle = lemma;
            else if (pastForms.empty())
                past = participle = regularPast(lemma);
            else
                splitPastForms(pastForms, lemma, past, participle);
            // The verb keys are pushed in the order p, d, i, 3, ahead of the noun and adjective
            // keys, so exchange() lists them in that order.
            forms.items.push_back({'p', past});
            forms.items.push_back({'d', participle});
            forms.items.push_back({'i', ing.empty() ? regularPresentParticiple(lemma) : ing});
            forms.items.push_back({'3', third.empty() ? regularThirdPerson(lemma) : third});
        }
    }

    if (info.has(Pos::Noun) && info.common(Pos::Noun)) {
        const auto &rev = m_reverse[static_cast<int>(Pos::Noun)];
        const auto it = rev.find(lemma);
        // The noun's first exception form, alphabetically, is taken as its plural.
        if (it != rev.end() && !it->second.empty()) {
            forms.items.push_back({'s', it->second.front()});
        } else {
            // news, scissors, physics: already plural or uncountable. Not bus, gas, glass,
            // iris, photos' singular "photo".
            const bool looksPlural = endsWith(lemma, "s") && !endsWith(lemma, "ss") && !endsWith(lemma, "us")
                && !endsWith(lemma, "is") && !endsWith(lemma, "as") && !endsWith(lemma, "os");
            // A noun ending in s gets no plural unless it ends in -ss, -us, -is, -as or -os:
            // "news" gets none, "bus" gets "buses", "glass" gets "glasses".
            if (!looksPlural)
                forms.items.push_back({'s', regularPlural(lemma)});
        }
    }

    if (info.has(Pos::Adj) && info.common(Pos::Adj)) {
        // Comparison by rule only where the adjective is the word's main use: not the
        // adjective senses of "go" or "left".
        bool mainlyAdjective = true;
        // mainlyAdjective holds only if the adjective weight is at least the weight of each other
        // part of speech; it gates the rule-based forms, not the exception-list forms.
        for (const Pos p : {Pos::Noun, Pos::Verb, Pos::Adv})
            mainlyAdjective = mainlyAdjective && info.weight(Pos::Adj) >= info.weight(p);
        const auto &rev = m_reverse[static_cast<int>(Pos::Adj)];
        std::string comparative, superlative;
        if (const auto it = rev.find(lemma); it != rev.end()) {
            for (const auto &f : it->second) {
                // Exception forms ending in st are superlatives and the rest are comparatives; the
                // first of each kind wins.
                if (endsWith(f, "st"))
                    superlative = superlative.empty() ? f : superlative;
                else
                    comparative = comparative.empty() ? f : comparative;
            }
        } else if (mainlyAdjective && vowelGroups(lemma) == 1 && !endsWith(lemma, "ed")) {
            // Long adjectives compare with "more"/"most"; only short ones inflect.
            if (endsWith(lemma, "e")) {
                // A final e takes only r and st: "nice" gives "nicer" and "nicest".
                comparative = lemma + "r";
                superlative = lemma + "st";
            } else if (consonantY(lemma)) {
                // "dry" gives "drier" and "driest".
                const auto stem = lemma.substr(0, lemma.size() - 1);
                comparative = stem + "ier";
                superlative = stem + "iest";
            } else {
                // "big" doubles to "bigger" and "biggest"; "tall" has two consonants at the end
                // and does not double.
                const std::string stem = doublesFinalConsonant(lemma) ? lemma + lemma.back() : lemma;
                comparative = stem + "er";
                superlative = stem + "est";
            }
        }
        // An adjective with no exception forms and no matching rule adds no keys.
        if (!comparative.empty())
            forms.items.push_back({'r', comparative});
        if (!superlative.empty())
            forms.items.push_back({'t', superlative});
    }
    return forms;
}

} // namespace qserver::dict
