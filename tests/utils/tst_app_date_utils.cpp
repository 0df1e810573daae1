/*
 * Tests AppDateUtils: the UTC clock and its override, the zone offset text, API timestamp strings,
 * Chinese relative times and calendar day labels. Each test pins "now" with setFixedNow, and
 * cleanup clears that override after every test function so no pinned time leaks into the next.
 * Local times come from the local helper, so expectations follow whichever zone TZ selects, and
 * zone-specific checks skip unless TZ names a zone they know.
 */
#include "utils/app_date_utils.h"

#include <QTest>
#include <QTimeZone>

using quorvel::AppDateUtils;

// Runs once per time zone (see tests/CMakeLists.txt); expectations that depend on the
// zone are derived from the zone itself or looked up by its name.
class TestAppDateUtils : public QObject {
    Q_OBJECT

    static QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
        // A wall-clock time in the process's local zone; with the defaults it is that day's local
        // midnight.
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
    }

private slots:
    // QtTest calls cleanup after each test function, whether it passed, failed or skipped.
    void cleanup() { AppDateUtils::clearNowOverride(); }

    // The override is returned to the millisecond, and localNow is the same instant expressed in
    // local time.
    void nowIsUtcAndOverridable() {
        QVERIFY(AppDateUtils::now().timeSpec() == Qt::UTC);
        const QDateTime fixed = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
        AppDateUtils::setFixedNow(fixed);
        QCOMPARE(AppDateUtils::now(), fixed);
        QCOMPARE(AppDateUtils::localNow().timeSpec(), Qt::LocalTime);
        QCOMPARE(AppDateUtils::localNow().toMSecsSinceEpoch(), fixed.toMSecsSinceEpoch());
    }

    // The expected offsets are keyed by the TZ value; St John's is checked again in July, where
    // summer time moves it from -03:30 to -02:30, so the offset follows the pinned now rather than
    // the real clock.
    void timeZoneOffset() {
        // January: no daylight saving on the northern hemisphere zones used here.
        AppDateUtils::setFixedNow(QDateTime(QDate(2024, 1, 15), QTime(12, 0), Qt::UTC));
        const QByteArray tz = qgetenv("TZ");
        const QHash<QByteArray, QString> expected{{"Asia/Shanghai", "+08:00"}, {"America/St_Johns", "-03:30"},
                                                  {"Asia/Kathmandu", "+05:45"}, {"UTC", "+00:00"},
                                                  {"America/New_York", "-05:00"}};
        if (!expected.contains(tz)) QSKIP("zone without a table entry");
        QCOMPARE(AppDateUtils::getTimeZoneOffset(), expected.value(tz));
        if (tz == "America/St_Johns") {
            AppDateUtils::setFixedNow(QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::UTC));
            QCOMPARE(AppDateUtils::getTimeZoneOffset(), QStringLiteral("-02:30"));
        }
    }

    // The text is always UTC with milliseconds and a trailing Z; year 987 checks padding to four
    // digits. The local row derives its expectation by conversion, e.g. under Asia/Shanghai
    // 2024-12-31 23:59:59.999 local gives "2024-12-31T15:59:59.999Z".
    void apiString_data() {
        QTest::addColumn<QDateTime>("t");
        QTest::addColumn<QString>("text");
        QTest::newRow("utc with millis") << QDateTime(QDate(2024, 3, 5), QTime(1, 2, 3, 123), Qt::UTC)
                                         << "2024-03-05T01:02:03.123Z";
        QTest::newRow("zero padded") << QDateTime(QDate(987, 1, 2), QTime(0, 0, 0, 7), Qt::UTC) << "0987-01-02T00:00:00.007Z";
        const QDateTime l = local(2024, 12, 31, 23, 59, 59, 999);
        QTest::newRow("local converted to utc")
            << l << l.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
    }
    void apiString() {
        QFETCH(QDateTime, t);
        QFETCH(QString, text);
        QCOMPARE(AppDateUtils::toApiString(t), text);
    }

    // Boundaries: the future and anything under a minute give 刚刚, then whole minutes rounded down
    // (59m59s gives 59), whole hours, and days up to six; an empty text means seven days or more
    // fall back to the Chinese date.
    void relativeTime_data() {
        QTest::addColumn<qint64>("agoMs");
        QTest::addColumn<QString>("text");
        const qint64 s = 1000, m = 60 * s, h = 60 * m, d = 24 * h;
        QTest::newRow("future") << -5 * m << "刚刚";
        QTest::newRow("59s") << 59 * s << "刚刚";
        QTest::newRow("1m") << m << "1分钟前";
        QTest::newRow("59m59s") << 59 * m + 59 * s << "59分钟前";
        QTest::newRow("1h") << h << "1小时前";
        QTest::newRow("23h59m") << 23 * h + 59 * m << "23小时前";
        QTest::newRow("24h") << d << "1天前";
        QTest::newRow("6d") << 6 * d << "6天前";
        QTest::newRow("7d") << 7 * d << "";  // the Chinese date
    }
    void relativeTime() {
        QFETCH(qint64, agoMs);
        QFETCH(QString, text);
        // Each row is checked with both a UTC and a local input, so the result depends only on the
        // instant.
        const QDateTime now(QDate(2024, 6, 20), QTime(10, 30), Qt::UTC);
        AppDateUtils::setFixedNow(now);
        const QDateTime t = now.addMSecs(-agoMs);
        const QString expected = text.isEmpty() ? AppDateUtils::formatChineseDate(t) : text;
        QCOMPARE(AppDateUtils::formatRelativeTime(t), expected);
        QCOMPARE(AppDateUtils::formatRelativeTime(t.toLocalTime()), expected);
    }

    void calendarLabels() {
        // Pinned at 22:15 local on 4 March. Day labels give words for today and tomorrow and
        // unpadded M/D otherwise, while formatShortDate pads to MM/dd and also accepts UTC input.
        AppDateUtils::setFixedNow(local(2024, 3, 4, 22, 15).toUTC());
        QCOMPARE(AppDateUtils::todayLocal(), local(2024, 3, 4));
        QCOMPARE(AppDateUtils::formatDayLabel(local(2024, 3, 4)), QStringLiteral("今天"));
        QCOMPARE(AppDateUtils::formatDayLabel(local(2024, 3, 5)), QStringLiteral("明天"));
        QCOMPARE(AppDateUtils::formatDayLabel(local(2024, 3, 6)), QStringLiteral("3/6"));
        QCOMPARE(AppDateUtils::formatDayLabel(local(2024, 12, 25)), QStringLiteral("12/25"));
        QCOMPARE(AppDateUtils::formatShortDate(local(2024, 3, 5, 12)), QStringLiteral("03/05"));
        QCOMPARE(AppDateUtils::formatShortDate(local(2024, 11, 25, 12).toUTC()), QStringLiteral("11/25"));
        QCOMPARE(AppDateUtils::formatChineseDate(local(2024, 3, 5, 12).toUTC()), QStringLiteral("3月5日"));
        // An instant late in the local evening belongs to that local day, whatever its UTC date.
        const QDateTime lateEvening = local(2024, 3, 4, 23, 59);
        QCOMPARE(AppDateUtils::toLocalDate(lateEvening.toUTC()), local(2024, 3, 4));
        // One second past local midnight already belongs to the next local day.
        QCOMPARE(AppDateUtils::toLocalDate(local(2024, 3, 5, 0, 0, 1).toUTC()), local(2024, 3, 5));
    }

    void tomorrowAcrossDaylightSaving() {
        // The evening before a 23-hour day: the next calendar day is still "tomorrow".
        if (qgetenv("TZ") != "America/New_York") QSKIP("daylight-saving zone only");
        // From 23:30 on 9 March, midnight of the 10th is half an hour away and midnight of the
        // 11th only 23.5 hours, since the 10th lasts 23 hours; the 10th must still count as
        // tomorrow.
        AppDateUtils::setFixedNow(local(2024, 3, 9, 23, 30).toUTC());
        QVERIFY(AppDateUtils::isTomorrow(local(2024, 3, 10)));
        QCOMPARE(AppDateUtils::formatDayLabel(local(2024, 3, 10)), QStringLiteral("明天"));
        AppDateUtils::setFixedNow(local(2024, 11, 3, 0, 30).toUTC());  // a 25-hour day
        QVERIFY(AppDateUtils::isToday(local(2024, 11, 3)));
        QVERIFY(AppDateUtils::isTomorrow(local(2024, 11, 4)));
        // From midnight of 4 November back to midnight of 3 November is -25 hours, since the 3rd
        // has 25 hours in New York.
        QCOMPARE(AppDateUtils::localMidnight(QDate(2024, 11, 4)).secsTo(AppDateUtils::localMidnight(QDate(2024, 11, 3))),
                 -25 * 3600);
    }
};

// Runs the tests under a QCoreApplication; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestAppDateUtils)
#include "tst_app_date_utils.moc"
