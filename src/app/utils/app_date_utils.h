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
    // A time as the service writes it (ISO 8601). Fractions finer than a millisecond are
    // cut, never rounded: ".1236" is .123 and ".999999" stays in its second, so a time
    // never moves past a record stamped within the same millisecond. Invalid when it
    // does not parse.
    static QDateTime parseApiTime(const QString &text);
    static QString getTimeZoneOffset();

    // Local midnight of a calendar date (the first valid instant of that day).
    static QDateTime localMidnight(const QDate &date);

    static void setNowOverride(std::function<QDateTime()> clock);
    static void setFixedNow(const QDateTime &t) { setNowOverride([t] { return t.toUTC(); }); }
    static void clearNowOverride() { setNowOverride(nullptr); }
};

} // namespace quorvel
