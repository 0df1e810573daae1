#pragma once

#include <QDate>
#include <QDateTime>

#include <unordered_map>

namespace quorvel {

// Maps instants to local calendar days quickly. Converting every one of hundreds of
// thousands of time stamps through the time-zone database is the slow part of the
// statistics; the local offset is constant over almost every UTC day, so it is looked
// up once per UTC day and applied arithmetically. Days that contain an offset change
// fall back to the exact conversion. Valid for one pass (the zone must not change).
class LocalCalendar {
public:
    // Local calendar day of the instant, as a Julian day number.
    qint64 dayOf(qint64 utcMs);
    qint64 dayOf(const QDateTime &t) { return dayOf(t.toMSecsSinceEpoch()); }
    static qint64 dayOf(const QDate &d) { return d.toJulianDay(); }

private:
    static constexpr int kMixed = 1 << 30;
    std::unordered_map<qint64, int> m_offsetByUtcDay;
};

} // namespace quorvel
