#include "phonetics.h"

#include "speech/pronunciation.h"
#include "speech/subprocess.h"

#include <atomic>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qserver::dict {
namespace {

constexpr std::size_t kBatch = 2000;

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto b = line.find_first_not_of(" \t\r");
        const auto e = line.find_last_not_of(" \t\r");
        out.push_back(b == std::string::npos ? std::string() : line.substr(b, e - b + 1));
    }
    // espeak-ng ends its output with an empty line for the end of the input.
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

// Without --stdin, espeak-ng reads its standard input line by line and writes one line
// per clause (with --stdin the lines run together into one text); the line count is checked all the same, and a batch whose count is off is
// halved until the word that merges or splits its lines stands alone (and is dropped if
// it still does not give exactly one line).
void transcribe(const std::vector<std::string> &words, std::size_t from, std::size_t to,
                std::unordered_map<std::string, std::string> &out, std::mutex &mutex)
{
    if (from >= to)
        return;
    std::string input;
    for (std::size_t i = from; i < to; ++i)
        input += words[i] + "\n";
    const auto result = lines(runPipeline({{"espeak-ng", "-q", "--ipa", "-v", "en-us"}}, input,
                                          std::chrono::minutes(5)));
    if (result.size() == to - from) {
        std::lock_guard lock(mutex);
        for (std::size_t i = from; i < to; ++i)
            if (!result[i - from].empty())
                out[words[i]] = result[i - from];
        return;
    }
    if (to - from == 1)
        return;
    const std::size_t mid = from + (to - from) / 2;
    transcribe(words, from, mid, out, mutex);
    transcribe(words, mid, to, out, mutex);
}

} // namespace

std::unordered_map<std::string, std::string> ipaTranscriptions(const std::vector<std::string> &words, unsigned workers)
{
    if (findProgram("espeak-ng").empty())
        throw std::runtime_error("espeak-ng is not installed: no phonetics");
    std::vector<std::string> speakable;
    for (const auto &w : words)
        if (isSpeakableWord(w))
            speakable.push_back(w);

    std::unordered_map<std::string, std::string> out;
    std::mutex mutex;
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    auto work = [&]() {
        try {
            for (;;) {
                const std::size_t from = next.fetch_add(kBatch);
                if (from >= speakable.size())
                    return;
                transcribe(speakable, from, std::min(from + kBatch, speakable.size()), out, mutex);
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
            next = speakable.size();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < std::max(1u, workers); ++i)
        threads.emplace_back(work);
    work();
    for (auto &t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
    return out;
}

} // namespace qserver::dict
