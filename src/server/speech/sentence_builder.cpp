#include "sentence_builder.h"

#include <cctype>

namespace qserver {

std::optional<std::string> cleanDecoderWord(const std::string &token)
{
    if (token.empty())
        return std::nullopt;
    const char first = token.front();
    // <s>, </s>, <sil>, [NOISE], [BREATH], ++NOISE++: not speech the listener reads.
    if (first == '<' || first == '[' || first == '+')
        return std::nullopt;
    std::string word = token;
    // "read(2)": the dictionary's second pronunciation of the same word.
    if (word.back() == ')') {
        const auto open = word.rfind('(');
        if (open != std::string::npos && open > 0)
            word.erase(open);
    }
    // "d.": the dictionary's spelled-out letter; the sentence brings its own full stop.
    while (!word.empty() && word.back() == '.')
        word.pop_back();
    if (word.empty())
        return std::nullopt;
    return word;
}

namespace {

std::string sentenceText(const std::vector<TimedWord> &words, std::size_t from, std::size_t to)
{
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        std::string w = words[i].word;
        // The model's dictionary is lower case; the pronoun and its contractions are not.
        if (w == "i" || w.rfind("i'", 0) == 0)
            w[0] = 'I';
        if (!text.empty())
            text += ' ';
        text += w;
    }
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    text += '.';
    return text;
}

} // namespace

std::vector<RecognizedSentence> buildSentences(const std::vector<TimedWord> &words, const SentenceRules &rules)
{
    std::vector<RecognizedSentence> out;
    std::size_t begin = 0;
    auto flush = [&](std::size_t end) {
        if (end > begin)
            out.push_back({sentenceText(words, begin, end), words[begin].startMs, words[end - 1].endMs});
        begin = end;
    };
    for (std::size_t i = 1; i < words.size(); ++i) {
        const bool pause = words[i].startMs - words[i - 1].endMs >= rules.pauseMs;
        const bool full = rules.maxWords > 0 && i - begin >= rules.maxWords;
        if (pause || full)
            flush(i);
    }
    flush(words.size());
    return out;
}

} // namespace qserver
