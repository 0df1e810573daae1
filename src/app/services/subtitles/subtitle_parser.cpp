#include "services/subtitles/subtitle_parser.h"

#include "services/subtitles/subtitle_scan.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace quorvel {

using namespace subtitle_scan;

namespace {

// The parsers read UTF-8 straight from the file's bytes and build a QString only for the
// text that ends up in a cue.
using Text = Utf8View;
using Lines = Utf8Lines;

// Splits text into lines at "\r\n", "\r" and "\n", so that files from any platform split
// into the same lines; a trailing line end gives a last, empty line.
class LineReader {
public:
    explicit LineReader(Text text) : _p(text.data()), _end(text.data() + text.size()) { _cr = find(_p, '\r'); }

    bool next(Text &line) {
        if (_done) return false;
        // The next carriage return is looked up again only once it has been passed, so a
        // file without any costs a single search.
        if (_cr < _p) _cr = find(_p, '\r');
        const char *const lf = find(_p, '\n');
        const char *const stop = std::min(_cr, lf);
        line = Text(_p, size_t(stop - _p));
        if (stop == _end) {
            _done = true;
            _p = _end;
            return true;
        }
        _p = stop + 1;
        if (*stop == '\r' && _p < _end && *_p == '\n') ++_p;
        return true;
    }

    // Where the line after the last one returned begins.
    qsizetype offsetIn(Text text) const { return qsizetype(_p - text.data()); }

private:
    const char *find(const char *from, char c) const {
        const void *at = std::memchr(from, c, size_t(_end - from));
        return at ? static_cast<const char *>(at) : _end;
    }

    const char *_p;
    const char *_end;
    const char *_cr = nullptr; // the next carriage return at or after _p, or _end
    bool _done = false;
};

// QString::fromUtf8 takes a leading U+FEFF for a byte-order mark and drops it; inside the
// text (the file's own mark is gone by now) it is a character like any other and stays.
QString toQString(Text text) {
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0)
        return QString(QChar(0xFEFF)) + QString::fromUtf8(text.data() + 3, qsizetype(text.size() - 3));
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

enum class Pick { All, English, Chinese };

// The picked lines joined by "\n", converted once.
QString joinLines(const Lines &lines, const QVarLengthArray<bool, 8> &isChinese, Pick pick, std::string &scratch) {
    scratch.clear();
    qsizetype picked = 0;
    Text only;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if ((pick == Pick::English && isChinese[i]) || (pick == Pick::Chinese && !isChinese[i])) continue;
        if (picked++ > 0) scratch.push_back('\n');
        scratch.append(lines[i]);
        only = lines[i];
    }
    return toQString(picked == 1 ? only : Text(scratch));
}

// The bilingual split over a cue's lines (already trimmed and non-blank): a cue with
// both Chinese and non-Chinese lines is split in two; anything else stays English. The
// same rule as SubtitleParser::detectBilingual, without joining and splitting again.
SubtitleEntry makeEntry(double start, double end, const Lines &lines, std::string &scratch) {
    if (lines.size() == 1) return SubtitleEntry(start, end, toQString(lines[0]));
    QVarLengthArray<bool, 8> isChinese(lines.size());
    qsizetype chineseCount = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        isChinese[i] = containsChinese(lines[i]);
        chineseCount += isChinese[i];
    }
    if (chineseCount == 0 || chineseCount == lines.size())
        return SubtitleEntry(start, end, joinLines(lines, isChinese, Pick::All, scratch));
    QString english = joinLines(lines, isChinese, Pick::English, scratch);
    return SubtitleEntry(start, end, std::move(english), joinLines(lines, isChinese, Pick::Chinese, scratch));
}

// Splits text at `separator` into trimmed lines, dropping blank ones.
void collectLines(Text text, char separator, Lines &lines) {
    size_t from = 0;
    while (true) {
        const size_t at = text.find(separator, from);
        const Text line = trimmed(at == Text::npos ? text.substr(from) : text.substr(from, at - from));
        if (!line.empty()) lines.append(line);
        if (at == Text::npos) return;
        from = at + 1;
    }
}

// One block of non-blank lines in SubRip form: optional lines such as the cue number, the
// timing line, then the text. WebVTT blocks may leave the hours out of their times, lose
// their tags and have their character references decoded; its comment, style and region
// blocks are no cues.
void addCueBlock(const Lines &block, bool webVtt, QList<SubtitleEntry> &out, std::string &scratch) {
    if (webVtt && isVttMetadataBlock(trimmed(block.front()))) return;
    qsizetype timing = 0;
    std::optional<BasicTimingMatch<Text>> match;
    for (; timing < block.size(); ++timing) {
        match = webVtt ? matchVttTimingLine(block[timing]) : matchSrtTimingLine(block[timing]);
        if (match) break;
    }
    if (!match) return;
    const qint64 start = webVtt ? parseVttTimestamp(match->start) : parseSrtTimestamp(match->start);
    const qint64 end = webVtt ? parseVttTimestamp(match->end) : parseSrtTimestamp(match->end);
    if (start < 0 || end < 0 || start >= end) return;

    Lines text;
    std::vector<std::string> rewritten; // owns the rewritten lines the views point into
    if (webVtt) rewritten.reserve(size_t(block.size())); // never reallocates: views stay valid
    for (qsizetype i = timing + 1; i < block.size(); ++i) {
        Text line = trimmed(block[i]);
        if (line.empty()) continue;
        if (webVtt && (line.find('<') != Text::npos || line.find('&') != Text::npos)) {
            // Tags first: "&lt;b&gt;" is text that reads "<b>", not a tag.
            rewritten.push_back(decodeVttReferences(Text(removeVttTags(line))));
            line = trimmed(rewritten.back());
            if (line.empty()) continue;
        }
        text.append(line);
    }
    if (text.isEmpty()) return;
    out.append(makeEntry(double(start), double(end), text, scratch));
}

// Blocks are runs of non-blank lines: a separator "\n\s*\n" is exactly a line that is
// blank, so splitting line by line finds the same blocks as the pattern would.
void parseCueBlocks(Text text, bool webVtt, QList<SubtitleEntry> &out) {
    Lines block;
    std::string scratch;
    LineReader reader(text);
    for (Text line; reader.next(line);) {
        if (isBlank(line)) {
            if (!block.isEmpty()) addCueBlock(block, webVtt, out, scratch);
            block.clear();
        } else {
            block.append(line);
        }
    }
    if (!block.isEmpty()) addCueBlock(block, webVtt, out, scratch);
}

// "The lower-case form of text begins with prefix" (prefix in lower case), without
// lower-casing the whole line. ASCII case suffices for the words used here. Beyond ASCII,
// a case-insensitive match folds only U+017F to "s" and the Kelvin sign to "k", letters
// that "format:" and "dialogue:" lack; lower-casing (of the field names) turns only the
// Kelvin sign into an ASCII letter, "k", which "start", "end" and "text" lack.
bool lowerCaseStartsWith(Text text, Text prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}
bool lowerCaseEquals(Text text, Text word) { return text.size() == word.size() && lowerCaseStartsWith(text, word); }

// Any unexpected failure of a format parser becomes its "解析失败" message instead of
// escaping to the screen.
template <typename F>
SubtitleParseResult guarded(const QString &failurePrefix, F &&parse) {
    try {
        return parse();
    } catch (const std::exception &e) {
        return SubtitleParseResult::failure(failurePrefix + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return SubtitleParseResult::failure(failurePrefix + QStringLiteral("unknown error"));
    }
}

// Qt's UTF-16 decoder passes unpaired surrogates through; like any malformed sequence
// they become U+FFFD, so that the text is valid for everything downstream.
QString replaceLoneSurrogates(QString text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (!c.isSurrogate()) continue;
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

// GB18030 bytes that read as ordinary Chinese: every multi-byte character lies in the
// GB2312 area (the common ideographs, and the full-width punctuation and symbols
// Chinese text uses), and at least one is an ideograph. Rare ideographs of the extended
// area are what Windows-1252 text turns into.
bool looksLikeGbChinese(const QByteArray &bytes) {
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype ideographs = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (b[i] < 0x80) continue;
        if (i + 1 >= n) return false;
        const unsigned char lead = b[i], trail = b[i + 1];
        if (trail < 0xA1 || trail > 0xFE) return false;   // extended area or four-byte form
        if (lead >= 0xB0 && lead <= 0xF7) ++ideographs;
        else if (lead < 0xA1 || lead > 0xA9) return false;  // beyond symbols and punctuation
        ++i;
    }
    return ideographs > 0;
}

// Latin-1 with Windows' letters and punctuation in 0x80-0x9F; its five unused bytes
// become U+FFFD.
QString decodeWindows1252(const QByteArray &bytes) {
    static constexpr char16_t k80[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        *out++ = QChar(u >= 0x80 && u < 0xA0 ? k80[u - 0x80] : char16_t(u));
    }
    return text;
}

// UTF-16 saved without its mark: text that is mostly ASCII has a zero byte in every
// other place. At least 20 characters, and three quarters of one side zero while the
// other side has none.
std::optional<QStringConverter::Encoding> utf16WithoutMark(const QByteArray &bytes) {
    const qsizetype n = std::min<qsizetype>(bytes.size(), 1024) & ~qsizetype(1);
    if (n < 40) return std::nullopt;
    qsizetype evenZeros = 0, oddZeros = 0;
    for (qsizetype i = 0; i < n; i += 2) {
        evenZeros += bytes[i] == 0;
        oddZeros += bytes[i + 1] == 0;
    }
    const qsizetype pairs = n / 2;
    if (oddZeros * 4 >= pairs * 3 && evenZeros == 0) return QStringConverter::Utf16LE;
    if (evenZeros * 4 >= pairs * 3 && oddZeros == 0) return QStringConverter::Utf16BE;
    return std::nullopt;
}

// Two's-complement addition, so that an absurd LRC offset wraps instead of being
// undefined; the produced cues are checked for start < end afterwards anyway.
qint64 wrappingAdd(qint64 a, qint64 b) { return qint64(quint64(a) + quint64(b)); }

// The file's text as UTF-8 for the parsers: a view of the bytes themselves when they are
// UTF-8 already, which is the common case and costs one validation; otherwise whatever
// decode() makes of them, stored in `converted`. Exactly decode()'s choice of encoding:
// UTF-16 and GB18030 marks are never valid UTF-8, so only a UTF-8 mark and UTF-16 saved
// without a mark need looking at before the validation.
Text utf8Text(const QByteArray &bytes, QByteArray &converted) {
    const QByteArrayView all(bytes);
    const bool utf8Mark = all.startsWith("\xEF\xBB\xBF");
    const QByteArrayView body = utf8Mark ? all.sliced(3) : all;
    if ((utf8Mark || !utf16WithoutMark(bytes)) && body.isValidUtf8()) return Text(body.data(), size_t(body.size()));
    converted = SubtitleParser::decode(bytes).toUtf8();
    return Text(converted.constData(), size_t(converted.size()));
}

} // namespace

QString SubtitleEntry::toString() const {
    const auto number = [](double ms) { return QString::number(ms, 'g', 17); }; // whole milliseconds in full
    QString text = QStringLiteral("SubtitleEntry(%1-%2: %3").arg(number(_startTime), number(_endTime), _englishText);
    if (_chineseText) text += QStringLiteral(" / ") + *_chineseText;
    return text + QLatin1Char(')');
}

QDebug operator<<(QDebug debug, const SubtitleEntry &entry) {
    QDebugStateSaver saver(debug);
    debug.noquote() << entry.toString();
    return debug;
}

const QStringList &SubtitleParser::supportedExtensions() {
    static const QStringList extensions{QStringLiteral("srt"), QStringLiteral("vtt"), QStringLiteral("ssa"),
                                        QStringLiteral("ass"), QStringLiteral("sub"), QStringLiteral("lrc")};
    return extensions;
}

std::optional<QString> SubtitleParser::_extractExtension(const QString &path) {
    // Only the file name counts: a dot in a folder name is no extension.
    const QStringView name = QStringView(path).sliced(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || dot == name.size() - 1) return std::nullopt;
    return name.sliced(dot + 1).toString().toLower();
}

SubtitleParseResult SubtitleParser::parseFile(const QString &path) {
    if (!QFileInfo(path).isFile()) return SubtitleParseResult::failure(QStringLiteral("文件不存在: ") + path);
    const auto extension = _extractExtension(path);
    if (!extension) return SubtitleParseResult::failure(QStringLiteral("无法识别的文件扩展名"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return SubtitleParseResult::failure(QStringLiteral("读取文件失败: ") + file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return SubtitleParseResult::failure(QStringLiteral("读取文件失败: ") + file.errorString());
    QByteArray converted;
    return _parseText(utf8Text(bytes, converted), *extension);
}

SubtitleParseResult SubtitleParser::parseBytes(const QByteArray &bytes, const QString &fileName) {
    const auto extension = _extractExtension(fileName);
    if (!extension) return SubtitleParseResult::failure(QStringLiteral("无法识别的文件扩展名"));
    QByteArray converted;
    return _parseText(utf8Text(bytes, converted), *extension);
}

QString SubtitleParser::decode(const QByteArray &bytes) {
    using Flag = QStringConverter::Flag;
    // Stateless: a sequence cut off at the end is malformed, not pending. ConvertInitialBom:
    // we drop the one leading mark ourselves; whatever follows it is text.
    const QStringConverter::Flags flags = Flag::Stateless | Flag::ConvertInitialBom;
    const auto startsWith = [&](std::initializer_list<unsigned char> mark) {
        return bytes.size() >= qsizetype(mark.size()) &&
               std::equal(mark.begin(), mark.end(), reinterpret_cast<const unsigned char *>(bytes.constData()));
    };
    if (startsWith({0xEF, 0xBB, 0xBF})) return QStringDecoder(QStringConverter::Utf8, flags).decode(bytes.sliced(3));
    if (startsWith({0xFF, 0xFE}))
        return replaceLoneSurrogates(QStringDecoder(QStringConverter::Utf16LE, flags).decode(bytes.sliced(2)));
    if (startsWith({0xFE, 0xFF}))
        return replaceLoneSurrogates(QStringDecoder(QStringConverter::Utf16BE, flags).decode(bytes.sliced(2)));

    if (startsWith({0x84, 0x31, 0x95, 0x33})) {   // GB18030's own mark
        QStringDecoder gb18030("GB18030", Flag::Stateless);
        if (gb18030.isValid()) return gb18030.decode(bytes.sliced(4));
    }
    if (const auto order = utf16WithoutMark(bytes))
        return replaceLoneSurrogates(QStringDecoder(*order, flags).decode(bytes));

    QStringDecoder utf8(QStringConverter::Utf8, flags);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;

    // Chinese subtitles are often saved as GB18030/GBK, English ones written on Windows as
    // Windows-1252. Both decode without error as GB18030 (a curly apostrophe and the
    // letter after it make one rare ideograph), so GB18030 needs text that looks Chinese.
    if (looksLikeGbChinese(bytes)) {
        QStringDecoder gb18030("GB18030", Flag::Stateless);
        if (gb18030.isValid()) {
            QString chinese = gb18030.decode(bytes);
            if (!gb18030.hasError()) return chinese;
        }
    }
    // UTF-8 with a damaged sequence here and there keeps its text, the damage replaced.
    qsizetype damaged = 0, decoded = 0;
    for (QChar c : text) {
        if (c == QChar::ReplacementCharacter) ++damaged;
        else if (c.unicode() >= 0x80) ++decoded;
    }
    if (decoded > damaged) return text;
    return decodeWindows1252(bytes);
}

std::pair<QString, std::optional<QString>> SubtitleParser::detectBilingual(const QString &text) {
    if (!containsChinese(text) || !text.contains(u'\n')) return {text, std::nullopt};
    QStringList english, chinese;
    for (const QString &line : text.split(u'\n')) (containsChinese(line) ? chinese : english).append(line);
    if (english.isEmpty() || chinese.isEmpty()) return {text, std::nullopt};
    return {english.join(u'\n'), chinese.join(u'\n')};
}

SubtitleParseResult SubtitleParser::parseContent(const QString &content, const QString &extension) {
    // UTF-8 has no form for an unpaired surrogate: like decode(), it becomes U+FFFD.
    const QByteArray utf8 = (content.isValidUtf16() ? content : replaceLoneSurrogates(content)).toUtf8();
    return _parseText(Text(utf8.constData(), size_t(utf8.size())), extension);
}

SubtitleParseResult SubtitleParser::_parseText(std::string_view text, const QString &extension) {
    if (isBlank(text)) return SubtitleParseResult::failure(QStringLiteral("字幕文件内容为空"));
    const QString ext = extension.toLower();
    if (ext == u"srt") return _parseSrt(text);
    if (ext == u"vtt") return _parseVtt(text);
    if (ext == u"ssa" || ext == u"ass") return _parseSsa(text);
    if (ext == u"sub") return _parseSub(text);
    if (ext == u"lrc") return _parseLrc(text);
    return SubtitleParseResult::failure(QStringLiteral("不支持的字幕格式: .") + extension);
}

SubtitleParseResult SubtitleParser::_parseSrt(std::string_view text) {
    return guarded(QStringLiteral("SRT 解析失败: "), [&] {
        QList<SubtitleEntry> entries;
        parseCueBlocks(text, false, entries);
        if (entries.isEmpty()) return SubtitleParseResult::failure(QStringLiteral("未能从 SRT 文件中解析到有效字幕条目"));
        return SubtitleParseResult::success(std::move(entries));
    });
}

SubtitleParseResult SubtitleParser::_parseVtt(std::string_view text) {
    return guarded(QStringLiteral("VTT 解析失败: "), [&] {
        // Find the header line, then the blank line that closes the header block; the
        // body is everything after that blank line.
        enum { SeekingHeader, InHeader, Done } state = SeekingHeader;
        LineReader reader(text);
        for (Text line; state != Done && reader.next(line);) {
            const Text trimmedLine = trimmed(line);
            if (state == SeekingHeader) {
                if (trimmedLine.starts_with("WEBVTT")) state = InHeader;
            } else if (trimmedLine.empty()) {
                state = Done;
            }
        }
        if (state == SeekingHeader)
            return SubtitleParseResult::failure(QStringLiteral("无效的 VTT 文件: 缺少 WEBVTT 头部"));
        const Text body = state == Done ? text.substr(size_t(reader.offsetIn(text))) : Text();
        if (isBlank(body)) return SubtitleParseResult::failure(QStringLiteral("VTT 文件内容为空"));
        QList<SubtitleEntry> entries;
        parseCueBlocks(body, true, entries);
        if (entries.isEmpty()) return SubtitleParseResult::failure(QStringLiteral("未能从 VTT 文件中解析到有效字幕条目"));
        return SubtitleParseResult::success(std::move(entries));
    });
}

SubtitleParseResult SubtitleParser::_parseSsa(std::string_view text) {
    return guarded(QStringLiteral("SSA/ASS 解析失败: "), [&] {
        QList<SubtitleEntry> entries;
        bool inEvents = false;
        qsizetype fieldCount = 0; // 0 until a format line names the fields
        qsizetype startField = -1, endField = -1, textField = -1;
        Lines lines;
        BasicSsaFields<Text> fields;
        std::string expanded, scratch;
        LineReader reader(text);
        for (Text raw; reader.next(raw);) {
            const Text line = trimmed(raw);
            if (!inEvents) {
                inEvents = line == "[Events]";
                continue;
            }
            if (line.starts_with('[')) break; // the next section ends the events
            if (lowerCaseStartsWith(line, "format:")) {
                fieldCount = 0;
                startField = endField = textField = -1;
                const Text names = line.substr(7);
                for (size_t from = 0;; ++fieldCount) {
                    const size_t comma = names.find(',', from);
                    const Text name = trimmed(names.substr(from, comma == Text::npos ? Text::npos : comma - from));
                    if (lowerCaseEquals(name, "start")) startField = fieldCount;
                    else if (lowerCaseEquals(name, "end")) endField = fieldCount;
                    else if (lowerCaseEquals(name, "text")) textField = fieldCount;
                    if (comma == Text::npos) break;
                    from = comma + 1;
                }
                ++fieldCount;
                continue;
            }
            if (fieldCount == 0 || !lowerCaseStartsWith(line, "dialogue:")) continue;
            splitSsaDialogue(line.substr(9), fieldCount, fields);
            if (fields.size() < fieldCount) continue;
            const Text startText = startField >= 0 ? fields[startField] : Text();
            const Text endText = endField >= 0 ? fields[endField] : Text();
            const Text cueText = textField >= 0 ? fields[textField] : Text();
            if (startText.empty() || endText.empty() || cueText.empty()) continue;
            const qint64 start = parseSsaTimestamp(startText);
            const qint64 end = parseSsaTimestamp(endText);
            if (start < 0 || end < 0 || start >= end) continue;
            lines.clear();
            collectSsaTextLines(cueText, lines, expanded);
            if (!lines.isEmpty()) entries.append(makeEntry(double(start), double(end), lines, scratch));
        }
        if (entries.isEmpty())
            return SubtitleParseResult::failure(QStringLiteral("未能从 SSA/ASS 文件中解析到有效字幕条目"));
        return SubtitleParseResult::success(std::move(entries));
    });
}

SubtitleParseResult SubtitleParser::_parseSub(std::string_view text) {
    return guarded(QStringLiteral("SUB 解析失败: "), [&] {
        QList<SubtitleEntry> entries;
        double frameRate = 23.976;
        Lines lines;
        std::string scratch;
        LineReader reader(text);
        for (Text raw; reader.next(raw);) {
            const Text line = trimmed(raw);
            if (line.empty()) continue;
            const auto match = matchSubLine(line);
            if (!match) continue;
            qint64 startFrame = 0, endFrame = 0;
            if (!parseDigits(match->startFrame, startFrame) || !parseDigits(match->endFrame, endFrame)) continue;
            const Text cueText = trimmed(match->text);
            if (startFrame == 1 && endFrame == 1) {
                // A rare line: QString's number reading keeps its exact rules.
                bool ok = false;
                const double rate = toQString(cueText).toDouble(&ok);
                if (ok && rate > 0) frameRate = rate;
                continue;
            }
            if (cueText.empty()) continue;
            const double start = std::round(double(startFrame) * 1000.0 / frameRate);
            const double end = std::round(double(endFrame) * 1000.0 / frameRate);
            // A frame rate near zero can push a time beyond any number; such a cue has no
            // usable time and is skipped like any other invalid cue.
            if (!std::isfinite(start) || !std::isfinite(end) || !(start < end)) continue;
            lines.clear();
            collectLines(match->text, '|', lines);
            if (!lines.isEmpty()) entries.append(makeEntry(start, end, lines, scratch));
        }
        if (entries.isEmpty()) return SubtitleParseResult::failure(QStringLiteral("未能从 SUB 文件中解析到有效字幕条目"));
        return SubtitleParseResult::success(std::move(entries));
    });
}

SubtitleParseResult SubtitleParser::_parseLrc(std::string_view text) {
    return guarded(QStringLiteral("LRC 解析失败: "), [&] {
        qint64 offset = 0;
        if (const auto offsetText = findLrcOffset(text)) {
            const bool negative = offsetText->starts_with('-');
            qint64 magnitude = 0;
            if (parseDigits(negative ? offsetText->substr(1) : *offsetText, magnitude))
                offset = negative ? -magnitude : magnitude;
        }

        struct Pair {
            qint64 time;
            QString text;
        };
        std::vector<Pair> pairs;
        BasicLrcTimeTags<Text> tags;
        std::string joined;
        LineReader reader(text);
        for (Text raw; reader.next(raw);) {
            const Text line = trimmed(raw);
            if (line.empty() || isLrcMetadataLine(line)) continue;
            findLrcTimeTags(line, tags);
            if (tags.isEmpty()) continue;
            Text lyric;
            if (tags.size() == 1 && trimmed(line.substr(0, size_t(tags[0].matchStart))).empty()) {
                lyric = trimmed(line.substr(size_t(tags[0].matchStart + tags[0].matchLength)));
            } else {
                // The text around the tags, joined, then trimmed as a whole.
                joined.clear();
                size_t from = 0;
                for (const auto &tag : tags) {
                    joined.append(line.substr(from, size_t(tag.matchStart) - from));
                    from = size_t(tag.matchStart + tag.matchLength);
                }
                joined.append(line.substr(from));
                lyric = trimmed(joined);
            }
            if (lyric.empty()) continue; // a tag without text does not end the lyric before it
            const QString lyricText = toQString(lyric);
            for (const auto &tag : tags) {
                const qint64 time = parseLrcTimestamp(tag.time);
                if (time < 0) continue;
                pairs.push_back(Pair{wrappingAdd(time, offset), lyricText});
            }
        }

        // Stable, so that of several lyrics at one time the last one in the file remains.
        // Most files are already in order.
        const auto earlier = [](const Pair &a, const Pair &b) { return a.time < b.time; };
        if (!std::is_sorted(pairs.begin(), pairs.end(), earlier)) std::stable_sort(pairs.begin(), pairs.end(), earlier);
        QList<SubtitleEntry> entries;
        entries.reserve(qsizetype(pairs.size()));
        for (size_t i = 0; i < pairs.size(); ++i) {
            const qint64 start = pairs[i].time;
            const qint64 end = i + 1 < pairs.size() ? pairs[i + 1].time : wrappingAdd(start, 3000);
            if (end <= start) continue;
            // Times this large lose precision as real numbers; keep start < end after all.
            if (!(double(start) < double(end))) continue;
            // A lyric is a single line, which the bilingual split always leaves as English.
            // Each pair holds its own reference to the text, so the entry takes it over.
            entries.append(SubtitleEntry(double(start), double(end), std::move(pairs[i].text)));
        }
        if (entries.isEmpty()) return SubtitleParseResult::failure(QStringLiteral("LRC 文件中没有有效的时间标签或文本"));
        return SubtitleParseResult::success(std::move(entries));
    });
}

} // namespace quorvel
