#include "services/subtitles/subtitle_parser.h"

#include "services/subtitles/subtitle_scan.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace quorvel {

using namespace subtitle_scan;

namespace {

using Lines = TextLines;

// Calls f(line) for every line of text split at "\n" (a trailing "\n" gives a last,
// empty line); stops early when f returns false.
template <typename F>
void forEachLine(QStringView text, F &&f) {
    qsizetype from = 0;
    while (true) {
        const qsizetype lf = text.indexOf(u'\n', from);
        if (lf < 0) {
            f(text.sliced(from));
            return;
        }
        if (!f(text.sliced(from, lf - from))) return;
        from = lf + 1;
    }
}

// "\r\n" and then every lone "\r" become "\n", so that files from any platform split
// into the same lines.
QString normaliseLineEnds(const QString &content) {
    qsizetype cr = content.indexOf(u'\r');
    if (cr < 0) return content;
    QString out;
    out.reserve(content.size());
    qsizetype from = 0;
    while (cr >= 0) {
        out.append(QStringView(content).sliced(from, cr - from));
        out.append(u'\n');
        from = cr + 1;
        if (from < content.size() && content[from] == u'\n') ++from;
        cr = content.indexOf(u'\r', from);
    }
    out.append(QStringView(content).sliced(from));
    return out;
}

enum class Pick { All, English, Chinese };

// Appends the picked lines joined by "\n".
void appendJoined(QString &out, const Lines &lines, const QVarLengthArray<bool, 8> &isChinese, Pick pick) {
    bool first = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if ((pick == Pick::English && isChinese[i]) || (pick == Pick::Chinese && !isChinese[i])) continue;
        if (!first) out.append(u'\n');
        out.append(lines[i]);
        first = false;
    }
}

// The bilingual split over a cue's lines (already trimmed and non-blank): a cue with
// both Chinese and non-Chinese lines is split in two; anything else stays English. The
// same rule as SubtitleParser::detectBilingual, without joining and splitting again.
SubtitleEntry makeEntry(double start, double end, const Lines &lines) {
    if (lines.size() == 1) return SubtitleEntry(start, end, lines[0].toString());
    QVarLengthArray<bool, 8> isChinese(lines.size());
    qsizetype chineseCount = 0;
    qsizetype totalSize = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        isChinese[i] = containsChinese(lines[i]);
        chineseCount += isChinese[i];
        totalSize += lines[i].size();
    }
    QString english;
    english.reserve(totalSize);
    if (chineseCount == 0 || chineseCount == lines.size()) {
        appendJoined(english, lines, isChinese, Pick::All);
        return SubtitleEntry(start, end, english);
    }
    QString chinese;
    chinese.reserve(totalSize);
    appendJoined(english, lines, isChinese, Pick::English);
    appendJoined(chinese, lines, isChinese, Pick::Chinese);
    return SubtitleEntry(start, end, english, chinese);
}

// Splits text at `separator` into trimmed lines, dropping blank ones.
void collectLines(QStringView text, QChar separator, Lines &lines) {
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(separator, from);
        const QStringView line = (at < 0 ? text.sliced(from) : text.sliced(from, at - from)).trimmed();
        if (!line.isEmpty()) lines.append(line);
        if (at < 0) return;
        from = at + 1;
    }
}

// One block of non-blank lines in SubRip form: optional lines such as the cue number, the
// timing line, then the text. WebVTT blocks may leave the hours out of their times, lose
// their tags and have their character references decoded; its comment, style and region
// blocks are no cues.
void addCueBlock(const Lines &block, bool webVtt, QList<SubtitleEntry> &out) {
    if (webVtt && isVttMetadataBlock(block.front().trimmed())) return;
    qsizetype timing = 0;
    std::optional<SrtTimingMatch> match;
    for (; timing < block.size(); ++timing) {
        match = webVtt ? matchVttTimingLine(block[timing]) : matchSrtTimingLine(block[timing]);
        if (match) break;
    }
    if (!match) return;
    const qint64 start = webVtt ? parseVttTimestamp(match->start) : parseSrtTimestamp(match->start);
    const qint64 end = webVtt ? parseVttTimestamp(match->end) : parseSrtTimestamp(match->end);
    if (start < 0 || end < 0 || start >= end) return;

    Lines text;
    std::vector<QString> rewritten; // owns the rewritten lines the views point into
    if (webVtt) rewritten.reserve(size_t(block.size()));
    for (qsizetype i = timing + 1; i < block.size(); ++i) {
        QStringView line = block[i].trimmed();
        if (line.isEmpty()) continue;
        if (webVtt && (line.contains(u'<') || line.contains(u'&'))) {
            // Tags first: "&lt;b&gt;" is text that reads "<b>", not a tag.
            rewritten.push_back(decodeVttReferences(removeVttTags(line)));
            line = QStringView(rewritten.back()).trimmed();
            if (line.isEmpty()) continue;
        }
        text.append(line);
    }
    if (text.isEmpty()) return;
    out.append(makeEntry(double(start), double(end), text));
}

// Blocks are runs of non-blank lines: a separator "\n\s*\n" is exactly a line that is
// blank, so splitting line by line finds the same blocks as the pattern would.
void parseCueBlocks(QStringView text, bool webVtt, QList<SubtitleEntry> &out) {
    Lines block;
    forEachLine(text, [&](QStringView line) {
        if (isBlank(line)) {
            if (!block.isEmpty()) addCueBlock(block, webVtt, out);
            block.clear();
        } else {
            block.append(line);
        }
        return true;
    });
    if (!block.isEmpty()) addCueBlock(block, webVtt, out);
}

// "The lower-case form of text begins with prefix", without lower-casing the whole line.
// For the prefixes used here ("format:", "dialogue:") both agree: no non-ASCII character
// lower-cases or folds to one of their letters.
bool lowerCaseStartsWith(QStringView text, QLatin1StringView prefix) {
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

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
    return parseContent(decode(bytes), *extension);
}

SubtitleParseResult SubtitleParser::parseBytes(const QByteArray &bytes, const QString &fileName) {
    const auto extension = _extractExtension(fileName);
    if (!extension) return SubtitleParseResult::failure(QStringLiteral("无法识别的文件扩展名"));
    return parseContent(decode(bytes), *extension);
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
    if (isBlank(content)) return SubtitleParseResult::failure(QStringLiteral("字幕文件内容为空"));
    const QString ext = extension.toLower();
    if (ext == u"srt") return _parseSrt(content);
    if (ext == u"vtt") return _parseVtt(content);
    if (ext == u"ssa" || ext == u"ass") return _parseSsa(content);
    if (ext == u"sub") return _parseSub(content);
    if (ext == u"lrc") return _parseLrc(content);
    return SubtitleParseResult::failure(QStringLiteral("不支持的字幕格式: .") + extension);
}

SubtitleParseResult SubtitleParser::_parseSrt(const QString &content) {
    return guarded(QStringLiteral("SRT 解析失败: "), [&] {
        const QString text = normaliseLineEnds(content);
        QList<SubtitleEntry> entries;
        parseCueBlocks(text, false, entries);
        if (entries.isEmpty()) return SubtitleParseResult::failure(QStringLiteral("未能从 SRT 文件中解析到有效字幕条目"));
        return SubtitleParseResult::success(std::move(entries));
    });
}

SubtitleParseResult SubtitleParser::_parseVtt(const QString &content) {
    return guarded(QStringLiteral("VTT 解析失败: "), [&] {
        const QString text = normaliseLineEnds(content);
        // Find the header line, then the blank line that closes the header block; the
        // body is everything after that blank line.
        enum { SeekingHeader, InHeader, Done } state = SeekingHeader;
        qsizetype bodyStart = -1;
        qsizetype lineStart = 0;
        forEachLine(text, [&](QStringView line) {
            const qsizetype next = lineStart + line.size() + 1;
            const QStringView trimmed = line.trimmed();
            if (state == SeekingHeader) {
                if (trimmed.startsWith(u"WEBVTT")) state = InHeader;
            } else if (trimmed.isEmpty()) {
                state = Done;
                bodyStart = next;
                return false;
            }
            lineStart = next;
            return true;
        });
        if (state == SeekingHeader)
            return SubtitleParseResult::failure(QStringLiteral("无效的 VTT 文件: 缺少 WEBVTT 头部"));
        const QStringView body = bodyStart >= 0 && bodyStart <= text.size() ? QStringView(text).sliced(bodyStart)
                                                                            : QStringView();
        if (isBlank(body)) return SubtitleParseResult::failure(QStringLiteral("VTT 文件内容为空"));
        QList<SubtitleEntry> entries;
        parseCueBlocks(body, true, entries);
        if (entries.isEmpty()) return SubtitleParseResult::failure(QStringLiteral("未能从 VTT 文件中解析到有效字幕条目"));
        return SubtitleParseResult::success(std::move(entries));
    });
}

SubtitleParseResult SubtitleParser::_parseSsa(const QString &content) {
    return guarded(QStringLiteral("SSA/ASS 解析失败: "), [&] {
        const QString text = normaliseLineEnds(content);
        QList<SubtitleEntry> entries;
        bool inEvents = false;
        qsizetype fieldCount = 0; // 0 until a format line names the fields
        qsizetype startField = -1, endField = -1, textField = -1;
        Lines lines;
        SsaFields fields;
        QString expanded;
        forEachLine(text, [&](QStringView raw) {
            const QStringView line = raw.trimmed();
            if (!inEvents) {
                inEvents = line == u"[Events]";
                return true;
            }
            if (line.startsWith(u'[')) return false; // the next section ends the events
            if (lowerCaseStartsWith(line, QLatin1StringView("format:"))) {
                const QList<QStringView> names = line.sliced(7).split(u',');
                fieldCount = names.size();
                startField = endField = textField = -1;
                for (qsizetype i = 0; i < names.size(); ++i) {
                    const QString name = names[i].trimmed().toString().toLower();
                    if (name == u"start") startField = i;
                    else if (name == u"end") endField = i;
                    else if (name == u"text") textField = i;
                }
                return true;
            }
            if (fieldCount == 0 || !lowerCaseStartsWith(line, QLatin1StringView("dialogue:"))) return true;
            splitSsaDialogue(line.sliced(9), fieldCount, fields);
            if (fields.size() < fieldCount) return true;
            const QStringView startText = startField >= 0 ? fields[startField] : QStringView();
            const QStringView endText = endField >= 0 ? fields[endField] : QStringView();
            const QStringView cueText = textField >= 0 ? fields[textField] : QStringView();
            if (startText.isEmpty() || endText.isEmpty() || cueText.isEmpty()) return true;
            const qint64 start = parseSsaTimestamp(startText);
            const qint64 end = parseSsaTimestamp(endText);
            if (start < 0 || end < 0 || start >= end) return true;
            lines.clear();
            collectSsaTextLines(cueText, lines, expanded);
            if (!lines.isEmpty()) entries.append(makeEntry(double(start), double(end), lines));
            return true;
        });
        if (entries.isEmpty())
            return SubtitleParseResult::failure(QStringLiteral("未能从 SSA/ASS 文件中解析到有效字幕条目"));
        return SubtitleParseResult::success(std::move(entries));
    });
}

SubtitleParseResult SubtitleParser::_parseSub(const QString &content) {
    return guarded(QStringLiteral("SUB 解析失败: "), [&] {
        const QString text = normaliseLineEnds(content);
        QList<SubtitleEntry> entries;
        double frameRate = 23.976;
        Lines lines;
        forEachLine(text, [&](QStringView raw) {
            const QStringView line = raw.trimmed();
            if (line.isEmpty()) return true;
            const auto match = matchSubLine(line);
            if (!match) return true;
            qint64 startFrame = 0, endFrame = 0;
            if (!parseDigits(match->startFrame, startFrame) || !parseDigits(match->endFrame, endFrame)) return true;
            const QStringView cueText = match->text.trimmed();
            if (startFrame == 1 && endFrame == 1) {
                bool ok = false;
                const double rate = cueText.toDouble(&ok);
                if (ok && rate > 0) frameRate = rate;
                return true;
            }
            if (cueText.isEmpty()) return true;
            const double start = std::round(double(startFrame) * 1000.0 / frameRate);
            const double end = std::round(double(endFrame) * 1000.0 / frameRate);
            // A frame rate near zero can push a time beyond any number; such a cue has no
            // usable time and is skipped like any other invalid cue.
            if (!std::isfinite(start) || !std::isfinite(end) || !(start < end)) return true;
            lines.clear();
            collectLines(match->text, u'|', lines);
            if (!lines.isEmpty()) entries.append(makeEntry(start, end, lines));
            return true;
        });
        if (entries.isEmpty()) return SubtitleParseResult::failure(QStringLiteral("未能从 SUB 文件中解析到有效字幕条目"));
        return SubtitleParseResult::success(std::move(entries));
    });
}

SubtitleParseResult SubtitleParser::_parseLrc(const QString &content) {
    return guarded(QStringLiteral("LRC 解析失败: "), [&] {
        const QString text = normaliseLineEnds(content);
        qint64 offset = 0;
        if (const auto offsetText = findLrcOffset(text)) {
            const bool negative = offsetText->startsWith(u'-');
            qint64 magnitude = 0;
            if (parseDigits(negative ? offsetText->sliced(1) : *offsetText, magnitude))
                offset = negative ? -magnitude : magnitude;
        }

        struct Pair {
            qint64 time;
            QString text;
        };
        std::vector<Pair> pairs;
        LrcTimeTags tags;
        forEachLine(text, [&](QStringView raw) {
            const QStringView line = raw.trimmed();
            if (line.isEmpty() || isLrcMetadataLine(line)) return true;
            findLrcTimeTags(line, tags);
            if (tags.isEmpty()) return true;
            QString lyric;
            if (tags.size() == 1) {
                const LrcTimeTag &tag = tags[0];
                QStringView before = line.first(tag.matchStart);
                QStringView after = line.sliced(tag.matchStart + tag.matchLength);
                if (before.trimmed().isEmpty()) lyric = after.trimmed().toString();
                else lyric = (before.toString().append(after)).trimmed();
            } else {
                qsizetype from = 0;
                for (const LrcTimeTag &tag : tags) {
                    lyric.append(line.sliced(from, tag.matchStart - from));
                    from = tag.matchStart + tag.matchLength;
                }
                lyric.append(line.sliced(from));
                lyric = lyric.trimmed();
            }
            if (lyric.isEmpty()) return true; // a tag without text does not end the lyric before it
            for (const LrcTimeTag &tag : tags) {
                const qint64 time = parseLrcTimestamp(tag.time);
                if (time < 0) continue;
                pairs.push_back(Pair{wrappingAdd(time, offset), lyric});
            }
            return true;
        });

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
            // A lyric is a single line, which the bilingual split always leaves as English;
            // the entry shares the lyric's text instead of copying it.
            entries.append(SubtitleEntry(double(start), double(end), pairs[i].text));
        }
        if (entries.isEmpty()) return SubtitleParseResult::failure(QStringLiteral("LRC 文件中没有有效的时间标签或文本"));
        return SubtitleParseResult::success(std::move(entries));
    });
}

} // namespace quorvel
