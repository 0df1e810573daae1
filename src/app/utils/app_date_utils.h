#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace quorvel {

// The application's clock and calendar: every stored time stamp is `now()` (UTC);
// "today" and every day boundary of the statistics are local calendar days.
// Tests fix the clock with setNowOverride and the zone with the TZ variable.
class AppDateUtils {
public:
    static QDateTime now();
    static QDateTime localNow();
    static QDateTime todayLocal();
    static QDateTime toLocalDate(const QDateTime &instant);
    static bool isToday(const QDateTime &t);
    static bool isTomorrow(const QDateTime &t);
    static QString formatDayLabel(const QDateTime &t);
    static QString formatRelativeTime(const QDateTime &t);
    static QString formatChineseDate(const QDateTime &t);
    static QString formatShortDate(const QDateTime &t);
    static QString toApiString(const QDateTime &t);
    static QString getTimeZoneOffset();

    // Local midnight of a calendar date (the first valid instant of that day).
    static QDateTime localMidnight(const QDate &date);

    static void setNowOverride(std::function<QDateTime()> clock);
    static void setFixedNow(const QDateTime &t) { setNowOverride([t] { return t.toUTC(); }); }
    static void clearNowOverride() { setNowOverride(nullptr); }
};

} // namespace quorvel
