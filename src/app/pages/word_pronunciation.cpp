/*
 * Fetches the word's audio from the dictionary service and plays it once, counting plays under way
 * so `playing` covers overlapping presses.
 */
#include "pages/word_pronunciation.h"

#include "services/cloud/dictionary_lookup.h"
#include "services/playback/short_lived_players.h"

namespace quorvel {

void WordPronunciation::setWord(const QString &word) {
    if (word == m_word) return;
    m_word = word;
    emit wordChanged();
}

QCoro::Task<void> WordPronunciation::playNow() {
    DictionaryLookup *dictionary = context().dictionary;
    if (!dictionary || m_word.isEmpty()) co_return;
    QPointer<WordPronunciation> self(this);
    bool started = false;
    try {
        const std::optional<QString> path = co_await dictionary->getTtsAudio(m_word);
        // The controller may be gone after the wait; no path means nothing to play.
        if (!self || !path) co_return;
        started = true;
        ++m_playing;
        emit playingChanged();
        co_await ShortLivedPlayers::playOnce(*path);
    } catch (const std::exception &) {
        // Nothing is heard; the button stays usable.
    }
    // Only a play that was counted is uncounted, so a failed fetch never drives the count below
    // zero.
    if (!self || !started) co_return;
    --m_playing;
    emit playingChanged();
}

} // namespace quorvel
