// libFuzzer target for the subtitle parser. The first input byte picks the format (by the
// file name's extension), the rest are the file's bytes. Aborts when a parse produces a
// cue with startTime >= endTime or an empty English text, when a success holds no cue,
// or when a hand-written scanner disagrees with the pattern it stands for.

#include "services/subtitles/subtitle_parser.h"
#include "services/subtitles/subtitle_scan.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace quorvel;
namespace scan = quorvel::subtitle_scan;

namespace {

// Prints the reason and the offending text as UTF-8, then aborts, so that libFuzzer keeps the
// current input as a crash.
[[noreturn]] void fail(const char *what, const QString &detail) {
    std::fprintf(stderr, "fuzz_subtitles: %s: %s\n", what, detail.toUtf8().constData());
    std::abort();
}

// "\s" as the parser reads it: white space in QString::trimmed()'s sense.
const QString ws = QStringLiteral("[\\t-\\r \\x{85}\\p{Z}]");

// Reference for the SRT timing scanner, built once on first use. Hours take one or two digits, the
// fraction takes one to three digits after a comma or a dot, and %1 becomes the white-space class,
// so "00:00:01,000 --> 00:00:02,500 X1:10" matches with captures "00:00:01,000" and
// "00:00:02,500".
const QRegularExpression &srtTiming() {
    static const QRegularExpression re(
        QStringLiteral("(\\d{1,2}:\\d{2}:\\d{2}[,\\.]\\d{1,3})%1*-->%1*(\\d{1,2}:\\d{2}:\\d{2}[,\\.]\\d{1,3})").arg(ws));
    return re;
}
// Same shape as the SRT pattern, except that the hour field is optional and may have any number of
// digits, so "01.000 --> 02.000" does not match but "00:01.000 --> 00:02.000" does.
const QRegularExpression &vttTiming() {
    static const QRegularExpression re(
        QStringLiteral("((?:\\d+:)?\\d{2}:\\d{2}[,\\.]\\d{1,3})%1*-->%1*((?:\\d+:)?\\d{2}:\\d{2}[,\\.]\\d{1,3})").arg(ws));
    return re;
}
// The whole line must be "{start}{end}text": "{25}{50}Hello|你好" captures "25", "50" and
// "Hello|你好".
const QRegularExpression &subLine() {
    static const QRegularExpression re(QStringLiteral("^\\{(\\d+)\\}\\{(\\d+)\\}(.*)$"));
    return re;
}
// Anchored at both ends, with exactly two digits for minutes, seconds and centiseconds:
// "0:00:01.00" matches, "0:00:01.0" does not.
const QRegularExpression &ssaTimestamp() {
    static const QRegularExpression re(QStringLiteral("^(\\d+):(\\d{2}):(\\d{2})\\.(\\d{2})$"));
    return re;
}
// "[00:12.5]" captures "00:12.5"; the fraction is optional and may have one to three digits.
const QRegularExpression &lrcTag() {
    static const QRegularExpression re(QStringLiteral("\\[(\\d{1,2}:\\d{2}(?:\\.\\d{1,3})?)\\]"));
    return re;
}
// Case-insensitive, and the name must be letters only, so "[ti:Title]" matches while the time tag
// "[00:10.00]" does not.
const QRegularExpression &lrcMetadata() {
    static const QRegularExpression re(QStringLiteral("^\\[([a-z]+):.+\\]$"), QRegularExpression::CaseInsensitiveOption);
    return re;
}
// Case-sensitive: "[offset:-500]" captures "-500".
const QRegularExpression &lrcOffset() {
    static const QRegularExpression re(QStringLiteral("\\[offset:(-?\\d+)\\]"));
    return re;
}
const QRegularExpression &vttTag() {
    static const QRegularExpression re(QStringLiteral("<[^>]*>"));
    return re;
}
// Matches a literal backslash followed by N or n.
const QRegularExpression &ssaBreak() {
    static const QRegularExpression re(QStringLiteral("\\\\[Nn]"));
    return re;
}
const QRegularExpression &ssaOverride() {
    static const QRegularExpression re(QStringLiteral("\\{[^}]*\\}"));
    return re;
}
// Any character in the CJK Unified Ideographs block U+4E00 to U+9FFF.
const QRegularExpression &chinese() {
    static const QRegularExpression re(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    return re;
}
// A blank line: two newlines with only white space, in the sense of ws, between them.
const QRegularExpression &blockSeparator() {
    static const QRegularExpression re(QStringLiteral("\\n%1*\\n").arg(ws));
    return re;
}

// The time table read the plain way, to compare with the scanner-based readers.
qint64 referenceSrtTimestamp(const QString &text) {
    // Splits on any of ':', ',' or '.', so "00:00:01,000" gives four parts; any other count is
    // rejected with -1.
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[:,\\.]")));
    if (parts.size() != 4) return -1;
    bool okH = false, okM = false, okS = false, okF = false;
    const qint64 h = parts[0].toLongLong(&okH), m = parts[1].toLongLong(&okM), s = parts[2].toLongLong(&okS);
    // Minutes or seconds of 60 or more give -1; hours are not bounded.
    if (!okH || !okM || !okS || m >= 60 || s >= 60) return -1;
    qint64 f = parts[3].toLongLong(&okF);
    if (!okF) f = 0;
    else if (parts[3].size() == 1) f *= 100;
    else if (parts[3].size() == 2) f *= 10;
    return h * 3600000 + m * 60000 + s * 1000 + f;
}

// Runs each hand-written scanner and its regular expression on the same text and aborts on the
// first disagreement.
void checkScanners(const QString &text) {
    // Offsets: the first match in the whole text.
    {
        const auto m = lrcOffset().match(text);
        const auto s = scan::findLrcOffset(text);
        if (m.hasMatch() != s.has_value() || (s && m.captured(1) != *s)) fail("offset scanner", text);
    }
    // Blocks: the separator pattern and "a blank line" cut the text into the same blocks.
    {
        // Counts the pieces between separators that are not blank.
        qsizetype patternBlocks = 0;
        for (const QString &block : text.split(blockSeparator()))
            if (!scan::isBlank(block)) ++patternBlocks;
        qsizetype lineBlocks = 0;
        bool inBlock = false;
        // Counts runs of non-blank lines. For "a\n\nb", both ways give 2: the pattern yields "a"
        // and "b", and the lines "a", "", "b" start two runs.
        for (const QString &line : text.split(u'\n')) {
            const bool blank = scan::isBlank(line);
            if (!blank && !inBlock) ++lineBlocks;
            inBlock = !blank;
        }
        if (patternBlocks != lineBlocks) fail("block split", text);
    }
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines) {
        // Each line is tested both raw and trimmed, so a trailing '\r' from CRLF text and leading
        // white space are covered both ways.
        for (const QString &candidate : {line, line.trimmed()}) {
            const auto m = srtTiming().match(candidate);
            const auto s = scan::matchSrtTimingLine(candidate);
            if (m.hasMatch() != s.has_value()) fail("srt timing presence", candidate);
            if (s) {
                if (m.capturedStart(0) != s->matchStart || m.capturedLength(0) != s->matchLength ||
                    m.captured(1) != s->start || m.captured(2) != s->end)
                    fail("srt timing captures", candidate);
                // The scanner's times must equal the plain reading, including its -1 for minutes
                // or seconds of 60 or more.
                if (scan::parseSrtTimestamp(s->start) != referenceSrtTimestamp(m.captured(1)) ||
                    scan::parseSrtTimestamp(s->end) != referenceSrtTimestamp(m.captured(2)))
                    fail("srt time value", candidate);
            }

            const auto vm = vttTiming().match(candidate);
            const auto vs = scan::matchVttTimingLine(candidate);
            if (vm.hasMatch() != vs.has_value()) fail("vtt timing presence", candidate);
            if (vs && (vm.capturedStart(0) != vs->matchStart || vm.capturedLength(0) != vs->matchLength ||
                       vm.captured(1) != vs->start || vm.captured(2) != vs->end))
                fail("vtt timing captures", candidate);

            const auto sm = subLine().match(candidate);
            const auto ss = scan::matchSubLine(candidate);
            if (sm.hasMatch() != ss.has_value()) fail("sub line presence", candidate);
            if (ss && (sm.captured(1) != ss->startFrame || sm.captured(2) != ss->endFrame || sm.captured(3) != ss->text))
                fail("sub line captures", candidate);

            const auto tm = ssaTimestamp().match(candidate);
            const auto ts = scan::matchSsaTimestamp(candidate);
            if (tm.hasMatch() != ts.has_value()) fail("ssa timestamp presence", candidate);
            if (ts && (tm.captured(1) != ts->hours || tm.captured(2) != ts->minutes || tm.captured(3) != ts->seconds ||
                       tm.captured(4) != ts->centiseconds))
                fail("ssa timestamp captures", candidate);

            if (lrcMetadata().match(candidate).hasMatch() != scan::isLrcMetadataLine(candidate))
                fail("lrc metadata", candidate);

            // The scanner collects every tag at once. They are compared in order with the global
            // match, and the count is then checked so that extra scanner tags also fail.
            scan::LrcTimeTags tags;
            scan::findLrcTimeTags(candidate, tags);
            auto it = lrcTag().globalMatch(candidate);
            qsizetype i = 0;
            while (it.hasNext()) {
                const auto tag = it.next();
                if (i >= tags.size() || tags[i].matchStart != tag.capturedStart(0) ||
                    tags[i].matchLength != tag.capturedLength(0) || tags[i].time != tag.captured(1))
                    fail("lrc tags", candidate);
                ++i;
            }
            if (i != tags.size()) fail("lrc tag count", candidate);

            if (QString(candidate).remove(vttTag()) != scan::removeVttTags(candidate)) fail("vtt tags", candidate);
            // The reference replaces the breaks before it removes the overrides. For the input
            // "\{x}N", no break matches first, so the result keeps a backslash followed by N.
            QString expanded = candidate;
            expanded.replace(ssaBreak(), QStringLiteral("\n"));
            expanded.remove(ssaOverride());
            if (expanded != scan::expandSsaText(candidate)) fail("ssa text", candidate);
            // Expected lines are the trimmed, non-empty lines of the expanded reference text.
            QStringList expectedLines, gotLines;
            for (const QString &l : expanded.split(u'\n'))
                if (!l.trimmed().isEmpty()) expectedLines << l.trimmed();
            scan::TextLines textLines;
            QString scratch;
            scan::collectSsaTextLines(candidate, textLines, scratch);
            for (QStringView l : textLines) gotLines << l.toString();
            if (gotLines != expectedLines) fail("ssa text lines", candidate);

            if (chinese().match(candidate).hasMatch() != scan::containsChinese(candidate)) fail("chinese", candidate);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An empty input has no selector byte.
    if (size == 0) return 0;
    static const char *const names[] = {"fuzz.srt", "fuzz.vtt", "fuzz.ssa", "fuzz.ass", "fuzz.sub", "fuzz.lrc"};
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    // The selector byte modulo 6 picks the name; for example 0x83 is 131, 131 % 6 = 5, so the file
    // is read as "fuzz.lrc".
    const QString fileName = QString::fromLatin1(names[data[0] % 6]);

    // The parser receives the bytes after the selector, with its format taken from the name's
    // extension.
    const SubtitleParseResult result = SubtitleParser::parseBytes(bytes, fileName);
    // A result must be either a success with cues or a failure without any.
    if (result.isSuccess() && result.entries().isEmpty()) fail("success without cues", fileName);
    if (!result.isSuccess() && !result.entries().isEmpty()) fail("failure with cues", *result.error());
    for (const SubtitleEntry &entry : result.entries()) {
        // Each cue must end strictly after it starts.
        if (!(entry.startTime() < entry.endTime())) fail("start >= end", entry.toString());
        if (entry.englishText().isEmpty()) fail("empty English text", entry.toString());
    }

    // Inputs with the high bit of the selector also compare every scanner with its pattern.
    if (data[0] & 0x80) {
        const QString text = SubtitleParser::decode(bytes);
        // Decoding must not leave unpaired surrogates in the text that the scanners then receive.
        if (!QStringView(text).isValidUtf16()) fail("decoded text is not valid UTF-16", text);
        checkScanners(text);
    }
    return 0;
}
