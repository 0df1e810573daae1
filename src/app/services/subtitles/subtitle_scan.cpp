#include "services/subtitles/subtitle_scan.h"

#include <QtNumeric>

#include <cstring>
#include <type_traits>

namespace quorvel::subtitle_scan {

namespace {

constexpr qint64 kHourMs = 3600000;
constexpr qint64 kMinuteMs = 60000;
constexpr qint64 kSecondMs = 1000;

// ---- what differs between UTF-16 and UTF-8 text ----------------------------------------
// Everything the patterns look for is ASCII, which reads the same as a UTF-16 unit and as a
// UTF-8 byte; no byte of a multi-byte UTF-8 sequence is ASCII, so scanning UTF-8 byte by
// byte never finds a delimiter inside a character. Only white space, the case-insensitive
// letters and the Chinese range have characters beyond ASCII; those get their own readers.

char32_t unitAt(QStringView s, qsizetype i) { return s[i].unicode(); }
char32_t unitAt(Utf8View s, qsizetype i) { return static_cast<unsigned char>(s[size_t(i)]); }
qsizetype length(QStringView s) { return s.size(); }
qsizetype length(Utf8View s) { return qsizetype(s.size()); }

template <class V> V mid(V s, qsizetype pos, qsizetype n) { return V(s.data() + pos, n); }
template <class V> V mid(V s, qsizetype pos) { return V(s.data() + pos, length(s) - pos); }

qsizetype indexOf(QStringView s, char16_t c, qsizetype from) { return s.indexOf(QChar(c), from); }
qsizetype indexOf(Utf8View s, char16_t c, qsizetype from) {
    if (from >= length(s)) return -1;
    const void *at = std::memchr(s.data() + from, int(c), size_t(length(s) - from));
    return at ? qsizetype(static_cast<const char *>(at) - s.data()) : -1;
}
qsizetype indexOf(QStringView s, QStringView needle, qsizetype from) { return s.indexOf(needle, from); }
qsizetype indexOf(Utf8View s, Utf8View needle, qsizetype from) {
    if (from > length(s)) return -1;
    const size_t at = s.find(needle, size_t(from));
    return at == Utf8View::npos ? -1 : qsizetype(at);
}

template <class V> bool startsWith(V s, V prefix) {
    return length(s) >= length(prefix) && mid(s, 0, length(prefix)) == prefix;
}

// The length of the white-space character that starts at i (in code units), or 0.
qsizetype spaceAt(QStringView s, qsizetype i) { return s[i].isSpace() ? 1 : 0; }
// The same over UTF-8: QChar::isSpace() holds for \t-\r, space, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
qsizetype spaceAt(Utf8View s, qsizetype i) {
    const auto b = [&](qsizetype k) { return i + k < length(s) ? unitAt(s, i + k) : char32_t(0); };
    const char32_t lead = b(0);
    if (lead < 0x80) return lead == ' ' || (lead >= '\t' && lead <= '\r') ? 1 : 0;
    switch (lead) {
    case 0xC2: return b(1) == 0x85 || b(1) == 0xA0 ? 2 : 0;
    case 0xE1: return b(1) == 0x9A && b(2) == 0x80 ? 3 : 0;
    case 0xE2:
        if (b(1) == 0x80) return (b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF ? 3 : 0;
        return b(1) == 0x81 && b(2) == 0x9F ? 3 : 0;
    case 0xE3: return b(1) == 0x80 && b(2) == 0x80 ? 3 : 0;
    default: return 0;
    }
}

// The length of the white-space character that ends just before `end`, or 0. In UTF-8 the
// lead bytes of the wide spaces (C2, E1-E3) are never continuation bytes, so looking back
// two or three bytes finds a character's start.
qsizetype spaceBefore(QStringView s, qsizetype end) { return s[end - 1].isSpace() ? 1 : 0; }
qsizetype spaceBefore(Utf8View s, qsizetype end) {
    const char32_t last = unitAt(s, end - 1);
    if (last < 0x80) return last == ' ' || (last >= '\t' && last <= '\r') ? 1 : 0;
    if (end >= 2 && spaceAt(s, end - 2) == 2) return 2;
    if (end >= 3 && spaceAt(s, end - 3) == 3) return 3;
    return 0;
}

// A letter of "[a-z]" under case-insensitive matching at i: its length, or 0.
// QRegularExpression folds case by Unicode rules, which adds the Kelvin sign (U+212A, k)
// and the long s (U+017F, s) to the ASCII letters.
qsizetype caselessAsciiLetterAt(QStringView s, qsizetype i) {
    const char16_t u = s[i].unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == 0x212A || u == 0x017F ? 1 : 0;
}
qsizetype caselessAsciiLetterAt(Utf8View s, qsizetype i) {
    const char32_t u = unitAt(s, i);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) return 1;
    const auto b = [&](qsizetype k) { return i + k < length(s) ? unitAt(s, i + k) : char32_t(0); };
    if (u == 0xC5 && b(1) == 0xBF) return 2;
    if (u == 0xE2 && b(1) == 0x84 && b(2) == 0xAA) return 3;
    return 0;
}

void append(QString &out, QStringView text) { out.append(text); }
void append(std::string &out, Utf8View text) { out.append(text); }
void append(QString &out, char c) { out.append(QLatin1Char(c)); }
void append(std::string &out, char c) { out.push_back(c); }
void reserve(QString &out, qsizetype n) { out.reserve(n); }
void reserve(std::string &out, qsizetype n) { out.reserve(size_t(n)); }

template <class V> struct Output;
template <> struct Output<QStringView> { using Type = QString; };
template <> struct Output<Utf8View> { using Type = std::string; };
template <class V> using OutputOf = typename Output<V>::Type;

// A fixed text in the form V reads.
template <class V> constexpr V literal(QStringView utf16, Utf8View utf8) {
    if constexpr (std::is_same_v<V, QStringView>) return utf16;
    else return utf8;
}

// ---- shared scanning ---------------------------------------------------------------------

bool isDigitUnit(char32_t u) { return u >= '0' && u <= '9'; }
template <class V> bool isDigitAt(V s, qsizetype i) { return i < length(s) && isDigitUnit(unitAt(s, i)); }
template <class V> bool isCharAt(V s, qsizetype i, char c) { return i < length(s) && unitAt(s, i) == char32_t(c); }

template <class V> qsizetype skipSpaces(V s, qsizetype p) {
    while (p < length(s)) {
        const qsizetype n = spaceAt(s, p);
        if (n == 0) break;
        p += n;
    }
    return p;
}

template <class V> V trimmedView(V s) {
    qsizetype begin = 0, end = length(s);
    for (qsizetype n; begin < end && (n = spaceAt(s, begin)) > 0;) begin += n;
    for (qsizetype n; end > begin && (n = spaceBefore(s, end)) > 0;) end -= n;
    return mid(s, begin, end - begin);
}

template <class V> bool isBlankText(V text) {
    for (qsizetype i = 0; i < length(text);) {
        const qsizetype n = spaceAt(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

template <class V> bool parseDigitsIn(V text, qint64 &value) {
    if (length(text) == 0) return false;
    qint64 v = 0;
    for (qsizetype i = 0; i < length(text); ++i) {
        const char32_t c = unitAt(text, i);
        if (!isDigitUnit(c)) return false;
        if (qMulOverflow(v, qint64(10), &v) || qAddOverflow(v, qint64(c - '0'), &v)) return false;
    }
    value = v;
    return true;
}

// "\d{2}:\d{2}[,\.]\d{1,3}" at `p`, the fraction greedy: the end of the match or -1.
template <class V> qsizetype matchMinutesSecondsAt(V s, qsizetype p) {
    if (!isDigitAt(s, p) || !isDigitAt(s, p + 1) || !isCharAt(s, p + 2, ':')) return -1;
    p += 3;
    if (!isDigitAt(s, p) || !isDigitAt(s, p + 1)) return -1;
    p += 2;
    if (!isCharAt(s, p, ',') && !isCharAt(s, p, '.')) return -1;
    ++p;
    qsizetype digits = 0;
    while (digits < 3 && isDigitAt(s, p + digits)) ++digits;
    return digits == 0 ? -1 : p + digits;
}

// "\d{1,2}:\d{2}:\d{2}[,\.]\d{1,3}" at `pos`. Returns the end of the match or -1. The
// hour field needs no backtracking: a second digit and a colon cannot both sit at the
// same place.
template <class V> qsizetype matchSrtTimeAt(V s, qsizetype pos) {
    if (!isDigitAt(s, pos)) return -1;
    if (isDigitAt(s, pos + 1) && isCharAt(s, pos + 2, ':')) return matchMinutesSecondsAt(s, pos + 3);
    if (isCharAt(s, pos + 1, ':')) return matchMinutesSecondsAt(s, pos + 2);
    return -1;
}

// "(?:\d+:)?\d{2}:\d{2}[,\.]\d{1,3}" at `pos`. The optional hours need no backtracking:
// only a whole run of digits can be followed by its colon; when the form with hours fails,
// the form without them is tried at the same place, as the pattern would.
template <class V> qsizetype matchVttTimeAt(V s, qsizetype pos) {
    qsizetype p = pos;
    while (isDigitAt(s, p)) ++p;
    if (p > pos && isCharAt(s, p, ':')) {
        if (const qsizetype end = matchMinutesSecondsAt(s, p + 1); end >= 0) return end;
    }
    return matchMinutesSecondsAt(s, pos);
}

// A fraction of a second read as an integer and scaled by its number of digits; a
// fraction that does not parse counts as 0.
template <class V> qint64 fractionMs(V f) {
    qint64 value = 0;
    if (!parseDigitsIn(f, value)) return 0;
    if (length(f) == 1) return value * 100;
    if (length(f) == 2) return value * 10;
    return value;
}

// h, m, s and the fraction in milliseconds, or -1 when the total does not fit.
qint64 combine(qint64 h, qint64 m, qint64 s, qint64 fracMs) {
    qint64 total = 0, minutes = 0, seconds = 0;
    if (qMulOverflow(h, kHourMs, &total) || qMulOverflow(m, kMinuteMs, &minutes) ||
        qMulOverflow(s, kSecondMs, &seconds))
        return -1;
    if (qAddOverflow(total, minutes, &total) || qAddOverflow(total, seconds, &total) ||
        qAddOverflow(total, fracMs, &total))
        return -1;
    return total;
}


// The leftmost "<time>\s*-->\s*<time>" in the line, `timeAt` matching one time.
template <class V, class TimeAt> std::optional<BasicTimingMatch<V>> matchTimingLine(V line, TimeAt timeAt) {
    // Every match contains the arrow; most lines of a file have none.
    if (indexOf(line, literal<V>(u"-->", "-->"), 0) < 0) return std::nullopt;
    const qsizetype n = length(line);
    for (qsizetype i = 0; i < n; ++i) {
        if (!isDigitUnit(unitAt(line, i))) continue;
        const qsizetype startEnd = timeAt(line, i);
        if (startEnd < 0) continue;
        qsizetype p = skipSpaces(line, startEnd);
        if (!isCharAt(line, p, '-') || !isCharAt(line, p + 1, '-') || !isCharAt(line, p + 2, '>')) continue;
        p = skipSpaces(line, p + 3);
        const qsizetype endEnd = timeAt(line, p);
        if (endEnd < 0) continue;
        return BasicTimingMatch<V>{i, endEnd - i, mid(line, i, startEnd - i), mid(line, p, endEnd - p)};
    }
    return std::nullopt;
}

template <class V> std::optional<BasicSubLineMatch<V>> matchSubLineIn(V line) {
    const qsizetype n = length(line);
    qsizetype p = 0;
    auto frame = [&](V &out) {
        if (!isCharAt(line, p, '{')) return false;
        const qsizetype begin = ++p;
        while (p < n && isDigitUnit(unitAt(line, p))) ++p;
        if (p == begin || !isCharAt(line, p, '}')) return false;
        out = mid(line, begin, p - begin);
        ++p;
        return true;
    };
    BasicSubLineMatch<V> m;
    if (!frame(m.startFrame) || !frame(m.endFrame)) return std::nullopt;
    // "." stops at a line feed and "$" may sit before a final one.
    const V rest = mid(line, p);
    const qsizetype lf = indexOf(rest, u'\n', 0);
    if (lf >= 0 && lf != length(rest) - 1) return std::nullopt;
    m.text = lf >= 0 ? mid(rest, 0, lf) : rest;
    return m;
}

template <class V> std::optional<BasicSsaTimestampMatch<V>> matchSsaTimestampIn(V text) {
    // "$" also matches before one final line feed.
    if (length(text) > 0 && unitAt(text, length(text) - 1) == '\n') text = mid(text, 0, length(text) - 1);
    const qsizetype n = length(text);
    qsizetype p = 0;
    while (p < n && isDigitUnit(unitAt(text, p))) ++p;
    if (p == 0 || !isCharAt(text, p, ':')) return std::nullopt;
    BasicSsaTimestampMatch<V> m;
    m.hours = mid(text, 0, p);
    // The rest has a fixed shape: ":mm:ss.cc".
    if (n - p != 9) return std::nullopt;
    if (!isDigitAt(text, p + 1) || !isDigitAt(text, p + 2) || !isCharAt(text, p + 3, ':') || !isDigitAt(text, p + 4) ||
        !isDigitAt(text, p + 5) || !isCharAt(text, p + 6, '.') || !isDigitAt(text, p + 7) || !isDigitAt(text, p + 8))
        return std::nullopt;
    m.minutes = mid(text, p + 1, 2);
    m.seconds = mid(text, p + 4, 2);
    m.centiseconds = mid(text, p + 7, 2);
    return m;
}

template <class V> void findLrcTimeTagsIn(V line, BasicLrcTimeTags<V> &tags) {
    tags.clear();
    const qsizetype n = length(line);
    qsizetype from = 0;
    while (from < n) {
        const qsizetype open = indexOf(line, u'[', from);
        if (open < 0) break;
        from = open + 1;
        qsizetype p = open + 1;
        if (!isDigitAt(line, p)) continue;
        if (isDigitAt(line, p + 1) && isCharAt(line, p + 2, ':'))
            p += 3;
        else if (isCharAt(line, p + 1, ':'))
            p += 2;
        else
            continue;
        if (!isDigitAt(line, p) || !isDigitAt(line, p + 1)) continue;
        p += 2;
        if (isCharAt(line, p, '.')) {
            qsizetype digits = 0;
            while (digits < 3 && isDigitAt(line, p + 1 + digits)) ++digits;
            if (digits == 0) continue;
            p += 1 + digits;
        }
        if (!isCharAt(line, p, ']')) continue;
        tags.append(BasicLrcTimeTag<V>{open, p + 1 - open, mid(line, open + 1, p - open - 1)});
        from = p + 1;
    }
}

template <class V> bool isLrcMetadataLineIn(V line) {
    const qsizetype n = length(line);
    if (n == 0 || unitAt(line, 0) != '[') return false;
    qsizetype p = 1;
    for (qsizetype k; p < n && (k = caselessAsciiLetterAt(line, p)) > 0;) p += k;
    if (p == 1 || !isCharAt(line, p, ':')) return false;
    // ".+\]$": at least one character that is not a line feed, then a closing bracket at
    // the end (or before one final line feed). Any character of UTF-8 before the bracket
    // takes at least one byte, so "at least two units" holds in both forms.
    V rest = mid(line, p + 1);
    if (length(rest) > 0 && unitAt(rest, length(rest) - 1) == '\n') rest = mid(rest, 0, length(rest) - 1);
    if (length(rest) < 2 || unitAt(rest, length(rest) - 1) != ']') return false;
    return indexOf(rest, u'\n', 0) < 0;
}

template <class V> std::optional<V> findLrcOffsetIn(V content) {
    const V prefix = literal<V>(u"[offset:", "[offset:");
    qsizetype from = 0;
    while (true) {
        const qsizetype at = indexOf(content, prefix, from);
        if (at < 0) return std::nullopt;
        from = at + 1;
        const qsizetype begin = at + length(prefix);
        qsizetype p = begin;
        if (isCharAt(content, p, '-')) ++p;
        const qsizetype digitsBegin = p;
        while (p < length(content) && isDigitUnit(unitAt(content, p))) ++p;
        if (p == digitsBegin || !isCharAt(content, p, ']')) continue;
        return mid(content, begin, p - begin);
    }
}

template <class V> OutputOf<V> removeVttTagsIn(V line) {
    OutputOf<V> out;
    const qsizetype firstOpen = indexOf(line, u'<', 0);
    if (firstOpen < 0) {
        append(out, line);
        return out;
    }
    reserve(out, length(line));
    qsizetype from = 0;
    qsizetype open = firstOpen;
    while (open >= 0) {
        const qsizetype close = indexOf(line, u'>', open + 1);
        // Without a closing bracket no later "<" can start a tag either.
        if (close < 0) break;
        append(out, mid(line, from, open - from));
        from = close + 1;
        open = indexOf(line, u'<', from);
    }
    append(out, mid(line, from));
    return out;
}

template <class V> OutputOf<V> decodeVttReferencesIn(V line) {
    OutputOf<V> out;
    if (indexOf(line, u'&', 0) < 0) {
        append(out, line);
        return out;
    }
    const struct {
        V name;
        V value;
    } references[] = {{literal<V>(u"&amp;", "&amp;"), literal<V>(u"&", "&")},
                      {literal<V>(u"&lt;", "&lt;"), literal<V>(u"<", "<")},
                      {literal<V>(u"&gt;", "&gt;"), literal<V>(u">", ">")},
                      {literal<V>(u"&nbsp;", "&nbsp;"), literal<V>(u"\u00A0", "\xC2\xA0")},
                      {literal<V>(u"&lrm;", "&lrm;"), literal<V>(u"\u200E", "\xE2\x80\x8E")},
                      {literal<V>(u"&rlm;", "&rlm;"), literal<V>(u"\u200F", "\xE2\x80\x8F")}};
    reserve(out, length(line));
    qsizetype from = 0; // start of the text not yet copied
    for (qsizetype amp = indexOf(line, u'&', 0); amp >= 0; amp = indexOf(line, u'&', amp + 1)) {
        for (const auto &r : references) {
            if (!startsWith(mid(line, amp), r.name)) continue;
            append(out, mid(line, from, amp - from));
            append(out, r.value);
            from = amp + length(r.name);
            amp = from - 1;
            break;
        }
    }
    append(out, mid(line, from));
    return out;
}

template <class V> bool isVttMetadataBlockIn(V firstLine) {
    const V words[] = {literal<V>(u"NOTE", "NOTE"), literal<V>(u"STYLE", "STYLE"), literal<V>(u"REGION", "REGION")};
    for (const V word : words) {
        if (!startsWith(firstLine, word)) continue;
        if (length(firstLine) == length(word) || spaceAt(firstLine, length(word)) > 0) return true;
    }
    return false;
}

template <class V> OutputOf<V> expandSsaTextIn(V text) {
    OutputOf<V> out;
    reserve(out, length(text));
    const qsizetype n = length(text);
    bool closingBraceLeft = true;
    qsizetype runStart = 0;
    qsizetype i = 0;
    while (i < n) {
        const char32_t c = unitAt(text, i);
        if (c == '\\' && i + 1 < n && (unitAt(text, i + 1) == 'N' || unitAt(text, i + 1) == 'n')) {
            append(out, mid(text, runStart, i - runStart));
            append(out, '\n');
            i += 2;
            runStart = i;
        } else if (c == '{' && closingBraceLeft) {
            const qsizetype close = indexOf(text, u'}', i + 1);
            if (close < 0) {
                closingBraceLeft = false;
                ++i;
                continue;
            }
            append(out, mid(text, runStart, i - runStart));
            i = close + 1;
            runStart = i;
        } else {
            ++i;
        }
    }
    append(out, mid(text, runStart));
    return out;
}

template <class V> void collectSsaTextLinesIn(V text, BasicTextLines<V> &lines, OutputOf<V> &scratch) {
    const auto add = [&](V line) {
        line = trimmedView(line);
        if (length(line) > 0) lines.append(line);
    };
    if (indexOf(text, u'{', 0) >= 0) {
        scratch = expandSsaTextIn(text);
        const V expanded(scratch.data(), qsizetype(scratch.size()));
        qsizetype from = 0;
        for (qsizetype lf = indexOf(expanded, u'\n', 0); lf >= 0; lf = indexOf(expanded, u'\n', from)) {
            add(mid(expanded, from, lf - from));
            from = lf + 1;
        }
        add(mid(expanded, from));
        return;
    }
    // Cutting at each break (leftmost first, as the pattern does) equals replacing the
    // breaks and then splitting at line feeds, as long as the text has no line feed of
    // its own.
    const qsizetype n = length(text);
    qsizetype from = 0;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const char32_t c = unitAt(text, i);
        if (c == '\n') {
            add(mid(text, from, i - from));
            from = i + 1;
        } else if (c == '\\' && (unitAt(text, i + 1) == 'N' || unitAt(text, i + 1) == 'n')) {
            add(mid(text, from, i - from));
            from = i + 2;
            ++i;
        }
    }
    add(mid(text, from));
}

bool isTimeSeparator(char32_t c) { return c == ':' || c == ',' || c == '.'; }

// "h:m:s<sep>f" (withHours) or "m:s<sep>f" split at ":", "," or ".", each of h, m and s all
// digits, m and s below 60.
template <class V> qint64 parseSeparatedTime(V text, bool withHours) {
    const qsizetype wanted = withHours ? 4 : 3;
    V parts[4];
    qsizetype count = 0;
    qsizetype begin = 0;
    for (qsizetype i = 0; i <= length(text); ++i) {
        if (i < length(text) && !isTimeSeparator(unitAt(text, i))) continue;
        if (count == wanted) return -1;
        parts[count++] = mid(text, begin, i - begin);
        begin = i + 1;
    }
    if (count != wanted) return -1;
    qint64 h = 0, m = 0, s = 0;
    const V *p = parts;
    if (withHours && !parseDigitsIn(*p++, h)) return -1;
    if (!parseDigitsIn(p[0], m) || !parseDigitsIn(p[1], s)) return -1;
    if (m >= 60 || s >= 60) return -1;
    return combine(h, m, s, fractionMs(p[2]));
}

template <class V> qint64 parseVttTimestampIn(V text) {
    // Without hours the text has three parts: the SubRip form with hour 0.
    qsizetype separators = 0;
    for (qsizetype i = 0; i < length(text); ++i) separators += isTimeSeparator(unitAt(text, i));
    return parseSeparatedTime(text, separators != 2);
}

template <class V> qint64 parseSsaTimestampIn(V text) {
    const auto match = matchSsaTimestampIn(trimmedView(text));
    if (!match) return -1;
    qint64 h = 0, m = 0, s = 0, cs = 0;
    if (!parseDigitsIn(match->hours, h) || !parseDigitsIn(match->minutes, m) || !parseDigitsIn(match->seconds, s) ||
        !parseDigitsIn(match->centiseconds, cs))
        return -1;
    if (m >= 60 || s >= 60) return -1;
    return combine(h, m, s, cs * 10);
}

template <class V> qint64 parseLrcTimestampIn(V text) {
    const qsizetype colon = indexOf(text, u':', 0);
    if (colon < 0 || indexOf(text, u':', colon + 1) >= 0) return -1;
    const V minutesText = mid(text, 0, colon);
    const V rest = mid(text, colon + 1);
    const qsizetype dot = indexOf(rest, u'.', 0);
    const V secondsText = dot < 0 ? rest : mid(rest, 0, dot);
    qint64 m = 0, s = 0;
    if (!parseDigitsIn(minutesText, m) || !parseDigitsIn(secondsText, s)) return -1;
    if (s >= 60) return -1;
    qint64 fraction = 0;
    if (dot >= 0) {
        V f = mid(rest, dot + 1);
        const qsizetype nextDot = indexOf(f, u'.', 0);
        if (nextDot >= 0) f = mid(f, 0, nextDot);
        fraction = fractionMs(f);
    }
    return combine(0, m, s, fraction);
}

template <class V> void splitSsaDialogueIn(V text, qsizetype fieldCount, BasicSsaFields<V> &fields) {
    fields.clear();
    if (fieldCount <= 0) return;
    const qsizetype n = length(text);
    qsizetype pos = 0;
    for (qsizetype i = 0; i < fieldCount - 1; ++i) {
        // Fields are short: a plain loop beats a library search call here.
        qsizetype comma = pos;
        while (comma < n && unitAt(text, comma) != ',') ++comma;
        if (comma == n) {
            fields.append(trimmedView(mid(text, pos)));
            return;
        }
        fields.append(trimmedView(mid(text, pos, comma - pos)));
        pos = comma + 1;
    }
    fields.append(mid(text, pos));
}

} // namespace

Utf8View trimmed(Utf8View text) { return trimmedView(text); }

bool isBlank(QStringView text) { return isBlankText(text); }
bool isBlank(Utf8View text) { return isBlankText(text); }

bool containsChinese(QStringView text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x4E00 && u <= 0x9FFF) return true;
    }
    return false;
}

bool containsChinese(Utf8View text) {
    // U+4E00-U+9FFF is E4 B8 80 to E9 BF BF: lead byte E5-E9, or E4 with a second byte of
    // B8 or more. Lead bytes are never continuation bytes, so any such byte starts one.
    const auto *b = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = b[i];
        if (c < 0xE4 || c > 0xE9) continue;
        if (c != 0xE4 || (i + 1 < n && b[i + 1] >= 0xB8)) return true;
    }
    return false;
}

bool parseDigits(QStringView text, qint64 &value) { return parseDigitsIn(text, value); }
bool parseDigits(Utf8View text, qint64 &value) { return parseDigitsIn(text, value); }

std::optional<SrtTimingMatch> matchSrtTimingLine(QStringView line) {
    return matchTimingLine(line, matchSrtTimeAt<QStringView>);
}
std::optional<BasicTimingMatch<Utf8View>> matchSrtTimingLine(Utf8View line) {
    return matchTimingLine(line, matchSrtTimeAt<Utf8View>);
}
std::optional<SrtTimingMatch> matchVttTimingLine(QStringView line) {
    return matchTimingLine(line, matchVttTimeAt<QStringView>);
}
std::optional<BasicTimingMatch<Utf8View>> matchVttTimingLine(Utf8View line) {
    return matchTimingLine(line, matchVttTimeAt<Utf8View>);
}

std::optional<SubLineMatch> matchSubLine(QStringView line) { return matchSubLineIn(line); }
std::optional<BasicSubLineMatch<Utf8View>> matchSubLine(Utf8View line) { return matchSubLineIn(line); }

std::optional<SsaTimestampMatch> matchSsaTimestamp(QStringView text) { return matchSsaTimestampIn(text); }
std::optional<BasicSsaTimestampMatch<Utf8View>> matchSsaTimestamp(Utf8View text) { return matchSsaTimestampIn(text); }

void findLrcTimeTags(QStringView line, LrcTimeTags &tags) { findLrcTimeTagsIn(line, tags); }
void findLrcTimeTags(Utf8View line, BasicLrcTimeTags<Utf8View> &tags) { findLrcTimeTagsIn(line, tags); }

bool isLrcMetadataLine(QStringView line) { return isLrcMetadataLineIn(line); }
bool isLrcMetadataLine(Utf8View line) { return isLrcMetadataLineIn(line); }

std::optional<QStringView> findLrcOffset(QStringView content) { return findLrcOffsetIn(content); }
std::optional<Utf8View> findLrcOffset(Utf8View content) { return findLrcOffsetIn(content); }

QString removeVttTags(QStringView line) { return removeVttTagsIn(line); }
std::string removeVttTags(Utf8View line) { return removeVttTagsIn(line); }
QString decodeVttReferences(QStringView line) { return decodeVttReferencesIn(line); }
std::string decodeVttReferences(Utf8View line) { return decodeVttReferencesIn(line); }
bool isVttMetadataBlock(QStringView firstLine) { return isVttMetadataBlockIn(firstLine); }
bool isVttMetadataBlock(Utf8View firstLine) { return isVttMetadataBlockIn(firstLine); }

QString expandSsaText(QStringView text) { return expandSsaTextIn(text); }
std::string expandSsaText(Utf8View text) { return expandSsaTextIn(text); }
void collectSsaTextLines(QStringView text, TextLines &lines, QString &scratch) {
    collectSsaTextLinesIn(text, lines, scratch);
}
void collectSsaTextLines(Utf8View text, Utf8Lines &lines, std::string &scratch) {
    collectSsaTextLinesIn(text, lines, scratch);
}

qint64 parseSrtTimestamp(QStringView text) { return parseSeparatedTime(text, true); }
qint64 parseSrtTimestamp(Utf8View text) { return parseSeparatedTime(text, true); }
qint64 parseVttTimestamp(QStringView text) { return parseVttTimestampIn(text); }
qint64 parseVttTimestamp(Utf8View text) { return parseVttTimestampIn(text); }
qint64 parseSsaTimestamp(QStringView text) { return parseSsaTimestampIn(text); }
qint64 parseSsaTimestamp(Utf8View text) { return parseSsaTimestampIn(text); }
qint64 parseLrcTimestamp(QStringView text) { return parseLrcTimestampIn(text); }
qint64 parseLrcTimestamp(Utf8View text) { return parseLrcTimestampIn(text); }

void splitSsaDialogue(QStringView text, qsizetype fieldCount, SsaFields &fields) {
    splitSsaDialogueIn(text, fieldCount, fields);
}
void splitSsaDialogue(Utf8View text, qsizetype fieldCount, BasicSsaFields<Utf8View> &fields) {
    splitSsaDialogueIn(text, fieldCount, fields);
}

} // namespace quorvel::subtitle_scan
