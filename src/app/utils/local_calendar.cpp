/*
 * Implements LocalCalendar::dayOf by caching one local offset per UTC day, taken from the offsets
 * at the day's first and last millisecond, and adding it arithmetically. A day whose two offsets
 * differ is marked kMixed and converted exactly each time.
 */
#include "utils/local_calendar.h"

namespace quorvel {

namespace {
constexpr qint64 kDayMs = 86400000;
constexpr qint64 kUnixEpochJulianDay = 2440588;

// This rounds toward negative infinity, so -1 ms falls on UTC day -1, the day before the epoch.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int offsetAt(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).offsetFromUtc(); }
} // namespace

qint64 LocalCalendar::dayOf(qint64 utcMs) {
    const qint64 utcDay = floorDiv(utcMs, kDayMs);
    auto it = m_offsetByUtcDay.find(utcDay);
    if (it == m_offsetByUtcDay.end()) {
        const int start = offsetAt(utcDay * kDayMs);
        const int end = offsetAt(utcDay * kDayMs + kDayMs - 1);
        it = m_offsetByUtcDay.emplace(utcDay, start == end ? start : kMixed).first;
    }
    if (it->second == kMixed)
        return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toLocalTime().date().toJulianDay();
    return floorDiv(utcMs + qint64(it->second) * 1000, kDayMs) + kUnixEpochJulianDay;
}

} // namespace quorvel
