/*
 * Turns a rating into a new interval in days and a new ease factor, then sets the due time to now
 * plus that interval. Words and sentences both go through next. Words treat interval 0 as never
 * reviewed; sentences always pass false.
 */
#include "services/review/review_algorithm.h"

#include "utils/app_date_utils.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {
double clampEase(double e) { return std::clamp(e, ReviewAlgorithm::kMinEase, ReviewAlgorithm::kMaxEase); }
// Rounded half away from zero (std::round), then kept within 1..36500 days.
qint64 scaled(double product) {
    // Example: interval 10 at ease 2.5, rated good, gives 25. Rated easy it gives 10 × 2.5 × 1.3 =
    // 32.5, rounded to 33.
    return std::clamp(qint64(std::llround(product)), qint64(1), ReviewAlgorithm::kMaxInterval);
}
// Adds whole 24-hour spans to now, not calendar days.
QDateTime dueAfter(qint64 days) { return AppDateUtils::now().addMSecs(days * 86400000LL); }
} // namespace

ReviewAlgorithm::Schedule ReviewAlgorithm::next(qint64 interval, double ease, ReviewRating rating, bool neverReviewed) {
    const double i = double(interval);
    switch (rating) {
    // Again drops the interval to one day whatever it was. The ease falls by 0.2 but stops at the
    // floor: 1.4 becomes 1.3, not 1.2.
    case ReviewRating::again: return {1, clampEase(ease - 0.2)};
    case ReviewRating::hard: return {neverReviewed ? 1 : scaled(i * 1.2), clampEase(ease - 0.15)};
    // Good passes the ease through unchanged and unclamped.
    case ReviewRating::good: return {neverReviewed ? 1 : scaled(i * ease), ease};
    case ReviewRating::easy: return {neverReviewed ? 4 : scaled(i * ease * 1.3), clampEase(ease + 0.15)};
    }
    return {interval, ease};
}

void ReviewAlgorithm::updateSentenceAfterReview(Sentence &s, ReviewRating rating) {
    const Schedule n = next(s.interval, s.easeFactor, rating, false);
    s.interval = n.interval;
    s.easeFactor = n.easeFactor;
    s.nextReview = dueAfter(n.interval);
}

void ReviewAlgorithm::updateWordAfterReview(Word &w, ReviewRating rating) {
    const Schedule n = next(w.interval, w.easeFactor, rating, w.interval == 0);
    w.interval = n.interval;
    w.easeFactor = n.easeFactor;
    w.nextReview = dueAfter(n.interval);
}

std::shared_ptr<Word> ReviewAlgorithm::createNewWord(const QString &word, const QString &groupId) {
    return Word::create(word, groupId);
}

std::vector<std::shared_ptr<Word>> ReviewAlgorithm::getDueWords(const std::vector<std::shared_ptr<Word>> &words) {
    const QDateTime now = AppDateUtils::now();
    std::vector<std::shared_ptr<Word>> due;
    for (const auto &w : words)
        if (w->nextReview.isValid() && w->nextReview < now) due.push_back(w);
    return due;
}

} // namespace quorvel
