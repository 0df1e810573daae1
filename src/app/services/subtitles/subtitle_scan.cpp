#include "services/subtitles/subtitle_scan.h"

#include <QtNumeric>

namespace quorvel::subtitle_scan {

namespace {

constexpr qint64 kHourMs = 3600000;
constexpr qint64 kMinuteMs = 60000;
constexpr qint64 kSecondMs = 1000;

bool isDigitAt(QStringView s, qsizetype i) { return i < s.size() && isAsciiDigit(s[i]); }
bool isCharAt(QStringView s, qsizetype i, char16_t c) { return i < s.size() && s[i].unicode() == c; }

// Letters of "[a-z]" under case-insensitive matching: QRegularExpression folds case by
// Unicode rules, which adds the Kelvin sign (k) and the long s (s) to the ASCII letters.
bool isCaselessAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == 0x212A || u == 0x017F;
}

// "\d{2}:\d{2}[,\.]\d{1,3}" at `p`, the fraction greedy: the end of the match or -1.
qsizetype matchMinutesSecondsAt(QStringView s, qsizetype p) {
    if (!isDigitAt(s, p) || !isDigitAt(s, p + 1) || !isCharAt(s, p + 2, u':')) return -1;
    p += 3;
    if (!isDigitAt(s, p) || !isDigitAt(s, p + 1)) return -1;
    p += 2;
    if (!isCharAt(s, p, u',') && !isCharAt(s, p, u'.')) return -1;
    ++p;
    qsizetype digits = 0;
    while (digits < 3 && isDigitAt(s, p + digits)) ++digits;
    return digits == 0 ? -1 : p + digits;
}

// "\d{1,2}:\d{2}:\d{2}[,\.]\d{1,3}" at `pos`. Returns the end of the match or -1. The
// hour field needs no backtracking: a second digit and a colon cannot both sit at the
// same place.
qsizetype matchSrtTimeAt(QStringView s, qsizetype pos) {
    if (!isDigitAt(s, pos)) return -1;
    if (isDigitAt(s, pos + 1) && isCharAt(s, pos + 2, u':')) return matchMinutesSecondsAt(s, pos + 3);
    if (isCharAt(s, pos + 1, u':')) return matchMinutesSecondsAt(s, pos + 2);
    return -1;
}

// A fraction of a second read as an integer and scaled by its number of digits; a
// fraction that does not parse counts as 0.
qint64 fractionMs(QStringView f) {
    qint64 value = 0;
    if (!parseDigits(f, value)) return 0;
    if (f.size() == 1) return value * 100;
    if (f.size() == 2) return value * 10;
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

} // namespace

bool isBlank(QStringView text) {
    for (QChar c : text)
        if (!isWhiteSpace(c)) return false;
    return true;
}

bool containsChinese(QStringView text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x4E00 && u <= 0x9FFF) return true;
    }
    return false;
}

bool parseDigits(QStringView text, qint64 &value) {
    if (text.isEmpty()) return false;
    qint64 v = 0;
    for (QChar c : text) {
        if (!isAsciiDigit(c)) return false;
        if (qMulOverflow(v, qint64(10), &v) || qAddOverflow(v, qint64(c.unicode() - u'0'), &v)) return false;
    }
    value = v;
    return true;
}

// The leftmost "<time>\s*-->\s*<time>" in the line, `timeAt` matching one time.
template <class TimeAt> std::optional<SrtTimingMatch> matchTimingLine(QStringView line, TimeAt timeAt) {
    // Every match contains the arrow; most lines of a file have none.
    if (line.indexOf(u"-->") < 0) return std::nullopt;
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!isAsciiDigit(line[i])) continue;
        const qsizetype startEnd = timeAt(line, i);
        if (startEnd < 0) continue;
        qsizetype p = startEnd;
        while (p < n && isWhiteSpace(line[p])) ++p;
        if (!isCharAt(line, p, u'-') || !isCharAt(line, p + 1, u'-') || !isCharAt(line, p + 2, u'>')) continue;
        p += 3;
        while (p < n && isWhiteSpace(line[p])) ++p;
        const qsizetype endEnd = timeAt(line, p);
        if (endEnd < 0) continue;
        return SrtTimingMatch{i, endEnd - i, line.sliced(i, startEnd - i), line.sliced(p, endEnd - p)};
    }
    return std::nullopt;
}

std::optional<SrtTimingMatch> matchSrtTimingLine(QStringView line) { return matchTimingLine(line, matchSrtTimeAt); }

// "(?:\d+:)?\d{2}:\d{2}[,\.]\d{1,3}" at `pos`. The optional hours need no backtracking:
// only a whole run of digits can be followed by its colon; when the form with hours fails,
// the form without them is tried at the same place, as the pattern would.
qsizetype matchVttTimeAt(QStringView s, qsizetype pos) {
    qsizetype p = pos;
    while (isDigitAt(s, p)) ++p;
    if (p > pos && isCharAt(s, p, u':')) {
        if (const qsizetype end = matchMinutesSecondsAt(s, p + 1); end >= 0) return end;
    }
    return matchMinutesSecondsAt(s, pos);
}

std::optional<SrtTimingMatch> matchVttTimingLine(QStringView line) { return matchTimingLine(line, matchVttTimeAt); }

std::optional<SubLineMatch> matchSubLine(QStringView line) {
    const qsizetype n = line.size();
    qsizetype p = 0;
    auto frame = [&](QStringView &out) {
        if (!isCharAt(line, p, u'{')) return false;
        const qsizetype begin = ++p;
        while (p < n && isAsciiDigit(line[p])) ++p;
        if (p == begin || !isCharAt(line, p, u'}')) return false;
        out = line.sliced(begin, p - begin);
        ++p;
        return true;
    };
    SubLineMatch m;
    if (!frame(m.startFrame) || !frame(m.endFrame)) return std::nullopt;
    // "." stops at a line feed and "$" may sit before a final one.
    QStringView rest = line.sliced(p);
    const qsizetype lf = rest.indexOf(u'\n');
    if (lf >= 0 && lf != rest.size() - 1) return std::nullopt;
    m.text = lf >= 0 ? rest.first(lf) : rest;
    return m;
}

std::optional<SsaTimestampMatch> matchSsaTimestamp(QStringView text) {
    // "$" also matches before one final line feed.
    if (text.endsWith(u'\n')) text.chop(1);
    const qsizetype n = text.size();
    qsizetype p = 0;
    while (p < n && isAsciiDigit(text[p])) ++p;
    if (p == 0 || !isCharAt(text, p, u':')) return std::nullopt;
    SsaTimestampMatch m;
    m.hours = text.first(p);
    // The rest has a fixed shape: ":mm:ss.cc".
    if (n - p != 9) return std::nullopt;
    if (!isDigitAt(text, p + 1) || !isDigitAt(text, p + 2) || !isCharAt(text, p + 3, u':') || !isDigitAt(text, p + 4) ||
        !isDigitAt(text, p + 5) || !isCharAt(text, p + 6, u'.') || !isDigitAt(text, p + 7) || !isDigitAt(text, p + 8))
        return std::nullopt;
    m.minutes = text.sliced(p + 1, 2);
    m.seconds = text.sliced(p + 4, 2);
    m.centiseconds = text.sliced(p + 7, 2);
    return m;
}

void findLrcTimeTags(QStringView line, LrcTimeTags &tags) {
    tags.clear();
    const qsizetype n = line.size();
    qsizetype from = 0;
    while (from < n) {
        const qsizetype open = line.indexOf(u'[', from);
        if (open < 0) break;
        from = open + 1;
        qsizetype p = open + 1;
        if (!isDigitAt(line, p)) continue;
        if (isDigitAt(line, p + 1) && isCharAt(line, p + 2, u':'))
            p += 3;
        else if (isCharAt(line, p + 1, u':'))
            p += 2;
        else
            continue;
        if (!isDigitAt(line, p) || !isDigitAt(line, p + 1)) continue;
        p += 2;
        if (isCharAt(line, p, u'.')) {
            qsizetype digits = 0;
            while (digits < 3 && isDigitAt(line, p + 1 + digits)) ++digits;
            if (digits == 0) continue;
            p += 1 + digits;
        }
        if (!isCharAt(line, p, u']')) continue;
        tags.append(LrcTimeTag{open, p + 1 - open, line.sliced(open + 1, p - open - 1)});
        from = p + 1;
    }
}

bool isLrcMetadataLine(QStringView line) {
    const qsizetype n = line.size();
    if (n == 0 || line[0] != u'[') return false;
    qsizetype p = 1;
    while (p < n && isCaselessAsciiLetter(line[p])) ++p;
    if (p == 1 || !isCharAt(line, p, u':')) return false;
    // ".+\]$": at least one character that is not a line feed, then a closing bracket at
    // the end (or before one final line feed).
    QStringView rest = line.sliced(p + 1);
    if (rest.endsWith(u'\n')) rest.chop(1);
    if (rest.size() < 2 || !rest.endsWith(u']')) return false;
    return rest.indexOf(u'\n') < 0;
}

std::optional<QStringView> findLrcOffset(QStringView content) {
    static constexpr QStringView prefix = u"[offset:";
    qsizetype from = 0;
    while (true) {
        const qsizetype at = content.indexOf(prefix, from);
        if (at < 0) return std::nullopt;
        from = at + 1;
        const qsizetype begin = at + prefix.size();
        qsizetype p = begin;
        if (isCharAt(content, p, u'-')) ++p;
        const qsizetype digitsBegin = p;
        while (p < content.size() && isAsciiDigit(content[p])) ++p;
        if (p == digitsBegin || !isCharAt(content, p, u']')) continue;
        return content.sliced(begin, p - begin);
    }
}

QString removeVttTags(QStringView line) {
    const qsizetype firstOpen = line.indexOf(u'<');
    if (firstOpen < 0) return line.toString();
    QString out;
    out.reserve(line.size());
    qsizetype from = 0;
    qsizetype open = firstOpen;
    while (open >= 0) {
        const qsizetype close = line.indexOf(u'>', open + 1);
        // Without a closing bracket no later "<" can start a tag either.
        if (close < 0) break;
        out.append(line.sliced(from, open - from));
        from = close + 1;
        open = line.indexOf(u'<', from);
    }
    out.append(line.sliced(from));
    return out;
}

QString decodeVttReferences(QStringView line) {
    if (line.indexOf(u'&') < 0) return line.toString();
    static constexpr struct {
        QStringView name;
        QChar value;
    } kReferences[] = {{u"&amp;", u'&'},     {u"&lt;", u'<'},       {u"&gt;", u'>'},
                       {u"&nbsp;", u'\u00A0'}, {u"&lrm;", u'\u200E'}, {u"&rlm;", u'\u200F'}};
    QString out;
    out.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'&') {
            bool replaced = false;
            for (const auto &r : kReferences) {
                if (line.sliced(i).startsWith(r.name)) {
                    out.append(r.value);
                    i += r.name.size() - 1;
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
        }
        out.append(line[i]);
    }
    return out;
}

bool isVttMetadataBlock(QStringView firstLine) {
    for (QStringView word : {QStringView(u"NOTE"), QStringView(u"STYLE"), QStringView(u"REGION")}) {
        if (!firstLine.startsWith(word)) continue;
        if (firstLine.size() == word.size() || isWhiteSpace(firstLine[word.size()])) return true;
    }
    return false;
}

QString expandSsaText(QStringView text) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    bool closingBraceLeft = true;
    qsizetype runStart = 0;
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = text[i].unicode();
        if (c == u'\\' && i + 1 < n && (text[i + 1] == u'N' || text[i + 1] == u'n')) {
            out.append(text.sliced(runStart, i - runStart));
            out.append(u'\n');
            i += 2;
            runStart = i;
        } else if (c == u'{' && closingBraceLeft) {
            const qsizetype close = text.indexOf(u'}', i + 1);
            if (close < 0) {
                closingBraceLeft = false;
                ++i;
                continue;
            }
            out.append(text.sliced(runStart, i - runStart));
            i = close + 1;
            runStart = i;
        } else {
            ++i;
        }
    }
    out.append(text.sliced(runStart));
    return out;
}

void collectSsaTextLines(QStringView text, TextLines &lines, QString &scratch) {
    const auto add = [&](QStringView line) {
        line = line.trimmed();
        if (!line.isEmpty()) lines.append(line);
    };
    if (text.contains(u'{')) {
        scratch = expandSsaText(text);
        const QStringView expanded = scratch;
        qsizetype from = 0;
        for (qsizetype lf = expanded.indexOf(u'\n'); lf >= 0; lf = expanded.indexOf(u'\n', from)) {
            add(expanded.sliced(from, lf - from));
            from = lf + 1;
        }
        add(expanded.sliced(from));
        return;
    }
    // Cutting at each break (leftmost first, as the pattern does) equals replacing the
    // breaks and then splitting at line feeds, as long as the text has no line feed of
    // its own.
    const qsizetype n = text.size();
    qsizetype from = 0;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (text[i] == u'\n') {
            add(text.sliced(from, i - from));
            from = i + 1;
        } else if (text[i] == u'\\' && (text[i + 1] == u'N' || text[i + 1] == u'n')) {
            add(text.sliced(from, i - from));
            from = i + 2;
            ++i;
        }
    }
    add(text.sliced(from));
}

qint64 parseSrtTimestamp(QStringView text) {
    QStringView parts[4];
    qsizetype count = 0;
    qsizetype begin = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size()) {
            const char16_t c = text[i].unicode();
            if (c != u':' && c != u',' && c != u'.') continue;
        }
        if (count == 4) return -1;
        parts[count++] = text.sliced(begin, i - begin);
        begin = i + 1;
    }
    if (count != 4) return -1;
    qint64 h = 0, m = 0, s = 0;
    if (!parseDigits(parts[0], h) || !parseDigits(parts[1], m) || !parseDigits(parts[2], s)) return -1;
    if (m >= 60 || s >= 60) return -1;
    return combine(h, m, s, fractionMs(parts[3]));
}

qint64 parseVttTimestamp(QStringView text) {
    // Without hours the text has three parts; parse it as the SubRip form with hour 0.
    qsizetype separators = 0;
    for (QChar c : text) separators += c == u':' || c == u',' || c == u'.';
    if (separators == 2) return parseSrtTimestamp(QString(QStringLiteral("0:") + text.toString()));
    return parseSrtTimestamp(text);
}

qint64 parseSsaTimestamp(QStringView text) {
    const auto match = matchSsaTimestamp(text.trimmed());
    if (!match) return -1;
    qint64 h = 0, m = 0, s = 0, cs = 0;
    if (!parseDigits(match->hours, h) || !parseDigits(match->minutes, m) || !parseDigits(match->seconds, s) ||
        !parseDigits(match->centiseconds, cs))
        return -1;
    if (m >= 60 || s >= 60) return -1;
    return combine(h, m, s, cs * 10);
}

qint64 parseLrcTimestamp(QStringView text) {
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0 || text.indexOf(u':', colon + 1) >= 0) return -1;
    const QStringView minutesText = text.first(colon);
    const QStringView rest = text.sliced(colon + 1);
    const qsizetype dot = rest.indexOf(u'.');
    const QStringView secondsText = dot < 0 ? rest : rest.first(dot);
    qint64 m = 0, s = 0;
    if (!parseDigits(minutesText, m) || !parseDigits(secondsText, s)) return -1;
    if (s >= 60) return -1;
    qint64 fraction = 0;
    if (dot >= 0) {
        QStringView f = rest.sliced(dot + 1);
        const qsizetype nextDot = f.indexOf(u'.');
        if (nextDot >= 0) f = f.first(nextDot);
        fraction = fractionMs(f);
    }
    return combine(0, m, s, fraction);
}

void splitSsaDialogue(QStringView text, qsizetype fieldCount, SsaFields &fields) {
    fields.clear();
    if (fieldCount <= 0) return;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    for (qsizetype i = 0; i < fieldCount - 1; ++i) {
        // Fields are short: a plain loop beats a library search call here.
        qsizetype comma = pos;
        while (comma < n && text[comma] != u',') ++comma;
        if (comma == n) {
            fields.append(text.sliced(pos).trimmed());
            return;
        }
        fields.append(text.sliced(pos, comma - pos).trimmed());
        pos = comma + 1;
    }
    fields.append(text.sliced(pos));
}

} // namespace quorvel::subtitle_scan
