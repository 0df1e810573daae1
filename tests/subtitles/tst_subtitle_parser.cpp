/*
 * Tests the subtitle parser in several ways: its checks on file names and content, the SRT,
 * WebVTT, SSA/ASS, SUB and LRC readers, the split of cue text into English and Chinese, the
 * decoding of file bytes, and the scan helpers the readers are built on. Most tests are
 * data-driven. Each row names either an error message, which must come with no entries, or the
 * exact list of cues, and verifyResult checks both cases. The scanners are checked twice: against
 * the regular expressions they match by hand, and as UTF-8 views against the same text as UTF-16,
 * where offsets must land on the same characters. The last test runs the command-line tool named
 * by QUORVEL_CLI and reads its JSON answer.
 */
#include "services/subtitles/subtitle_parser.h"
#include "services/subtitles/subtitle_scan.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorvel;
namespace scan = quorvel::subtitle_scan;

using Entries = QList<SubtitleEntry>;
// Registers the entry list as a metatype so QTest data columns can carry it as the expected value.
Q_DECLARE_METATYPE(Entries)

namespace {

// Times are in milliseconds, so 00:00:01,000 gives 1000. A nullopt chinese means the cue has no
// Chinese part.
SubtitleEntry cue(double start, double end, const QString &english, std::optional<QString> chinese = std::nullopt) {
    return SubtitleEntry(start, end, english, std::move(chinese));
}

// Uses the toString form of each entry so that a failed comparison prints readable cues instead of
// opaque values.
QStringList describe(const Entries &entries) {
    QStringList out;
    for (const SubtitleEntry &e : entries) out << e.toString();
    return out;
}

// An empty `error` expects success with exactly `expected`; otherwise that message and
// no entries.
void verifyResult(const SubtitleParseResult &result, const QString &error, const Entries &expected) {
    if (!error.isEmpty()) {
        // On an unexpected success, the failure message lists the entries that were parsed.
        QVERIFY2(!result.isSuccess(), qPrintable(describe(result.entries()).join(u"; ")));
        QCOMPARE(*result.error(), error);
        QVERIFY(result.entries().isEmpty());
        return;
    }
    // On an unexpected failure, the message shows the parser's own error text.
    QVERIFY2(result.isSuccess(), qPrintable(result.error().value_or(QString())));
    QCOMPARE(describe(result.entries()), describe(expected));
    QCOMPARE(result.entries(), expected); // also tells a missing Chinese text from an empty one
}

// Each format has its own message for content that yields no usable cue. The failure rows below
// name the one their format gives.
const char kSrtNoCue[] = "未能从 SRT 文件中解析到有效字幕条目";
const char kVttNoCue[] = "未能从 VTT 文件中解析到有效字幕条目";
const char kSsaNoCue[] = "未能从 SSA/ASS 文件中解析到有效字幕条目";
const char kSubNoCue[] = "未能从 SUB 文件中解析到有效字幕条目";
const char kLrcNoCue[] = "LRC 文件中没有有效的时间标签或文本";

// In the Events Format line, Text is the tenth and last name. The Dialogue rows therefore carry
// nine comma-separated fields before text that may contain commas itself.
const QString kSsaHeader = QStringLiteral(
    "[Script Info]\nTitle: test\n\n[V4+ Styles]\nFormat: Name, Fontname\nStyle: Default,Arial\n\n[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n");

// Writes the bytes unchanged, so each test controls byte-order marks and line ends exactly.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Not QString::fromUtf16, which would take a leading U+FEFF for a byte-order mark.
QString w(const char16_t *text) { return QStringView(text).toString(); }

// Writes the mark, then each UTF-16 unit as two bytes. For example 'H' (0x0048) becomes 48 00
// little-endian and 00 48 big-endian. Callers use sliced(2) to drop the mark and test unmarked
// input.
QByteArray utf16(QStringView text, bool littleEndian) {
    QByteArray out = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out.append(littleEndian ? lo : hi).append(littleEndian ? hi : lo);
    }
    return out;
}

} // namespace

class TestSubtitleParser : public QObject {
    Q_OBJECT

private slots:
    void fileNames_data();
    void fileNames();
    void contentChecks_data();
    void contentChecks();
    void parseFile();

    void srt_data();
    void srt();
    void vtt_data();
    void vtt();
    void standardWebVttFile();
    void windows1252Files();
    void ssa_data();
    void ssa();
    void sub_data();
    void sub();
    void lrc_data();
    void lrc();
    void bilingual_data();
    void bilingual();

    void decoding_data();
    void decoding();
    void encodedFiles_data();
    void encodedFiles();

    void scannersMatchPatterns_data();
    void scannersMatchPatterns();
    void utf8ScannersAgree_data();
    void utf8ScannersAgree();

    void cliPrintsJson();
};

// ---- file names, content checks, reading -------------------------------------------

void TestSubtitleParser::fileNames_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("error");
    // Only text after the last dot of the whole path counts. A trailing dot, or a dot only in a
    // folder name, gives no extension.
    QTest::newRow("no dot") << "notes" << "无法识别的文件扩展名";
    QTest::newRow("ends with dot") << "movie." << "无法识别的文件扩展名";
    QTest::newRow("dot only in a folder name") << "films.2024/notes" << "无法识别的文件扩展名";
    QTest::newRow("upper-case extension") << "Movie.SRT" << "";
    QTest::newRow("last dot counts") << "movie.en.srt" << "";
    // When the extension comes from a file name, the unsupported-format message shows it
    // lower-cased. contentChecks shows that parseContent keeps the case it is given.
    QTest::newRow("unknown extension, lower-cased") << "Movie.TXT" << "不支持的字幕格式: .txt";
}

void TestSubtitleParser::fileNames() {
    QFETCH(QString, fileName);
    QFETCH(QString, error);
    const QByteArray srt = "1\n00:00:01,000 --> 00:00:02,000\nHello\n";
    // Every row feeds the same valid SRT bytes, so a row either yields the one cue or fails on its
    // name alone.
    verifyResult(SubtitleParser::parseBytes(srt, fileName), error, {cue(1000, 2000, "Hello")});
}

void TestSubtitleParser::contentChecks_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("error");
    // There is one row per supported extension. Content made only of spaces, tabs and line ends
    // fails with the same empty-content message, whatever the format.
    for (const QString &ext : SubtitleParser::supportedExtensions())
        QTest::addRow("blank %s", qPrintable(ext)) << " \n\t\r\n " << ext << "字幕文件内容为空";
    QTest::newRow("extension kept as passed") << "text" << "Txt" << "不支持的字幕格式: .Txt";
    // The blank check comes first: an unsupported extension with blank content still reports empty
    // content.
    QTest::newRow("blank wins over the extension") << "  " << "txt" << "字幕文件内容为空";
}

void TestSubtitleParser::contentChecks() {
    QFETCH(QString, content);
    QFETCH(QString, extension);
    QFETCH(QString, error);
    verifyResult(SubtitleParser::parseContent(content, extension), error, {});
}

void TestSubtitleParser::parseFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath("missing.srt");
    // A missing path and a directory give the same not-found message, followed by the path exactly
    // as passed.
    QCOMPARE(SubtitleParser::parseFile(missing).error().value_or(QString()), "文件不存在: " + missing);
    QVERIFY(QDir(dir.path()).mkdir("folder.srt"));
    const QString folder = dir.filePath("folder.srt");
    QCOMPARE(SubtitleParser::parseFile(folder).error().value_or(QString()), "文件不存在: " + folder);

    // A byte-order mark changes nothing, even for WebVTT, whose header must open a line.
    const QByteArray vtt = "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHello\n";
    writeFile(dir.filePath("plain.vtt"), vtt);
    // The marked file also has an upper-case extension, so the same run checks case-insensitive
    // extension matching in parseFile.
    writeFile(dir.filePath("marked.VTT"), "\xEF\xBB\xBF" + vtt);
    const SubtitleParseResult plain = SubtitleParser::parseFile(dir.filePath("plain.vtt"));
    verifyResult(plain, {}, {cue(1000, 2000, "Hello")});
    verifyResult(SubtitleParser::parseFile(dir.filePath("marked.VTT")), {}, plain.entries());
}

// ---- formats ------------------------------------------------------------------------

void TestSubtitleParser::srt_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("error");
    QTest::addColumn<Entries>("expected");

    QTest::newRow("numbered cues, multi-line text")
        << "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nWorld\nagain\n" << ""
        << Entries{cue(1000, 2500, "Hello"), cue(3000, 4000, "World\nagain")};
    QTest::newRow("no cue number, settings after the end time")
        << "00:00:01,000 --> 00:00:02,000 X1:100 X2:200 align:start\nHi" << ""
        << Entries{cue(1000, 2000, "Hi")};
    QTest::newRow("timing line after other lines")
        << "7\nnote\n00:00:01,000-->00:00:02,000\ntext" << "" << Entries{cue(1000, 2000, "text")};
    // A fraction of one or two digits is read as tenths or hundredths. So ,5 is 500 ms and ,25 is
    // 250 ms, which gives 1500 and 2250.
    QTest::newRow("short fractions are scaled")
        << "1\n00:00:01,5 --> 00:00:02,25\nx" << "" << Entries{cue(1500, 2250, "x")};
    // 0:01:02.003 is 62 s plus 3 ms, that is 62003, and 1:00:00.000 is 3600000.
    QTest::newRow("dot separator, one-digit hours")
        << "0:01:02.003 --> 1:00:00.000\nx" << "" << Entries{cue(62003, 3600000, "x")};
    // The timing is searched for anywhere in the line. In 100:00:01,000 the match starts at the
    // second character and reads 00:00:01,000, which gives 1000.
    QTest::newRow("timing found inside a longer digit run")
        << "100:00:01,000 --> 00:00:02,000\nx" << "" << Entries{cue(1000, 2000, "x")};
    // After three fraction digits comes another 0 instead of the arrow, so no match starts
    // anywhere on that line. Its block has no timing, and 'lost' is dropped with it.
    QTest::newRow("four fraction digits is no timing line")
        << "00:00:01,0000 --> 00:00:02,000\nlost\n\n00:00:03,000 --> 00:00:04,000\nkept" << ""
        << Entries{cue(3000, 4000, "kept")};
    QTest::newRow("CRLF and lone CR line ends")
        << "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n\r\n2\r00:00:03,000 --> 00:00:04,000\rB\r" << ""
        << Entries{cue(1000, 2000, "A"), cue(3000, 4000, "B")};
    QTest::newRow("white-space-only lines separate blocks")
        << "00:00:01,000 --> 00:00:02,000\nA\n \t \n\n00:00:03,000 --> 00:00:04,000\nB" << ""
        << Entries{cue(1000, 2000, "A"), cue(3000, 4000, "B")};
    QTest::newRow("an ideographic-space line is blank too")
        << QString::fromUtf8("00:00:01,000 --> 00:00:02,000\nA\n\u3000\n00:00:03,000 --> 00:00:04,000\nB") << ""
        << Entries{cue(1000, 2000, "A"), cue(3000, 4000, "B")};
    QTest::newRow("minute or second 60 drops only that block")
        << "00:60:00,000 --> 01:00:00,000\nbad\n\n00:00:60,000 --> 00:01:01,000\nbad\n\n"
           "00:00:01,000 --> 00:00:02,000\ngood" << ""
        << Entries{cue(1000, 2000, "good")};
    QTest::newRow("start not before end is dropped")
        << "00:00:02,000 --> 00:00:02,000\nsame\n\n00:00:03,000 --> 00:00:01,000\nback\n\n"
           "00:00:05,000 --> 00:00:06,000\nok" << ""
        << Entries{cue(5000, 6000, "ok")};
    // A block whose only line is prose has no timing, and a timing with nothing after it has no
    // text, so both are skipped. Text is trimmed, so '  kept  ' becomes 'kept'.
    QTest::newRow("blocks without timing or text are skipped")
        << "just words\n\n00:00:01,000 --> 00:00:02,000\n\n00:00:03,000 --> 00:00:04,000\n  kept  " << ""
        << Entries{cue(3000, 4000, "kept")};
    // SRT text keeps markup such as <i> and {\an8}, unlike WebVTT. Cues are listed in file order,
    // not sorted by start time.
    QTest::newRow("markup is kept, overlaps keep file order")
        << "00:00:05,000 --> 00:00:09,000\n<i>Hello</i>\n\n00:00:01,000 --> 00:00:06,000\n{\\an8}Top" << ""
        << Entries{cue(5000, 9000, "<i>Hello</i>"), cue(1000, 6000, "{\\an8}Top")};
    QTest::newRow("bilingual cue")
        << QString::fromUtf8("1\n00:00:01,000 --> 00:00:02,000\nHello\n你好\n") << ""
        << Entries{cue(1000, 2000, "Hello", QString::fromUtf8("你好"))};
    // U+3000, U+00A0, U+2003 and U+0085 all count as white space, both in the gap around the arrow
    // and when text lines are trimmed.
    QTest::newRow("wide white space around the arrow and the text lines")
        << QString::fromUtf8("00:00:01,000\u3000-->\u00A000:00:02,000\n\u00A0Hi\u2003\n\u3000你好\u0085") << ""
        << Entries{cue(1000, 2000, "Hi", QString::fromUtf8("你好"))};
    // w() keeps the leading U+FEFF, and inside parsed content it remains a character of the text
    // line.
    QTest::newRow("a leading U+FEFF in a text line is text")
        << w(u"00:00:01,000 --> 00:00:02,000\n\uFEFFHi") << "" << Entries{cue(1000, 2000, w(u"\uFEFFHi"))};
    QTest::newRow("an unpaired surrogate reads as U+FFFD")
        << QString("00:00:01,000 --> 00:00:02,000\nA" + QString(QChar(0xD800)) + "B") << ""
        << Entries{cue(1000, 2000, w(u"A\uFFFDB"))};
    // The first two blocks have no timing and the last has a timing but no text, so no cue
    // survives and the no-cue error is returned.
    QTest::newRow("no valid cue") << "hello\n\nworld\n\n00:00:01,000 --> 00:00:02,000" << kSrtNoCue << Entries{};
}

void TestSubtitleParser::srt() {
    QFETCH(QString, content);
    QFETCH(QString, error);
    QFETCH(Entries, expected);
    verifyResult(SubtitleParser::parseContent(content, "srt"), error, expected);
}

void TestSubtitleParser::vtt_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("error");
    QTest::addColumn<Entries>("expected");

    // Voice and class tags are removed whole, the voice name included. Cue settings after the end
    // time do not affect the times.
    QTest::newRow("voice and class tags stripped")
        << "WEBVTT\n\n00:00:01.000 --> 00:00:02.000 align:start position:10%\n<v Roger>Hello\n"
           "<c.yellow>big</c> <b>news</b>\n"
        << "" << Entries{cue(1000, 2000, "Hello\nbig news")};
    // The header may follow other lines and may carry leading spaces and a title. Lines up to the
    // first blank one belong to the header, and 'intro' is read as a cue identifier.
    QTest::newRow("lines before the header, header block with metadata")
        << "junk\n  WEBVTT - Title\nKind: captions\nLanguage: en\n\nintro\n00:00:01.000 --> 00:00:02.000\nA" << ""
        << Entries{cue(1000, 2000, "A")};
    // With no blank line after WEBVTT, the first cue still belongs to the header block and is
    // lost.
    QTest::newRow("cue right after the header belongs to the header")
        << "WEBVTT\n00:00:01.000 --> 00:00:02.000\nLost\n\n00:00:03.000 --> 00:00:04.000\nKept" << ""
        << Entries{cue(3000, 4000, "Kept")};
    // Hours are optional and may have more than two digits. 59:59.000 gives 3599000, and
    // 100:00:00.000 gives 100 × 3600000 = 360000000. 00:61.000 is rejected because the seconds
    // reach 61.
    QTest::newRow("times with and without hours")
        << "WEBVTT\n\n00:01.000 --> 00:02.500\nshort\n\n00:00:03.000 --> 00:00:04.000\nlong\n\n"
           "59:59.000 --> 100:00:00.000\nlate\n\n00:61.000 --> 00:62.000\nbad seconds"
        << "" << Entries{cue(1000, 2500, "short"), cue(3000, 4000, "long"), cue(3599000, 360000000, "late")};
    // A block is skipped when its first word is exactly NOTE, STYLE or REGION, so the timing line
    // inside the second NOTE stays part of the note. 'NOTES are not notes' instead begins a cue
    // block as its identifier.
    QTest::newRow("NOTE, STYLE and REGION blocks skipped")
        << "WEBVTT\n\nNOTE a comment\n\nNOTE\n00:00:05.000 --> 00:00:06.000 is not a cue here\n\nSTYLE\n"
           "::cue { color: red }\n\nREGION\nid:fred width:40%\n\nNOTES are not notes\n00:00:01.000 --> 00:00:02.000\nA"
        << "" << Entries{cue(1000, 2000, "A")};
    // Tags are stripped before references are decoded. So &lt;b&gt; becomes a literal <b> that
    // stays, and &amp;lt; is decoded once, to &lt;. &copy; is left as written.
    QTest::newRow("character references decoded, after the tags")
        << "WEBVTT\n\n00:01.000 --> 00:02.000\nTom &amp; Jerry &lt;b&gt; <i>x</i>&nbsp;y &lrm;z&rlm; &copy; &amp;lt;"
        << "" << Entries{cue(1000, 2000, w(u"Tom & Jerry <b> x\u00A0y \u200Ez\u200F &copy; &lt;"))};
    QTest::newRow("cue identifiers of any text")
        << "WEBVTT\n\nintro --> music\n00:01.000 --> 00:02.000\nA\n\n2\n00:03.000 --> 00:04.000\nB"
        << "" << Entries{cue(1000, 2000, "A"), cue(3000, 4000, "B")};
    // A '<' with no closing '>' is kept as text. The second cue is empty once <i> and </i> are
    // gone, so it is dropped.
    QTest::newRow("lines empty after stripping dropped, open bracket kept")
        << "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n<c></c>\n1 < 2\n\n00:00:03.000 --> 00:00:04.000\n<i> </i>"
        << "" << Entries{cue(1000, 2000, "1 < 2")};
    QTest::newRow("CRLF file")
        << "WEBVTT\r\n\r\n00:00:01.000 --> 00:00:02.000\r\nA\r\n" << "" << Entries{cue(1000, 2000, "A")};
    // &nbsp; becomes U+00A0 before trimming. It is trimmed away at both ends, and a line made only
    // of it disappears.
    QTest::newRow("non-breaking spaces from references trimmed like any white space")
        << "WEBVTT\n\n00:01.000 --> 00:02.000\n&nbsp;Hi&nbsp;\n&nbsp;" << "" << Entries{cue(1000, 2000, "Hi")};
    QTest::newRow("only metadata blocks") << "WEBVTT\n\nNOTE nothing\n\nSTYLE\n::cue {}" << kVttNoCue
                                           << Entries{};
    // The following rows fail. A missing or lower-case header is invalid. A header block that runs
    // to the end, or a body of blank lines, gives the empty-VTT message rather than the no-cue
    // one.
    QTest::newRow("no header") << "00:00:01.000 --> 00:00:02.000\nA" << "无效的 VTT 文件: 缺少 WEBVTT 头部"
                               << Entries{};
    QTest::newRow("header is case-sensitive") << "webvtt\n\n00:00:01.000 --> 00:00:02.000\nA"
                                              << "无效的 VTT 文件: 缺少 WEBVTT 头部" << Entries{};
    QTest::newRow("header block reaches the end") << "WEBVTT\n00:00:01.000 --> 00:00:02.000\nA"
                                                  << "VTT 文件内容为空" << Entries{};
    QTest::newRow("blank body") << "WEBVTT\n\n \n\t\n" << "VTT 文件内容为空" << Entries{};
}

void TestSubtitleParser::vtt() {
    QFETCH(QString, content);
    QFETCH(QString, error);
    QFETCH(Entries, expected);
    verifyResult(SubtitleParser::parseContent(content, "vtt"), error, expected);
}

void TestSubtitleParser::ssa_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("error");
    QTest::addColumn<Entries>("expected");

    // The line is split only up to the Text field, so its commas stay in the text. \N becomes a
    // line break.
    QTest::newRow("commas in the text field")
        << kSsaHeader + "Dialogue: 0,0:00:01.00,0:00:03.50,Default,,0,0,0,,Hi, there\\NYou" << ""
        << Entries{cue(1000, 3500, "Hi, there\nYou")};
    // \n breaks too, and brace blocks are removed. The line left blank in front is dropped, while
    // 'Hi  there' keeps its inner double space.
    QTest::newRow("override blocks removed, lower-case break")
        << kSsaHeader + "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\pos(1,2)}\\n{\\i1}Hi{\\i0}  there" << ""
        << Entries{cue(1000, 2000, "Hi  there")};
    QTest::newRow("override block spanning a break")
        << kSsaHeader + "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,A{x\\Ny}B\\\\NC" << ""
        << Entries{cue(1000, 2000, "AB\\\nC")};
    // A trailing backslash that is not followed by N or n stays in the text.
    QTest::newRow("breaks without override blocks")
        << kSsaHeader + "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi\\\\Nthere\\n \\NYou\\" << ""
        << Entries{cue(1000, 2000, "Hi\\\nthere\nYou\\")};
    QTest::newRow("bilingual via break")
        << kSsaHeader + QString::fromUtf8("Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hello\\N你好") << ""
        << Entries{cue(1000, 2000, "Hello", QString::fromUtf8("你好"))};
    // Comment lines are ignored. The Dialogue prefix matches in any case and needs no space after
    // the colon. Hours may have two digits: 10:00:00.00 gives 36000000.
    QTest::newRow("other lines, case-insensitive prefixes, long hours")
        << kSsaHeader + "Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,note\n"
                        "DIALOGUE: 0,10:00:00.00,10:00:01.00,Default,,0,0,0,,late\n"
                        "dialogue:0,0:00:01.00,0:00:02.00,Default,,0,0,0,,tight"
        << "" << Entries{cue(36000000, 36001000, "late"), cue(1000, 2000, "tight")};
    // Centiseconds need exactly two digits, so 0:00:01.5 fails. Minute 60 and a zero-length span
    // fail as well.
    QTest::newRow("invalid times drop the line")
        << kSsaHeader + "Dialogue: 0,0:00:01.5,0:00:02.00,Default,,0,0,0,,one digit\n"
                        "Dialogue: 0,0:60:00.00,1:00:00.00,Default,,0,0,0,,minute 60\n"
                        "Dialogue: 0,0:00:03.00,0:00:03.00,Default,,0,0,0,,empty span\n"
                        "Dialogue: 0,0:00:04.00,0:00:05.00,Default,,0,0,0,,ok"
        << "" << Entries{cue(4000, 5000, "ok")};
    // A line with fewer fields than the Format line names is skipped. So is one whose text is
    // blank after blocks and breaks are removed.
    QTest::newRow("too few fields or blank text")
        << kSsaHeader + "Dialogue: 0,0:00:01.00,0:00:02.00,Default\n"
                        "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,\n"
                        "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\b1}  \\N \n"
                        "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,kept"
        << "" << Entries{cue(3000, 4000, "kept")};
    // Dialogue before any Format line is skipped. A later Format line replaces the earlier one,
    // and its names are trimmed and matched in any case, so here Text is the first field, giving
    // 'first' from 5000 to 6000.
    QTest::newRow("dialogue before the format line ignored, later format replaces")
        << "[Events]\nDialogue: 0:00:01.00,0:00:02.00,early\n"
           "Format: Layer, Start, End, Text\nFORMAT:  TEXT , start,END\n"
           "Dialogue: first, 0:00:05.00 , 0:00:06.00 \n"
        << "" << Entries{cue(5000, 6000, "first")};
    // With three names the line has three fields, and the Text field in the middle is trimmed like
    // the others.
    QTest::newRow("text field not last") << "[Events]\nFormat: Start, Text, End\nDialogue: 0:00:01.00, Hi ,  0:00:02.00  "
                                         << "" << Entries{cue(1000, 2000, "Hi")};
    // A new section header ends [Events], and any later Dialogue lines are ignored.
    QTest::newRow("next section ends the events")
        << kSsaHeader + "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,in\n[Fonts]\n"
                        "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,out"
        << "" << Entries{cue(1000, 2000, "in")};
    QTest::newRow("wide white space around fields and lines")
        << kSsaHeader + QString::fromUtf8("Dialogue: 0,\u30000:00:01.00\u3000,0:00:02.00,Default,,0,0,0,,\u00A0Hi\\N\u00A0你好\u00A0")
        << "" << Entries{cue(1000, 2000, "Hi", QString::fromUtf8("你好"))};
    // A lower-case [events] is not the Events section, so no line is read as dialogue.
    QTest::newRow("section name is case-sensitive")
        << "[events]\nFormat: Start, End, Text\nDialogue: 0:00:01.00,0:00:02.00,x" << kSsaNoCue << Entries{};
    QTest::newRow("no events section") << "[Script Info]\nTitle: x" << kSsaNoCue << Entries{};
}

void TestSubtitleParser::ssa() {
    QFETCH(QString, content);
    QFETCH(QString, error);
    QFETCH(Entries, expected);
    // Both extensions must give the same result for the same content.
    verifyResult(SubtitleParser::parseContent(content, "ass"), error, expected);
    verifyResult(SubtitleParser::parseContent(content, "ssa"), error, expected);
}

void TestSubtitleParser::sub_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("error");
    QTest::addColumn<Entries>("expected");

    // With no rate line, frames are read at 23.976 per second. Frame 25 is 25 / 23.976 s ≈ 1042.7
    // ms, rounded to 1043. Frame 50 gives 2085.
    QTest::newRow("default 23.976 frames per second")
        << "{25}{50}Hello" << "" << Entries{cue(1043, 2085, "Hello")};
    // A {1}{1} line whose text is a number sets the rate and is not a cue. At 25 fps, frames 25
    // and 50 give 1000 and 2000.
    QTest::newRow("frame-rate line") << "{1}{1}25\n{25}{50}Hello" << "" << Entries{cue(1000, 2000, "Hello")};
    // A rate line changes only the cues after it: A uses the default rate and B uses 25. {01} with
    // a leading zero still counts as frame 1.
    QTest::newRow("rate applies to following lines only")
        << "{25}{50}A\n{01}{1}25.0\n{25}{50}B" << "" << Entries{cue(1043, 2085, "A"), cue(1000, 2000, "B")};
    QTest::newRow("unusable rate lines are ignored, never cues")
        << "{1}{1}fast\n{1}{1}0\n{1}{1}-5\n{25}{50}Hello" << "" << Entries{cue(1043, 2085, "Hello")};
    // The line is trimmed and split at each |, and empty pieces are dropped. The {y:i} style code
    // stays in the English text. Frame 25 again gives 1043.
    QTest::newRow("bars split lines, style codes kept")
        << QString::fromUtf8("  {0}{25}{y:i}Hello | 你好 |  ") << ""
        << Entries{cue(0, 1043, "{y:i}Hello", QString::fromUtf8("你好"))};
    // Skipped here: blank text, an end before the start, a frame number too large to read, a line
    // without frames, and a non-digit frame. {100}{200} gives 100 / 23.976 s → 4171 ms and 8342
    // ms.
    QTest::newRow("skipped lines")
        << "{10}{20}   \n{50}{40}backwards\n{99999999999999999999}{1}huge\nplain text\n{a}{1}x\n{100}{200}ok" << ""
        << Entries{cue(4171, 8342, "ok")};
    // After the rate line, {5}{5} has zero length, so no cue remains.
    QTest::newRow("no valid cue") << "{1}{1}25\n{5}{5}same" << kSubNoCue << Entries{};
}

void TestSubtitleParser::sub() {
    QFETCH(QString, content);
    QFETCH(QString, error);
    QFETCH(Entries, expected);
    verifyResult(SubtitleParser::parseContent(content, "sub"), error, expected);
}

void TestSubtitleParser::lrc_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("error");
    QTest::addColumn<Entries>("expected");

    // Each time tag on a line makes its own cue. A cue ends where the next one starts, and the
    // last lasts 3000 ms: 20000 to 23000.
    QTest::newRow("multi-tag line, last cue lasts 3 s")
        << "[ti:Song]\n[ar:Someone]\n[00:10.00][00:20.00]Chorus" << ""
        << Entries{cue(10000, 20000, "Chorus"), cue(20000, 23000, "Chorus")};
    // An empty tag adds no cue, so A runs until B starts at 20000.
    QTest::newRow("tag without text does not end the lyric")
        << "[00:10.00]A\n[00:15.00]\n[00:20.00]B" << "" << Entries{cue(10000, 20000, "A"), cue(20000, 23000, "B")};
    // The offset is added to every tag, even those above it: 1000 + 500 = 1500 and 2000 + 500 =
    // 2500.
    QTest::newRow("offset shifts later") << "[00:01.00]A\n[offset:500]\n[00:02.00]B" << ""
                                         << Entries{cue(1500, 2500, "A"), cue(2500, 5500, "B")};
    // -1500 moves A to -500 and B to 500, and the negative time is kept.
    QTest::newRow("negative offset, no clamping") << "[offset:-1500]\n[00:01.00]A\n[00:02.00]B" << ""
                                                  << Entries{cue(-500, 500, "A"), cue(500, 3500, "B")};
    // A '+' sign is not accepted, so no offset applies and A stays at 1000.
    QTest::newRow("plus sign is no offset") << "[offset:+500]\n[00:01.00]A" << "" << Entries{cue(1000, 4000, "A")};
    // The cue text is what remains once the tags are removed. Cues are sorted by time across
    // lines, so B from the first line comes last. 10.5 is read as 10500.
    QTest::newRow("sorted by time, tags anywhere in the line")
        << "[00:20.00]B\nHello [00:05.50]world[00:10.5]" << ""
        << Entries{cue(5500, 10500, "Hello world"), cue(10500, 20000, "Hello world"), cue(20000, 23000, "B")};
    // Of two lines with the same time, only the later one is kept.
    QTest::newRow("equal times keep the last line")
        << "[00:10.00]A\n[00:10.00]B\n[00:12.00]C" << "" << Entries{cue(10000, 12000, "B"), cue(12000, 15000, "C")};
    // The fraction is optional. One digit means tenths, two hundredths and three milliseconds: 2.5
    // gives 2500, 3.25 gives 3250 and 1:04.123 gives 64123.
    QTest::newRow("fraction digits and minutes")
        << "[00:01]a\n[00:02.5]b\n[00:03.25]c\n[1:04.123]d" << ""
        << Entries{cue(1000, 2500, "a"), cue(2500, 3250, "b"), cue(3250, 64123, "c"), cue(64123, 67123, "d")};
    // Second 60 invalidates only that tag, and the other tag on the line still makes X. Four
    // fraction digits or three-digit minutes are no tag at all, so Y and Z give nothing.
    QTest::newRow("invalid tags skipped or not tags at all")
        << "[00:60.00][00:02.00]X\n[00:03.1234]Y\n[000:04.00]Z" << "" << Entries{cue(2000, 5000, "X")};
    // [Offset:300] counts as metadata, but it is not an offset, because the offset must be written
    // in lower case. So A stays at 1000.
    QTest::newRow("metadata is case-insensitive")
        << "[TI:Song]\n[Offset:300]\n[00:01.00]A" << "" << Entries{cue(1000, 4000, "A")};
    // One line mixing English and Chinese is not split, matching the bilingual rows.
    QTest::newRow("mixed line stays English")
        << QString::fromUtf8("[00:01.00]Hello 你好") << "" << Entries{cue(1000, 4000, QString::fromUtf8("Hello 你好"))};
    QTest::newRow("wide white space around tags and lyric")
        << QString::fromUtf8("\u3000[00:01.00]\u3000你好\u3000[00:03.00]\u3000") << ""
        << Entries{cue(1000, 3000, QString::fromUtf8("你好")), cue(3000, 6000, QString::fromUtf8("你好"))};
    // Metadata lines and a tag with no text give no cue, so the file fails.
    QTest::newRow("only metadata") << "[ti:Song]\n[ar:Someone]\n[00:01.00]" << kLrcNoCue << Entries{};
}

void TestSubtitleParser::lrc() {
    QFETCH(QString, content);
    QFETCH(QString, error);
    QFETCH(Entries, expected);
    verifyResult(SubtitleParser::parseContent(content, "lrc"), error, expected);
}

void TestSubtitleParser::bilingual_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("english");
    QTest::addColumn<std::optional<QString>>("chinese");

    QTest::newRow("english then chinese") << "Hello\n你好" << "Hello" << std::optional<QString>("你好");
    QTest::newRow("one mixed line") << "Hello 你好" << "Hello 你好" << std::optional<QString>();
    QTest::newRow("several chinese lines") << "Hi\n你好\n世界" << "Hi" << std::optional<QString>("你好\n世界");
    // Text with no English line is kept entirely as the English part, and the Chinese part is left
    // unset.
    QTest::newRow("chinese only") << "你好\n世界" << "你好\n世界" << std::optional<QString>();
    QTest::newRow("english only") << "Hi\nthere" << "Hi\nthere" << std::optional<QString>();
    QTest::newRow("interleaved keeps order") << "A\n甲\nB\n乙" << "A\nB" << std::optional<QString>("甲\n乙");
    // U+4E00 and U+9FFF at the two ends are treated as Chinese. U+3400 and the punctuation U+3002
    // and U+FF01 in the next row are not.
    QTest::newRow("range ends count") << "x\n\u4e00\ny\n\u9fff" << "x\ny" << std::optional<QString>("\u4e00\n\u9fff");
    QTest::newRow("outside the range is not Chinese")
        << "x\n\u3400\u3002\uff01" << "x\n\u3400\u3002\uff01" << std::optional<QString>();
}

void TestSubtitleParser::bilingual() {
    QFETCH(QString, text);
    QFETCH(QString, english);
    QFETCH(std::optional<QString>, chinese);
    const auto [en, zh] = SubtitleParser::detectBilingual(text);
    QCOMPARE(en, english);
    QCOMPARE(zh.has_value(), chinese.has_value());
    QCOMPARE(zh.value_or(QString()), chinese.value_or(QString()));
    // Every format builds its cues with the same split.
    const SubtitleParseResult srt = SubtitleParser::parseContent("00:00:01,000 --> 00:00:02,000\n" + text, "srt");
    verifyResult(srt, {}, {cue(1000, 2000, english, chinese)});
}

// ---- encodings ----------------------------------------------------------------------

void TestSubtitleParser::decoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    // Only the first UTF-8 mark is removed, so the second one survives as U+FEFF.
    QTest::newRow("UTF-8 mark dropped once") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFok") << w(u"\uFEFFok");
    // A single byte that is not valid UTF-8 falls back to Windows-1252 and becomes U+00EF.
    QTest::newRow("one-byte file") << QByteArray("\xEF") << w(u"\u00EF");
    // UTF-8 is chosen when the bytes are valid in both UTF-8 and GB18030.
    QTest::newRow("UTF-8 that is also valid GB18030 stays UTF-8")
        << QByteArray("\xE4\xBD\xA0\xE5\xA5\xBD") << w(u"你好");
    QTest::newRow("GBK bytes") << QByteArray("Hi \xC4\xE3\xBA\xC3") << w(u"Hi 你好");
    QTest::newRow("GB18030 four-byte sequence and its mark")
        << QByteArray("\x84\x31\x95\x33\x81\x30\x81\x30\xA2\xE3") << w(u"\u0080\u20AC");
    QTest::newRow("UTF-16LE") << utf16(u"Hi\n你好", true) << w(u"Hi\n你好");
    QTest::newRow("UTF-16BE") << utf16(u"Hi\n你好", false) << w(u"Hi\n你好");
    QTest::newRow("UTF-16 unpaired surrogate replaced")
        << QByteArray("\xFF\xFE\x00\xD8" "a\x00", 6) << w(u"\uFFFDa");
    // When neither UTF-8 nor GB18030 fits, Windows-1252 is used, and its unassigned 0x81 becomes
    // U+FFFD.
    QTest::newRow("neither UTF-8 nor Chinese: Windows-1252")
        << QByteArray("Hi \xFF there \x80 \x81") << w(u"Hi \u00FF there \u20AC \uFFFD");
    // A GB18030 lead byte left at the end with nothing after it is enough to rule out GB18030.
    QTest::newRow("cut-off GB18030 lead: Windows-1252") << QByteArray("ab\xE4") << w(u"ab\u00E4");
    QTest::newRow("Windows-1252 apostrophe is no ideograph")
        << QByteArray("It\x92s fine, \x93quoted\x94 \x97 caf\xE9") << w(u"It\u2019s fine, \u201Cquoted\u201D \u2014 caf\u00E9");
    QTest::newRow("GBK punctuation and ideographs")
        << QByteArray("\xA1\xB0\xC4\xE3\xBA\xC3\xA1\xB1\xA3\xAC") << w(u"\u201C你好\u201D\uFF0C");
    // One bad byte in otherwise valid UTF-8 does not switch the encoding; only that byte becomes
    // U+FFFD.
    QTest::newRow("UTF-8 with one damaged byte stays UTF-8")
        << QByteArray("\xE4\xBD\xA0\xE5\xA5\xBD \xFF \xE5\x86\x8D\xE8\xA7\x81") << w(u"你好 \uFFFD 再见");
    // UTF-16 must be recognised from the bytes alone when the mark is missing, in either byte
    // order.
    QTest::newRow("UTF-16LE without its mark")
        << utf16(u"1\n00:00:01,000 --> 00:00:02,000\nHello\n", true).sliced(2)
        << w(u"1\n00:00:01,000 --> 00:00:02,000\nHello\n");
    QTest::newRow("UTF-16BE without its mark")
        << utf16(u"1\n00:00:01,000 --> 00:00:02,000\nHello\n", false).sliced(2)
        << w(u"1\n00:00:01,000 --> 00:00:02,000\nHello\n");
}

void TestSubtitleParser::decoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(SubtitleParser::decode(bytes), text);
}

void TestSubtitleParser::encodedFiles_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");

    // "Hello" and "你好" (GBK C4E3 BAC3) in one bilingual cue.
    QTest::newRow("GB18030 SubRip")
        << "gb.srt" << QByteArray("1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n\xC4\xE3\xBA\xC3\r\n");
    QTest::newRow("UTF-16LE WebVTT")
        << "le.vtt" << utf16(u"WEBVTT\r\n\r\n00:00:01.000 --> 00:00:02.000\r\nHello\r\n你好\r\n", true);
    QTest::newRow("UTF-16BE SubRip") << "be.srt" << utf16(u"1\n00:00:01,000 --> 00:00:02,000\nHello\n你好\n", false);
    QTest::newRow("UTF-8 SubRip") << "u8.srt" << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nHello\n\xE4\xBD\xA0\xE5\xA5\xBD\n");
    // Both are valid UTF-8 as they stand, yet must be decoded as decode() would.
    QTest::newRow("UTF-16LE SubRip without its mark")
        << "le.srt" << utf16(u"1\n00:00:01,000 --> 00:00:02,000\nHello\n你好\n", true).sliced(2);
    QTest::newRow("UTF-8 with its mark and a damaged byte")
        << "damaged.srt" << QByteArray("\xEF\xBB\xBF" "1\xFF\n00:00:01,000 --> 00:00:02,000\nHello\n\xE4\xBD\xA0\xE5\xA5\xBD\n");
}

// English-only files written on Windows keep both lines English: the curly apostrophe is
// not taken for the Chinese line of a bilingual cue.
void TestSubtitleParser::windows1252Files() {
    QTemporaryDir dir;
    writeFile(dir.filePath("w.srt"), "1\r\n00:00:01,000 --> 00:00:02,000\r\nDon\x92t go\r\nNext line\r\n");
    verifyResult(SubtitleParser::parseFile(dir.filePath("w.srt")), {}, {cue(1000, 2000, w(u"Don\u2019t go\nNext line"))});
    // In the WebVTT file, the decoded apostrophe must also pass through tag and reference
    // handling, with &amp; decoded.
    writeFile(dir.filePath("w.vtt"), "WEBVTT\n\n00:01.000 --> 00:02.000\nIt\x92s &amp; fine\n");
    verifyResult(SubtitleParser::parseFile(dir.filePath("w.vtt")), {}, {cue(1000, 2000, w(u"It\u2019s & fine"))});
}

// A WebVTT file as the format's own examples write one: a title on the header line,
// comments, a style sheet, a region, identifiers, cue settings, voices and references.
void TestSubtitleParser::standardWebVttFile() {
    const QString sample = QStringLiteral(
        "WEBVTT - Listening practice\n"
        "\n"
        "REGION\n"
        "id:bottom\n"
        "width:40%\n"
        "\n"
        "STYLE\n"
        "::cue(.loud) {\n"
        "  font-weight: bold;\n"
        "}\n"
        "\n"
        "NOTE\n"
        "The lines below were checked against the recording.\n"
        "\n"
        "opening\n"
        "00:01.000 --> 00:04.000 region:bottom align:start\n"
        "<v Anna>Good morning &amp; welcome.\n"
        "\n"
        "NOTE one more comment\n"
        "\n"
        "2\n"
        "00:04.500 --> 00:07.250\n"
        "<c.loud>Where&nbsp;is</c> the <b>station</b>?\n"
        "\u8f66\u7ad9\u5728\u54ea\u91cc\uff1f\n"
        "\n"
        "third-cue\n"
        "01:02:03.004 --> 01:02:05.000\n"
        "&lt;laughs&gt;\n");
    // The REGION, STYLE and NOTE blocks give no cues. Tags and &nbsp; are handled as in vtt_data.
    // 01:02:03.004 gives 3600000 + 120000 + 3000 + 4 = 3723004.
    verifyResult(SubtitleParser::parseContent(sample, "vtt"), {},
                 {cue(1000, 4000, "Good morning & welcome."),
                  cue(4500, 7250, w(u"Where\u00A0is the station?"), w(u"车站在哪里？")),
                  cue(3723004, 3725000, "<laughs>")});
}

void TestSubtitleParser::encodedFiles() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    writeFile(dir.filePath(fileName), bytes);
    // Every row holds the same cue, so only the encoding differs between rows.
    verifyResult(SubtitleParser::parseFile(dir.filePath(fileName)), {}, {cue(1000, 2000, "Hello", w(u"你好"))});
}

// ---- scanners against the patterns they replace ---------------------------------------

void TestSubtitleParser::scannersMatchPatterns_data() {
    QTest::addColumn<QString>("line");
    // Lines are chosen to hit edge cases of several patterns at once, and every line goes through
    // every scanner below.
    const char *const lines[] = {
        "00:00:01,000 --> 00:00:02,000",
        "x 1:02:03.4-->5:06:07,890 y",
        "100:00:01,000 --> 00:00:02,000",
        "00:00:01,0000 --> 00:00:02,0005",
        "00:00:01,000 --> 100:00:02,000 --> 00:00:03,000",
        "00:00:01,000 \t-->\t 00:00:02",
        "00:01.000 --> 00:02.000 align:start",
        "1:00:01.000 --> 12345:00:02.5",
        "x 100:61.000-->00:0.5 00:01.5 --> 00:02.5",
        "7:00:01.000 --> 00:02",
        "{1}{2}text",
        "{12}{}x",
        "{1}{2}",
        "{1}{2}{3}rest",
        "12:34:56.78",
        "1234:00:00.00",
        "1:00:00.0",
        "1:00:00.000",
        "[00:10.00][00:20.00]Chorus",
        "[[00:10.00]][0:1.00][00:10.][00:10.1234][00:10.123]",
        "[ti:Song]",
        "[ti:]",
        "[t1:x]",
        "[Offset:12]",
        "[offset:-12][offset:3]",
        "[offset:--1][offset:4]",
        "<v Roger>Hello</v> <b",
        "a > b <c> <<d>> e",
        "\\N{\\b1}x{y\\Nz}\\\\N{unclosed \\n",
        "a\\\\Nb\\n \\N c\\",
        "你好 world",
        "\u2003 \u3000你好\u2002\u00A0",
        "\u0085\u1680\u2028\u205F\u202F",
        "[\u212Aey:C]",
        "{\\i1}你好\\N\u00A0world\u00A0",
        "<i>Tom</i> &amp; Jerry&nbsp;&lt;",
    };
    // Each line also serves as its row name.
    for (const char *line : lines) QTest::newRow(line) << QString::fromUtf8(line);
}

// For each line, every scanner must agree with its regular expression: it matches or fails in the
// same case and captures the same text.
void TestSubtitleParser::scannersMatchPatterns() {
    QFETCH(QString, line);
    static const QRegularExpression srtTiming(
        R"((\d{1,2}:\d{2}:\d{2}[,\.]\d{1,3})\s*-->\s*(\d{1,2}:\d{2}:\d{2}[,\.]\d{1,3}))");
    static const QRegularExpression subLine(R"(^\{(\d+)\}\{(\d+)\}(.*)$)");
    // The whole string must match. Hours take any number of digits, and centiseconds exactly two.
    static const QRegularExpression ssaTimestamp(R"(^(\d+):(\d{2}):(\d{2})\.(\d{2})$)");
    static const QRegularExpression lrcTag(R"(\[(\d{1,2}:\d{2}(?:\.\d{1,3})?)\])");
    // The whole line must be one bracketed name of letters, a colon and at least one more
    // character, with case ignored. So [ti:] fails, and so does [t1:x], whose name holds a digit.
    static const QRegularExpression lrcMeta(R"(^\[([a-z]+):.+\]$)", QRegularExpression::CaseInsensitiveOption);
    // Case-sensitive, and the only sign allowed is '-'. In [offset:--1][offset:4] the first tag
    // fails and the second is found.
    static const QRegularExpression lrcOffset(R"(\[offset:(-?\d+)\])");

    const auto t = srtTiming.match(line);
    const auto ts = scan::matchSrtTimingLine(line);
    QCOMPARE(ts.has_value(), t.hasMatch());
    if (ts) {
        QCOMPARE(ts->start.toString(), t.captured(1));
        QCOMPARE(ts->end.toString(), t.captured(2));
    }
    // This is the SRT pattern with hours made optional and unlimited in digits. The match start is
    // compared as well as the captures.
    static const QRegularExpression vttTiming(
        R"(((?:\d+:)?\d{2}:\d{2}[,\.]\d{1,3})\s*-->\s*((?:\d+:)?\d{2}:\d{2}[,\.]\d{1,3}))");
    const auto v = vttTiming.match(line);
    const auto vs = scan::matchVttTimingLine(line);
    QCOMPARE(vs.has_value(), v.hasMatch());
    if (vs) {
        QCOMPARE(vs->matchStart, v.capturedStart(0));
        QCOMPARE(vs->start.toString(), v.captured(1));
        QCOMPARE(vs->end.toString(), v.captured(2));
    }
    const auto s = subLine.match(line);
    const auto ss = scan::matchSubLine(line);
    QCOMPARE(ss.has_value(), s.hasMatch());
    if (ss) QCOMPARE(QStringList({ss->startFrame.toString(), ss->endFrame.toString(), ss->text.toString()}),
                     QStringList({s.captured(1), s.captured(2), s.captured(3)}));
    QCOMPARE(scan::matchSsaTimestamp(line).has_value(), ssaTimestamp.match(line).hasMatch());

    QStringList expectedTags, tags;
    for (auto it = lrcTag.globalMatch(line); it.hasNext();) expectedTags << it.next().captured(1);
    scan::LrcTimeTags found;
    scan::findLrcTimeTags(line, found);
    for (const auto &tag : found) tags << tag.time.toString();
    QCOMPARE(tags, expectedTags);
    QCOMPARE(scan::isLrcMetadataLine(line), lrcMeta.match(line).hasMatch());
    const auto offset = lrcOffset.match(line);
    // A missing offset compares as an empty string, which equals the regex's empty capture.
    QCOMPARE(scan::findLrcOffset(line).value_or(QStringView()).toString(), offset.captured(1));

    // Everything from '<' to the next '>' goes, and a '<' with no later '>' stays.
    QCOMPARE(scan::removeVttTags(line), QString(line).remove(QRegularExpression("<[^>]*>")));
    QString ssa = line;
    ssa.replace(QRegularExpression(R"(\\[Nn])"), "\n").remove(QRegularExpression(R"(\{[^}]*\})"));
    QCOMPARE(scan::expandSsaText(line), ssa);
    // The expected lines are those of the expanded text, trimmed, with blank ones dropped.
    // collectSsaTextLines must produce exactly these from the raw line.
    QStringList expectedLines, lines;
    for (const QString &l : ssa.split(u'\n'))
        if (!l.trimmed().isEmpty()) expectedLines << l.trimmed();
    scan::TextLines views;
    QString scratch;
    scan::collectSsaTextLines(line, views, scratch);
    for (QStringView v : views) lines << v.toString();
    QCOMPARE(lines, expectedLines);
}

// The parser runs the scanners over UTF-8 bytes: each must find there what it finds in the
// same text as UTF-16, at the same characters.
void TestSubtitleParser::utf8ScannersAgree_data() {
    scannersMatchPatterns_data();
    // White space beyond ASCII between the times and the arrow (the plain patterns above
    // read "\s" as ASCII only, so these rows are not theirs).
    QTest::newRow("wide spaces around the arrow") << w(u"x 00:00:01,000\u3000-->\u00A000:00:02,000\u2028");
    QTest::newRow("wide spaces, hours left out") << w(u"00:01.000\u205F\u1680-->\u0085\u200A00:02.5");
}

void TestSubtitleParser::utf8ScannersAgree() {
    QFETCH(QString, line);
    const QByteArray bytes = line.toUtf8();
    const scan::Utf8View u8(bytes.constData(), size_t(bytes.size()));
    const auto text = [](scan::Utf8View v) { return QString::fromUtf8(v.data(), qsizetype(v.size())); };
    // A byte offset into the line, counted in UTF-16 units.
    const auto units = [&](qsizetype offset) { return QString::fromUtf8(bytes.first(offset)).size(); };

    QCOMPARE(scan::isBlank(u8), scan::isBlank(line));
    QCOMPARE(text(scan::trimmed(u8)), line.trimmed());
    QCOMPARE(scan::containsChinese(u8), scan::containsChinese(line));
    QCOMPARE(scan::isVttMetadataBlock(u8), scan::isVttMetadataBlock(line));
    QCOMPARE(scan::isLrcMetadataLine(u8), scan::isLrcMetadataLine(line));
    QCOMPARE(scan::findLrcOffset(u8).has_value(), scan::findLrcOffset(line).has_value());
    if (const auto offset = scan::findLrcOffset(u8)) QCOMPARE(text(*offset), scan::findLrcOffset(line)->toString());

    const auto srt8 = scan::matchSrtTimingLine(u8), vtt8 = scan::matchVttTimingLine(u8);
    const auto srt16 = scan::matchSrtTimingLine(line), vtt16 = scan::matchVttTimingLine(line);
    for (const auto &[m8, m16] : {std::pair(srt8, srt16), std::pair(vtt8, vtt16)}) {
        QCOMPARE(m8.has_value(), m16.has_value());
        if (!m8) continue;
        // Offsets differ once a wider character comes before them. After '你', which is three UTF-8
        // bytes but one UTF-16 unit, byte 3 is unit 1, so both ends of the match are converted
        // before comparing.
        QCOMPARE(units(m8->matchStart), m16->matchStart);
        QCOMPARE(units(m8->matchStart + m8->matchLength), m16->matchStart + m16->matchLength);
        QCOMPARE(text(m8->start), m16->start.toString());
        QCOMPARE(text(m8->end), m16->end.toString());
        // The captured times are also parsed. The start goes through the SRT parser and the end
        // through the WebVTT parser, so each parser sees both encodings.
        QCOMPARE(scan::parseSrtTimestamp(m8->start), scan::parseSrtTimestamp(m16->start));
        QCOMPARE(scan::parseVttTimestamp(m8->end), scan::parseVttTimestamp(m16->end));
    }
    QCOMPARE(scan::parseSsaTimestamp(u8), scan::parseSsaTimestamp(line));
    QCOMPARE(scan::parseLrcTimestamp(u8), scan::parseLrcTimestamp(line));

    const auto sub8 = scan::matchSubLine(u8);
    const auto sub16 = scan::matchSubLine(line);
    QCOMPARE(sub8.has_value(), sub16.has_value());
    if (sub8) QCOMPARE(QStringList({text(sub8->startFrame), text(sub8->endFrame), text(sub8->text)}),
                       QStringList({sub16->startFrame.toString(), sub16->endFrame.toString(), sub16->text.toString()}));

    QStringList tags8, tags16;
    scan::BasicLrcTimeTags<scan::Utf8View> found8;
    scan::LrcTimeTags found16;
    scan::findLrcTimeTags(u8, found8);
    scan::findLrcTimeTags(line, found16);
    // Each tag is compared together with its position, so finding the right text at the wrong
    // place still fails.
    for (const auto &tag : found8) tags8 << QString::number(units(tag.matchStart)) + u' ' + text(tag.time);
    for (const auto &tag : found16) tags16 << QString::number(tag.matchStart) + u' ' + tag.time.toString();
    QCOMPARE(tags8, tags16);

    // UTF-8 results come back as std::string and are converted to QString before comparing.
    QCOMPARE(QString::fromStdString(scan::removeVttTags(u8)), scan::removeVttTags(line));
    QCOMPARE(QString::fromStdString(scan::decodeVttReferences(u8)), scan::decodeVttReferences(line));
    QCOMPARE(QString::fromStdString(scan::expandSsaText(u8)), scan::expandSsaText(line));

    QStringList lines8, lines16;
    scan::Utf8Lines views8;
    scan::TextLines views16;
    std::string scratch8;
    QString scratch16;
    scan::collectSsaTextLines(u8, views8, scratch8);
    scan::collectSsaTextLines(line, views16, scratch16);
    for (scan::Utf8View v : views8) lines8 << text(v);
    for (QStringView v : views16) lines16 << v.toString();
    QCOMPARE(lines8, lines16);

    QStringList fields8, fields16;
    scan::BasicSsaFields<scan::Utf8View> split8;
    scan::SsaFields split16;
    scan::splitSsaDialogue(u8, 3, split8);
    scan::splitSsaDialogue(line, 3, split16);
    for (scan::Utf8View v : split8) fields8 << text(v);
    for (QStringView v : split16) fields16 << v.toString();
    QCOMPARE(fields8, fields16);
}

// ---- command-line tool --------------------------------------------------------------

void TestSubtitleParser::cliPrintsJson() {
    const QString cli = qEnvironmentVariable("QUORVEL_CLI");
    // Without the variable the test is skipped, not failed.
    if (cli.isEmpty()) QSKIP("QUORVEL_CLI is not set");
    QTemporaryDir dir;
    const QString good = dir.filePath("gb.srt");
    // The same GBK bytes as in encodedFiles, making one bilingual cue and then one English-only
    // cue.
    writeFile(good, "1\n00:00:01,500 --> 00:00:02,000\nHello\n\xC4\xE3\xBA\xC3\n\n2\n00:00:03,000 --> 00:00:04,000\nBye\n");
    const QString bad = dir.filePath("empty.lrc");
    writeFile(bad, "[ti:x]\n");

    // Exit code 0 for errors too; the answer is in the JSON.
    const auto run = [&](const QString &path) {
        QProcess p;
        p.start(cli, {"subtitles", path});
        const bool finished = p.waitForFinished(30000);
        QJsonObject answer = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        // A timeout, a crash or a nonzero exit adds failedToRun with the code, so the exact
        // comparisons below fail and show it.
        if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            answer.insert("failedToRun", p.exitCode());
        return answer;
    };
    const QJsonObject ok = run(good);
    const QJsonArray entries = ok.value("entries").toArray();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].toObject(), (QJsonObject{{"startTime", 1500}, {"endTime", 2000}, {"englishText", "Hello"},
                                                 {"chineseText", w(u"你好")}}));
    // A cue with no Chinese part still has the chineseText key, set to null rather than left out.
    QVERIFY(entries[1].toObject().value("chineseText").isNull());
    QVERIFY(entries[1].toObject().contains("chineseText"));

    // A parse failure comes back as an object that holds only the error message.
    QCOMPARE(run(bad), (QJsonObject{{"error", kLrcNoCue}}));
    const QString missing = dir.filePath("nope.srt");
    QCOMPARE(run(missing), (QJsonObject{{"error", "文件不存在: " + missing}}));
}

QTEST_GUILESS_MAIN(TestSubtitleParser)
#include "tst_subtitle_parser.moc"
