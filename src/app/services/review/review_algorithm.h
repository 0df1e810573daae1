#pragma once

#include "models/review_rating.h"
#include "models/sentence.h"
#include "models/word.h"

#include <vector>

namespace quorvel {

// Spaced-repetition scheduler (an SM-2 style ease-factor scheme). Pure functions: callers
// load the record, call these, then set updatedAt, save and write the history entry.
class ReviewAlgorithm {
public:
    static constexpr double kInitialEase = 2.5;
    static constexpr double kMinEase = 1.3;
    static constexpr double kMaxEase = 4.0;
    static constexpr qint64 kMaxInterval = 36500;

    struct Schedule {
        qint64 interval;
        double easeFactor;
    };
    // The new interval and ease factor for an item at (interval, ease) graded `rating`.
    // `neverReviewed` selects the first-review table of words (interval 0).
    static Schedule next(qint64 interval, double easeFactor, ReviewRating rating, bool neverReviewed);

    static void updateSentenceAfterReview(Sentence &sentence, ReviewRating rating);
    static void updateWordAfterReview(Word &word, ReviewRating rating);
    static std::shared_ptr<Word> createNewWord(const QString &word, const QString &groupId);
    // Words whose nextReview lies strictly before now, in input order.
    static std::vector<std::shared_ptr<Word>> getDueWords(const std::vector<std::shared_ptr<Word>> &words);
};

} // namespace quorvel
