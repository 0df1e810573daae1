#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <optional>
#include <string>
#include <string_view>

// Hand-written scanners behind SubtitleParser. Each one matches exactly what its pattern
// (quoted above it) matches under QRegularExpression, with two fixed readings: "\d" is an
// ASCII digit, and "\s" is white space as QString::trimmed() sees it, so that a line the
// parser calls blank also separates blocks. They exist because a 20 MB file makes
// hundreds of thousands of regex calls, and scanning by hand keeps parsing close to the
// cost of merely reading the file. The fuzz target checks them against the patterns.
//
// Every scanner takes UTF-16 text (QStringView) or UTF-8 text (std::string_view, which
// must be valid UTF-8). The parser reads the UTF-8 form straight from the file's bytes;
// both forms are one template, so what the fuzz target proves for one holds for the
// other, and positions and lengths count code units of the form given (bytes for UTF-8).
namespace quorvel::subtitle_scan {

using Utf8View = std::string_view;

inline bool isWhiteSpace(QChar c) { return c.isSpace(); }
inline bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }
bool isBlank(QStringView text);
bool isBlank(Utf8View text);

// QStringView::trimmed() for UTF-8: the same white space removed from both ends.
Utf8View trimmed(Utf8View text);

// "[\u4e00-\u9fff]" — a CJK Unified Ideograph anywhere in the text.
bool containsChinese(QStringView text);
bool containsChinese(Utf8View text);

// "(\d{1,2}:\d{2}:\d{2}[,\.]\d{1,3})\s*-->\s*(\d{1,2}:\d{2}:\d{2}[,\.]\d{1,3})",
// leftmost match anywhere in the line.
template <class View> struct BasicTimingMatch {
    qsizetype matchStart = 0;
    qsizetype matchLength = 0;
    View start;
    View end;
};
using SrtTimingMatch = BasicTimingMatch<QStringView>;
std::optional<SrtTimingMatch> matchSrtTimingLine(QStringView line);
std::optional<BasicTimingMatch<Utf8View>> matchSrtTimingLine(Utf8View line);

// "((?:\d+:)?\d{2}:\d{2}[,\.]\d{1,3})\s*-->\s*((?:\d+:)?\d{2}:\d{2}[,\.]\d{1,3})",
// leftmost match anywhere in the line: WebVTT's timing, whose hours are optional.
std::optional<SrtTimingMatch> matchVttTimingLine(QStringView line);
std::optional<BasicTimingMatch<Utf8View>> matchVttTimingLine(Utf8View line);

// "^\{(\d+)\}\{(\d+)\}(.*)$" on one line (no line feed inside).
template <class View> struct BasicSubLineMatch {
    View startFrame;
    View endFrame;
    View text;
};
using SubLineMatch = BasicSubLineMatch<QStringView>;
std::optional<SubLineMatch> matchSubLine(QStringView line);
std::optional<BasicSubLineMatch<Utf8View>> matchSubLine(Utf8View line);

// "^(\d+):(\d{2}):(\d{2})\.(\d{2})$".
template <class View> struct BasicSsaTimestampMatch {
    View hours;
    View minutes;
    View seconds;
    View centiseconds;
};
using SsaTimestampMatch = BasicSsaTimestampMatch<QStringView>;
std::optional<SsaTimestampMatch> matchSsaTimestamp(QStringView text);
std::optional<BasicSsaTimestampMatch<Utf8View>> matchSsaTimestamp(Utf8View text);

// "\[(\d{1,2}:\d{2}(?:\.\d{1,3})?)\]" — every non-overlapping match, left to right.
template <class View> struct BasicLrcTimeTag {
    qsizetype matchStart = 0;
    qsizetype matchLength = 0;
    View time;
};
template <class View> using BasicLrcTimeTags = QVarLengthArray<BasicLrcTimeTag<View>, 4>;
using LrcTimeTag = BasicLrcTimeTag<QStringView>;
using LrcTimeTags = BasicLrcTimeTags<QStringView>;
void findLrcTimeTags(QStringView line, LrcTimeTags &tags);
void findLrcTimeTags(Utf8View line, BasicLrcTimeTags<Utf8View> &tags);

// "^\[([a-z]+):.+\]$", case-insensitive.
bool isLrcMetadataLine(QStringView line);
bool isLrcMetadataLine(Utf8View line);

// "\[offset:(-?\d+)\]" — the captured number of the first match, if any.
std::optional<QStringView> findLrcOffset(QStringView content);
std::optional<Utf8View> findLrcOffset(Utf8View content);

// The WebVTT tag rule: every match of "<[^>]*>" removed (the result is not trimmed).
QString removeVttTags(QStringView line);
std::string removeVttTags(Utf8View line);
// WebVTT's character references in cue text: "&amp;", "&lt;", "&gt;", "&nbsp;", "&lrm;",
// "&rlm;"; anything else that starts with "&" stays as it is.
QString decodeVttReferences(QStringView line);
std::string decodeVttReferences(Utf8View line);
// The block is a WebVTT comment, style sheet or region definition: its first line is
// "NOTE", "STYLE" or "REGION", alone or followed by white space.
bool isVttMetadataBlock(QStringView firstLine);
bool isVttMetadataBlock(Utf8View firstLine);

// The SSA text rule: "\N" and "\n" become line breaks, then every "{...}" override block
// is removed. Done in one pass; the result is the same as the two replacements in turn.
QString expandSsaText(QStringView text);
std::string expandSsaText(Utf8View text);

// The trimmed, non-blank lines of expandSsaText(text). Without an override block the text
// is only cut at its breaks and the lines are views into it; otherwise `scratch` receives
// the expanded text and the lines point there.
template <class View> using BasicTextLines = QVarLengthArray<View, 8>;
using TextLines = BasicTextLines<QStringView>;
using Utf8Lines = BasicTextLines<Utf8View>;
void collectSsaTextLines(QStringView text, TextLines &lines, QString &scratch);
void collectSsaTextLines(Utf8View text, Utf8Lines &lines, std::string &scratch);

// Time values; each gives whole milliseconds or -1 when the text is not a valid time.
// A value too large for 64-bit milliseconds is invalid as well.
qint64 parseSrtTimestamp(QStringView text);
qint64 parseSrtTimestamp(Utf8View text);
// A time matched by matchVttTimingLine: "h:mm:ss.fff" or "mm:ss.fff"; -1 when m or s ≥ 60.
qint64 parseVttTimestamp(QStringView text);
qint64 parseVttTimestamp(Utf8View text);
qint64 parseSsaTimestamp(QStringView text);
qint64 parseSsaTimestamp(Utf8View text);
qint64 parseLrcTimestamp(QStringView text);
qint64 parseLrcTimestamp(Utf8View text);

// Fields of an SSA "Dialogue:" line: each of the first fieldCount-1 fields runs to the next
// comma and is trimmed; the last field is the whole rest, commas included, untrimmed. When
// the commas run out early, the trimmed rest is the last field and the list is shorter.
template <class View> using BasicSsaFields = QVarLengthArray<View, 16>;
using SsaFields = BasicSsaFields<QStringView>;
void splitSsaDialogue(QStringView text, qsizetype fieldCount, SsaFields &fields);
void splitSsaDialogue(Utf8View text, qsizetype fieldCount, BasicSsaFields<Utf8View> &fields);

// A run of ASCII digits as a non-negative integer; false when empty, not all digits, or
// too large for 64 bits.
bool parseDigits(QStringView text, qint64 &value);
bool parseDigits(Utf8View text, qint64 &value);

} // namespace quorvel::subtitle_scan
