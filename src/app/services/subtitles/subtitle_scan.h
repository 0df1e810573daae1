#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <optional>

// Hand-written scanners behind SubtitleParser. Each one matches exactly what its pattern
// (quoted above it) matches under QRegularExpression, with two fixed readings: "\d" is an
// ASCII digit, and "\s" is white space as QString::trimmed() sees it, so that a line the
// parser calls blank also separates blocks. They exist because a 20 MB file makes
// hundreds of thousands of regex calls, and scanning by hand keeps parsing close to the
// cost of merely reading the file. The fuzz target checks them against the patterns.
namespace quorvel::subtitle_scan {

inline bool isWhiteSpace(QChar c) { return c.isSpace(); }
inline bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }
bool isBlank(QStringView text);

// "[\u4e00-\u9fff]" — a CJK Unified Ideograph anywhere in the text.
bool containsChinese(QStringView text);

// "(\d{1,2}:\d{2}:\d{2}[,\.]\d{1,3})\s*-->\s*(\d{1,2}:\d{2}:\d{2}[,\.]\d{1,3})",
// leftmost match anywhere in the line.
struct SrtTimingMatch {
    qsizetype matchStart = 0;
    qsizetype matchLength = 0;
    QStringView start;
    QStringView end;
};
std::optional<SrtTimingMatch> matchSrtTimingLine(QStringView line);

// "((?:\d+:)?\d{2}:\d{2}[,\.]\d{1,3})\s*-->\s*((?:\d+:)?\d{2}:\d{2}[,\.]\d{1,3})",
// leftmost match anywhere in the line: WebVTT's timing, whose hours are optional.
std::optional<SrtTimingMatch> matchVttTimingLine(QStringView line);

// "^\{(\d+)\}\{(\d+)\}(.*)$" on one line (no line feed inside).
struct SubLineMatch {
    QStringView startFrame;
    QStringView endFrame;
    QStringView text;
};
std::optional<SubLineMatch> matchSubLine(QStringView line);

// "^(\d+):(\d{2}):(\d{2})\.(\d{2})$".
struct SsaTimestampMatch {
    QStringView hours;
    QStringView minutes;
    QStringView seconds;
    QStringView centiseconds;
};
std::optional<SsaTimestampMatch> matchSsaTimestamp(QStringView text);

// "\[(\d{1,2}:\d{2}(?:\.\d{1,3})?)\]" — every non-overlapping match, left to right.
struct LrcTimeTag {
    qsizetype matchStart = 0;
    qsizetype matchLength = 0;
    QStringView time;
};
using LrcTimeTags = QVarLengthArray<LrcTimeTag, 4>;
void findLrcTimeTags(QStringView line, LrcTimeTags &tags);

// "^\[([a-z]+):.+\]$", case-insensitive.
bool isLrcMetadataLine(QStringView line);

// "\[offset:(-?\d+)\]" — the captured number of the first match, if any.
std::optional<QStringView> findLrcOffset(QStringView content);

// The WebVTT tag rule: every match of "<[^>]*>" removed (the result is not trimmed).
QString removeVttTags(QStringView line);
// WebVTT's character references in cue text: "&amp;", "&lt;", "&gt;", "&nbsp;", "&lrm;",
// "&rlm;"; anything else that starts with "&" stays as it is.
QString decodeVttReferences(QStringView line);
// The block is a WebVTT comment, style sheet or region definition: its first line is
// "NOTE", "STYLE" or "REGION", alone or followed by white space.
bool isVttMetadataBlock(QStringView firstLine);

// The SSA text rule: "\N" and "\n" become line breaks, then every "{...}" override block
// is removed. Done in one pass; the result is the same as the two replacements in turn.
QString expandSsaText(QStringView text);

// The trimmed, non-blank lines of expandSsaText(text). Without an override block the text
// is only cut at its breaks and the lines are views into it; otherwise `scratch` receives
// the expanded text and the lines point there.
using TextLines = QVarLengthArray<QStringView, 8>;
void collectSsaTextLines(QStringView text, TextLines &lines, QString &scratch);

// Time values; each gives whole milliseconds or -1 when the text is not a valid time.
// A value too large for 64-bit milliseconds is invalid as well.
qint64 parseSrtTimestamp(QStringView text);
// A time matched by matchVttTimingLine: "h:mm:ss.fff" or "mm:ss.fff"; -1 when m or s ≥ 60.
qint64 parseVttTimestamp(QStringView text);
qint64 parseSsaTimestamp(QStringView text);
qint64 parseLrcTimestamp(QStringView text);

// Fields of an SSA "Dialogue:" line: each of the first fieldCount-1 fields runs to the next
// comma and is trimmed; the last field is the whole rest, commas included, untrimmed. When
// the commas run out early, the trimmed rest is the last field and the list is shorter.
using SsaFields = QVarLengthArray<QStringView, 16>;
void splitSsaDialogue(QStringView text, qsizetype fieldCount, SsaFields &fields);

// A run of ASCII digits as a non-negative integer; false when empty, not all digits, or
// too large for 64 bits.
bool parseDigits(QStringView text, qint64 &value);

} // namespace quorvel::subtitle_scan
