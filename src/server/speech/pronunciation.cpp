#include "pronunciation.h"

#include "subprocess.h"

#include <stdexcept>

namespace qserver {

bool isSpeakableWord(const std::string &word)
{
    if (word.empty() || word.size() > 64)
        return false;
    if (word.front() == ' ' || word.back() == ' ')
        return false;
    bool letter = false;
    char prev = 0;
    for (const char c : word) {
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alpha && c != '\'' && c != '-' && c != ' ')
            return false;
        if (c == ' ' && prev == ' ')
            return false;
        letter = letter || alpha;
        prev = c;
    }
    // "-" or "'''" would make the synthesiser say nothing or read out punctuation.
    return letter;
}

std::string synthesizePronunciation(const std::string &word)
{
    if (!isSpeakableWord(word))
        throw std::invalid_argument("not a speakable word");
    // "--" ends the options: a word such as "-w" is text to speak, not an option that
    // would make espeak-ng write a file.
    const std::vector<Argv> pipeline = {
        {"espeak-ng", "-v", "en-us", "--stdout", "--", word},
        {"lame", "--quiet", "-b", "64", "-", "-"},
    };
    std::string mp3 = runPipeline(pipeline, {}, std::chrono::seconds(20));
    if (mp3.empty())
        throw std::runtime_error("speech synthesis produced no audio");
    return mp3;
}

} // namespace qserver
