#include "utils/app_date_utils.h"

namespace quorvel {

namespace {
std::function<QDateTime()> &clockOverride() {
    static std::function<QDateTime()> f;
    return f;
}
} // namespace

void AppDateUtils::setNowOverride(std::function<QDateTime()> clock) { clockOverride() = std::move(clock); }

QDateTime AppDateUtils::now() {
    if (const auto &f = clockOverride()) return f().toUTC();
    return QDateTime::currentDateTimeUtc();
}

QDateTime AppDateUtils::localNow() { return now().toLocalTime(); }

QDateTime AppDateUtils::localMidnight(const QDate &date) {
    QDateTime t(date, QTime(0, 0), Qt::LocalTime);
    // Where a zone skips midnight (a DST change at 00:00), the day starts at the first
    // wall-clock time that exists.
    if (!t.isValid()) t = QDateTime(date, QTime(1, 0), Qt::LocalTime);
    return t;
}

QDateTime AppDateUtils::todayLocal() { return localMidnight(localNow().date()); }

QDateTime AppDateUtils::toLocalDate(const QDateTime &instant) { return localMidnight(instant.toLocalTime().date()); }

// The date is compared as t carries it: local dates (the statistics' day keys) compare
// by their local calendar day.
bool AppDateUtils::isToday(const QDateTime &t) { return t.date() == localNow().date(); }

// "Tomorrow" is the next calendar day, so a 23- or 25-hour day around a DST change
// does not shift the label.
bool AppDateUtils::isTomorrow(const QDateTime &t) { return t.date() == localNow().date().addDays(1); }

QString AppDateUtils::formatDayLabel(const QDateTime &t) {
    if (isToday(t)) return QStringLiteral("今天");
    if (isTomorrow(t)) return QStringLiteral("明天");
    return QStringLiteral("%1/%2").arg(t.date().month()).arg(t.date().day());
}

QString AppDateUtils::formatRelativeTime(const QDateTime &t) {
    const qint64 ms = t.msecsTo(localNow());  // negative for times in the future
    const qint64 minutes = ms / 60000;
    if (minutes < 1) return QStringLiteral("刚刚");
    if (minutes < 60) return QStringLiteral("%1分钟前").arg(minutes);
    const qint64 hours = ms / 3600000;
    if (hours < 24) return QStringLiteral("%1小时前").arg(hours);
    const qint64 days = ms / 86400000;
    if (days > 6) return formatChineseDate(t);
    return QStringLiteral("%1天前").arg(days);
}

QString AppDateUtils::formatChineseDate(const QDateTime &t) {
    const QDate d = t.toLocalTime().date();
    return QStringLiteral("%1月%2日").arg(d.month()).arg(d.day());
}

QString AppDateUtils::formatShortDate(const QDateTime &t) {
    const QDate d = t.toLocalTime().date();
    return QStringLiteral("%1/%2").arg(d.month(), 2, 10, QLatin1Char('0')).arg(d.day(), 2, 10, QLatin1Char('0'));
}

QDateTime AppDateUtils::parseApiTime(const QString &text) {
    QString t = text.trimmed();
    // The fraction after the seconds: keep its first three digits.
    const qsizetype dot = t.indexOf(QLatin1Char('.'), t.indexOf(QLatin1Char('T')) + 1);
    if (dot > 0) {
        qsizetype end = dot + 1;
        while (end < t.size() && t[end].isDigit()) ++end;
        if (end - dot - 1 > 3) t.remove(dot + 4, end - dot - 4);
    }
    return QDateTime::fromString(t, Qt::ISODateWithMs);
}

QString AppDateUtils::toApiString(const QDateTime &t) {
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QString AppDateUtils::getTimeZoneOffset() {
    const int offset = localNow().offsetFromUtc();
    const int abs = offset < 0 ? -offset : offset;
    return QStringLiteral("%1%2:%3")
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(abs / 3600, 2, 10, QLatin1Char('0'))
        .arg((abs / 60) % 60, 2, 10, QLatin1Char('0'));
}

} // namespace quorvel
