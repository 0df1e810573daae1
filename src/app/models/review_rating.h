#pragma once

#include <QString>
#include <optional>

namespace quorvel {

// The four grades of a review (ordinals 0 to 3). History records store the name.
enum class ReviewRating { again = 0, hard = 1, good = 2, easy = 3 };

QString reviewRatingName(ReviewRating r);                 // "again", ...
QString reviewRatingText(ReviewRating r);                 // "ReviewRating.again", ...
std::optional<ReviewRating> reviewRatingFromName(const QString &name);

} // namespace quorvel
