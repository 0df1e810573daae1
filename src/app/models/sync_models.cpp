/*
 * Turns local sync records into the service's JSON and reads pulled records back. Each record type
 * has one fill template that lists its keys, and that template feeds either sink. The QJsonObject
 * overloads of put build the order-free object for readers. The WireWriter overloads append
 * compact bytes in key order straight into a push body. WireWriter grows its buffer with tail and
 * trims it with commit, and it counts keys to place commas, so one writer serves one object.
 * Reader wraps one pulled object with its table name and turns a missing or mistyped value into a
 * ResponseFormatError that names the key and the table.
 */
#include "models/sync_models.h"

#include "utils/app_date_utils.h"
#include "utils/ordered_json.h"
#include "utils/user_error.h"

#include <QJsonValue>

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <stdexcept>

namespace quorvel::syncwire {

// An invalid QDateTime stands for an unset time and becomes JSON null. Any valid time is written
// as the API text.
QJsonValue timeValue(const QDateTime &t) {
    return t.isValid() ? QJsonValue(AppDateUtils::toApiString(t)) : QJsonValue(QJsonValue::Null);
}

// A valid result is normalised to UTC. Text that does not parse gives a default, invalid
// QDateTime, which callers test with isValid.
QDateTime parseTime(const QString &text) {
    QDateTime t = AppDateUtils::parseApiTime(text);
    return t.isValid() ? t.toUTC() : QDateTime();
}

namespace {

// The order-free form, value by value as QJsonObject takes them.
void put(QJsonObject &o, const QString &key, const QString &v) { o.insert(key, v); }
void put(QJsonObject &o, const QString &key, qint64 v) { o.insert(key, v); }
void put(QJsonObject &o, const QString &key, double v) { o.insert(key, v); }
void put(QJsonObject &o, const QString &key, bool v) { o.insert(key, v); }
// Times go through timeValue, so an unset time is null in the object, just as WireWriter::time
// writes it.
void put(QJsonObject &o, const QString &key, const QDateTime &t) { o.insert(key, timeValue(t)); }
// An absent optional still writes its key, as null, so every record of a type carries the same
// keys.
void put(QJsonObject &o, const QString &key, const std::optional<QString> &v) {
    o.insert(key, v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null));
}

// The wire form written straight into the push body: the same bytes as an OrderedJson
// of the QJsonValues above (so the same bytes as QJsonDocument's compact form, key
// order aside), without building a QJsonValue, a UTF-8 copy or a date text per field.
// A push writes every record of a first sync, which made this the larger part of it.
class WireWriter {
public:
    // Only a reference is kept: the caller's array must outlive the writer, and every write lands
    // directly in it.
    explicit WireWriter(QByteArray &out) : m_out(out) {}

    void open() { *tail(1) = '{'; commit(1); }
    void close() { *tail(1) = '}'; commit(1); }

    void key(const QString &k) {
        // Keys are the records' field names: plain ASCII, nothing to escape.
        char *p = tail(k.size() + 4);
        char *const start = p;
        // There is a comma before every key but the first of this writer, so the first key writes
        // "id": and the next one writes ,"name":. The k.size() + 4 bytes reserved above cover the
        // comma, the two quotes and the colon.
        if (m_fields++) *p++ = ',';
        *p++ = '"';
        // Each UTF-16 unit becomes one byte, which is only right because keys are ASCII.
        for (const QChar c : k) *p++ = char(c.unicode());
        *p++ = '"';
        *p++ = ':';
        commit(p - start);
    }

    void text(const QString &v) {
        const qsizetype n = v.size();
        const char16_t *u = reinterpret_cast<const char16_t *>(v.constData());
        // Escapes take at most six bytes per character ("\u001f").
        char *p = tail(n * 6 + 2);
        // p and start bracket what this value writes, so commit keeps exactly p - start bytes.
        char *const start = p;
        *p++ = '"';
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = u[i];
            if (c >= 0x80) {
                // Beyond ASCII: the general writer (UTF-8, a lone surrogate as U+FFFD).
                m_out.resize(m_used);
                // The output is cut back to where this value began, which drops the opening quote
                // and any characters already copied. The general writer then appends the whole
                // string. No commit follows, because those bytes are already in m_out at their
                // final size.
                OrderedJson::writeString(v, m_out);
                return;
            }
            // Printable ASCII other than the quote and the backslash is copied as one byte.
            if (c >= 0x20 && c != '"' && c != '\\') {
                *p++ = char(c);
                continue;
            }
            *p++ = '\\';
            switch (c) {
            case '"': *p++ = '"'; break;
            case '\\': *p++ = '\\'; break;
            case '\b': *p++ = 'b'; break;
            case '\f': *p++ = 'f'; break;
            case '\n': *p++ = 'n'; break;
            case '\r': *p++ = 'r'; break;
            case '\t': *p++ = 't'; break;
            default:
                static const char hex[] = "0123456789abcdef";
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = hex[c >> 4];
                *p++ = hex[c & 0xf];
            }
        }
        *p++ = '"';
        commit(p - start);
    }

    // The buffer is reserved and then copied into, so the literal's n bytes must be exact.
    void literal(const char *s, qsizetype n) {
        std::memcpy(tail(n), s, size_t(n));
        commit(n);
    }
    void null() { literal("null", 4); }
    void boolean(bool v) { v ? literal("true", 4) : literal("false", 5); }

    // A JSON number as QJsonValue holds it: every integer goes through a double.
    void integer(qint64 v) { number(double(v)); }

    void number(double d) {
        if (!std::isfinite(d)) return null();   // JSON has no infinities
        char *p = tail(32);
        char *const start = p;
        // Whole values below 2^53 in magnitude are printed as integers: 3.0 gives "3" and -42.0
        // gives "-42".
        if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0) {
            p = std::to_chars(p, p + 32, qint64(d)).ptr;
            return commit(p - start);
        }
        // A fraction of at most six digits, well inside the fixed form: written here.
        // Qt's shortest form is that fixed text: fewer digits would not read back as
        // the same double, and the exponent form would be longer.
        const double magnitude = std::fabs(d);
        if (magnitude >= 0.01 && magnitude < 1e9) {
            double scale = 1;
            for (int decimals = 1; decimals <= 6; ++decimals) {
                scale *= 10;
                const double scaled = std::round(d * scale);
                // Only a decimal count that reproduces d exactly is accepted. For 2.5, one decimal
                // gives 25 / 10 == 2.5. For 0.05, one decimal rounds to 0.1 and is skipped, and
                // two decimals give 5.
                if (scaled / scale != d) continue;
                qint64 m = qint64(scaled);
                // The sign is written first and the digits come from the magnitude, so -0.05
                // becomes "-" followed by "0.05".
                if (m < 0) {
                    *p++ = '-';
                    m = -m;
                }
                char digits[24];
                char *end = std::to_chars(digits, digits + sizeof digits, m).ptr;
                qsizetype count = end - digits;
                // With fewer digits than decimals, zeros pad after "0.". For 0.05 with two
                // decimals, the digits are "5", so the loop adds one "0" and the result is "0.05".
                if (count <= decimals) {   // 0.0x: leading zeros
                    *p++ = '0';
                    *p++ = '.';
                    for (qsizetype z = count; z < decimals; ++z) *p++ = '0';
                    std::memcpy(p, digits, size_t(count));
                    p += count;
                } else {
                    // The integer digits go before the point and the last decimals digits after
                    // it: 25 with one decimal gives "2.5".
                    std::memcpy(p, digits, size_t(count - decimals));
                    p += count - decimals;
                    *p++ = '.';
                    std::memcpy(p, end - decimals, size_t(decimals));
                    p += decimals;
                }
                return commit(p - start);
            }
        }
        // Values outside that range, or needing more than six decimals (0.1234567, say), get Qt's
        // shortest round-trip text.
        const QByteArray text = QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        std::memcpy(p, text.constData(), size_t(text.size()));   // at most 24 bytes
        commit(text.size());
    }

    // As AppDateUtils::toApiString writes it: "yyyy-MM-ddTHH:mm:ss.zzzZ" in UTC.
    void time(const QDateTime &t) {
        // A null for an unset time, as in timeValue.
        if (!t.isValid()) return null();
        const qint64 ms = t.toMSecsSinceEpoch();
        // Years 1 to 9999 here; the rare other year as Qt formats it.
        constexpr qint64 kFirst = -62135596800000, kEnd = 253402300800000;
        if (ms < kFirst || ms >= kEnd) return text(AppDateUtils::toApiString(t));
        // Floor division, so instants before 1970 land on the previous day. For ms = -1, days is
        // -1 and inDay is 86399999, which is 23:59:59.999 on the last day of 1969.
        qint64 days = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
        const qint64 inDay = ms - days * 86400000;
        // Civil date from days since 1970-01-01 (proleptic Gregorian).
        days += 719468;
        // Eras are 400 Gregorian years of 146097 days each. The subtraction makes the division
        // floor for negative counts.
        const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
        const qint64 doe = days - era * 146097;
        const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const qint64 mp = (5 * doy + 2) / 153;
        const int day = int(doy - (153 * mp + 2) / 5 + 1);
        // mp counts months from March, so values 10 and 11 are January and February. Those months
        // belong to the next calendar year, which is why year adds one for month <= 2.
        const int month = int(mp < 10 ? mp + 3 : mp - 9);
        const int year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
        // 26 bytes are two quotes around the 24 characters of yyyy-MM-ddTHH:mm:ss.zzzZ.
        char *p = tail(26);
        const auto two = [&p](int v) {
            *p++ = char('0' + v / 10);
            *p++ = char('0' + v % 10);
        };
        *p++ = '"';
        // The year goes out as two two-digit pairs, which gives four digits for years 1 to 9999
        // only, the range checked above.
        two(year / 100);
        two(year % 100);
        *p++ = '-';
        two(month);
        *p++ = '-';
        two(day);
        *p++ = 'T';
        two(int(inDay / 3600000));
        *p++ = ':';
        two(int(inDay / 60000 % 60));
        *p++ = ':';
        two(int(inDay / 1000 % 60));
        *p++ = '.';
        const int milli = int(inDay % 1000);
        *p++ = char('0' + milli / 100);
        two(milli % 100);
        *p++ = 'Z';
        *p++ = '"';
        commit(26);
    }

private:
    // Room for n more bytes at the end; commit(k) then keeps the k written.
    char *tail(qsizetype n) {
        // Capacity at least doubles, with 256 bytes of headroom, so appending many records stays
        // amortised. The array is resized to include the reserved room, and m_used remembers where
        // it starts.
        const qsizetype at = m_out.size();
        if (m_out.capacity() < at + n) m_out.reserve(std::max(m_out.capacity() * 2, at + n + 256));
        m_out.resize(at + n);
        m_used = at;
        return m_out.data() + at;
    }
    // This trims the reserved room back to the k bytes actually written. It must follow the tail
    // call of the same write.
    void commit(qsizetype k) { m_out.resize(m_used + k); }

    QByteArray &m_out;
    qsizetype m_used = 0;
    // This counts the keys written by this writer and decides whether a comma goes before the next
    // one.
    int m_fields = 0;
};

// These mirror the QJsonObject overloads: the key first, then its value in the same JSON form.
void put(WireWriter &w, const QString &key, const QString &v) { w.key(key); w.text(v); }
void put(WireWriter &w, const QString &key, qint64 v) { w.key(key); w.integer(v); }
void put(WireWriter &w, const QString &key, double v) { w.key(key); w.number(v); }
void put(WireWriter &w, const QString &key, bool v) { w.key(key); w.boolean(v); }
void put(WireWriter &w, const QString &key, const QDateTime &t) { w.key(key); w.time(t); }
void put(WireWriter &w, const QString &key, const std::optional<QString> &v) {
    w.key(key);
    // An absent optional writes null, matching the object form.
    if (v) w.text(*v);
    else w.null();
}

} // namespace

// The order of the put calls is the wire order of the keys. Both sinks run through this one list,
// so a field added here reaches both forms.
template <class Sink> void fill(const Folder &r, Sink &o) {
    put(o, QStringLiteral("id"), r.id);
    put(o, QStringLiteral("name"), r.name);
    put(o, QStringLiteral("sortOrder"), r.sortOrder);
    put(o, QStringLiteral("createdAt"), r.createdAt);
    put(o, QStringLiteral("updatedAt"), r.updatedAt);
    put(o, QStringLiteral("isDeleted"), r.isDeleted);
}

// storageType and filePath are not listed, so a file's local copy never reaches the service.
template <class Sink> void fill(const AudioFile &r, Sink &o) {
    put(o, QStringLiteral("id"), r.id);
    put(o, QStringLiteral("folderId"), r.folderId);
    put(o, QStringLiteral("fileName"), r.fileName);
    put(o, QStringLiteral("duration"), r.duration);
    put(o, QStringLiteral("isProcessed"), r.isProcessed);
    put(o, QStringLiteral("objectKey"), r.objectKey);
    put(o, QStringLiteral("sortOrder"), r.sortOrder);
    put(o, QStringLiteral("createdAt"), r.createdAt);
    put(o, QStringLiteral("updatedAt"), r.updatedAt);
    put(o, QStringLiteral("isDeleted"), r.isDeleted);
}

template <class Sink> void fill(const Group &r, Sink &o) {
    put(o, QStringLiteral("id"), r.id);
    put(o, QStringLiteral("name"), r.name);
    put(o, QStringLiteral("isDefault"), r.isDefault);
    put(o, QStringLiteral("createdAt"), r.createdAt);
    put(o, QStringLiteral("updatedAt"), r.updatedAt);
    put(o, QStringLiteral("isDeleted"), r.isDeleted);
}

template <class Sink> void fill(const Sentence &r, Sink &o) {
    put(o, QStringLiteral("id"), r.id);
    put(o, QStringLiteral("audioFileId"), r.audioFileId);
    put(o, QStringLiteral("groupId"), r.groupId);
    put(o, QStringLiteral("startTime"), r.startTime);
    put(o, QStringLiteral("endTime"), r.endTime);
    put(o, QStringLiteral("englishText"), r.englishText);
    put(o, QStringLiteral("chineseText"), r.chineseText);
    put(o, QStringLiteral("inReviewPool"), r.inReviewPool);
    put(o, QStringLiteral("interval"), r.interval);
    put(o, QStringLiteral("easeFactor"), r.easeFactor);
    put(o, QStringLiteral("nextReview"), r.nextReview);
    put(o, QStringLiteral("updatedAt"), r.updatedAt);
    put(o, QStringLiteral("isDeleted"), r.isDeleted);
}

// A word has no id key: the word text leads the record.
template <class Sink> void fill(const Word &r, Sink &o) {
    put(o, QStringLiteral("word"), r.word);
    put(o, QStringLiteral("groupId"), r.groupId);
    put(o, QStringLiteral("meaning"), r.meaning);
    put(o, QStringLiteral("interval"), r.interval);
    put(o, QStringLiteral("easeFactor"), r.easeFactor);
    put(o, QStringLiteral("nextReview"), r.nextReview);
    put(o, QStringLiteral("updatedAt"), r.updatedAt);
    put(o, QStringLiteral("isDeleted"), r.isDeleted);
}

// This link record carries only its two keys and addedAt.
template <class Sink> void fill(const SentenceWord &r, Sink &o) {
    put(o, QStringLiteral("sentenceId"), r.sentenceId);
    put(o, QStringLiteral("word"), r.word);
    put(o, QStringLiteral("addedAt"), r.addedAt);
}

// No updatedAt or isDeleted are written for a history.
template <class Sink> void fill(const ReviewHistory &r, Sink &o) {
    put(o, QStringLiteral("id"), r.id);
    put(o, QStringLiteral("itemType"), r.itemType);
    put(o, QStringLiteral("itemId"), r.itemId);
    put(o, QStringLiteral("rating"), r.rating);
    put(o, QStringLiteral("reviewedAt"), r.reviewedAt);
    put(o, QStringLiteral("intervalBefore"), r.intervalBefore);
    put(o, QStringLiteral("intervalAfter"), r.intervalAfter);
    put(o, QStringLiteral("easeFactorBefore"), r.easeFactorBefore);
    put(o, QStringLiteral("easeFactorAfter"), r.easeFactorAfter);
    put(o, QStringLiteral("groupId"), r.groupId);
}

// Both forms from one list of keys: the order-free object for readers, the ordered
// bytes for the wire.
#define QUORVEL_WIRE_FORMS(T) \
    QJsonObject toWire(const T &r) { QJsonObject o; fill(r, o); return o; } \
    void appendWireJson(const T &r, QByteArray &out) { WireWriter w(out); w.open(); fill(r, w); w.close(); } \
    QByteArray toWireJson(const T &r) { QByteArray out; appendWireJson(r, out); return out; }
// Each expansion defines three functions. appendWireJson starts a fresh WireWriter, so comma
// counting starts over for every record, even when many records are appended to one body.
QUORVEL_WIRE_FORMS(Folder)
QUORVEL_WIRE_FORMS(AudioFile)
QUORVEL_WIRE_FORMS(Group)
QUORVEL_WIRE_FORMS(Sentence)
QUORVEL_WIRE_FORMS(Word)
QUORVEL_WIRE_FORMS(SentenceWord)
QUORVEL_WIRE_FORMS(ReviewHistory)
#undef QUORVEL_WIRE_FORMS

Reader::Reader(const QJsonValue &record, QString table) : m_table(std::move(table)) {
    // Anything other than an object, such as null or an array, fails at once, so every accessor
    // can assume an object.
    if (!record.isObject())
        throw ResponseFormatError(QStringLiteral("a pulled \"%1\" record is not an object").arg(m_table));
    m_object = record.toObject();
}

// fail never returns, so each check below falls through to the value only when the check passes.
void Reader::fail(const QString &key, const char *expected) const {
    // Only the key and the table: a value from the service could contain digits that the
    // error texts would read as a status code.
    throw ResponseFormatError(QStringLiteral("\"%1\" of a pulled \"%2\" record is missing or not %3")
                                  .arg(key, m_table, QLatin1String(expected)));
}

QString Reader::text(const QString &key) const {
    const QJsonValue v = value(key);
    if (!v.isString()) fail(key, "a string");
    return v.toString();
}

std::optional<QString> Reader::optionalText(const QString &key) const {
    const QJsonValue v = value(key);
    // Both a null and a missing key give no value. Any non-string, such as a number, fails.
    if (v.isNull() || v.isUndefined()) return std::nullopt;
    if (!v.isString()) fail(key, "a string");
    return v.toString();
}

bool Reader::boolean(const QString &key) const {
    const QJsonValue v = value(key);
    if (!v.isBool()) fail(key, "a boolean");
    return v.toBool();
}

bool Reader::booleanOr(const QString &key, bool whenNull) const {
    const QJsonValue v = value(key);
    if (v.isNull() || v.isUndefined()) return whenNull;
    if (!v.isBool()) fail(key, "a boolean");
    return v.toBool();
}

qint64 Reader::integer(const QString &key) const {
    const QJsonValue v = value(key);
    // Only JSON numbers pass this first test. A numeric string such as "42" fails.
    if (!v.isDouble()) fail(key, "an integer");
    const double d = v.toDouble();
    // Whole numbers only, within the range a double holds exactly.
    if (!std::isfinite(d) || d != std::floor(d) || std::abs(d) > 9007199254740992.0) fail(key, "an integer");
    // The checked double is the fallback value for toInteger.
    return v.toInteger(qint64(d));
}

qint64 Reader::integerOr(const QString &key, qint64 whenNull) const {
    const QJsonValue v = value(key);
    if (v.isNull() || v.isUndefined()) return whenNull;
    // A value that is present is checked and read again by integer.
    return integer(key);
}

double Reader::number(const QString &key) const {
    const QJsonValue v = value(key);
    // Any JSON number passes here, fraction or not.
    if (!v.isDouble()) fail(key, "a number");
    return v.toDouble();
}

QDateTime Reader::time(const QString &key) const {
    // A missing or non-string key already fails inside text with ResponseFormatError. Only text
    // that does not parse throws the plain runtime_error.
    const QDateTime t = parseTime(text(key));
    if (!t.isValid()) throw std::runtime_error("FormatException: Invalid date format");
    return t;
}

QDateTime Reader::optionalTime(const QString &key) const {
    const std::optional<QString> s = optionalText(key);
    // Missing or null gives an invalid QDateTime instead of an exception, as an unset time does on
    // the way out.
    if (!s) return QDateTime();
    const QDateTime t = parseTime(*s);
    if (!t.isValid()) throw std::runtime_error("FormatException: Invalid date format");
    return t;
}

} // namespace quorvel::syncwire
