#pragma once

#include <QByteArray>
#include <QDebug>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <string_view>
#include <utility>

namespace quorvel {

// One timed cue of a subtitle file. Times are milliseconds; every cue the parser produces
// has startTime < endTime and a non-empty English text. For a bilingual cue the English
// text holds only its non-Chinese lines and chineseText its Chinese lines.
class SubtitleEntry {
public:
    SubtitleEntry(double startTime, double endTime, QString englishText,
                  std::optional<QString> chineseText = std::nullopt)
        : _startTime(startTime), _endTime(endTime), _englishText(std::move(englishText)),
          _chineseText(std::move(chineseText)) {}

    double startTime() const { return _startTime; }
    double endTime() const { return _endTime; }
    const QString &englishText() const { return _englishText; }
    const std::optional<QString> &chineseText() const { return _chineseText; }

    // "SubtitleEntry(start-end: English / Chinese)", for logs and test failures.
    QString toString() const;

    bool operator==(const SubtitleEntry &other) const = default;

private:
    double _startTime;
    double _endTime;
    QString _englishText;
    std::optional<QString> _chineseText;
};

QDebug operator<<(QDebug debug, const SubtitleEntry &entry);

} // namespace quorvel

// Its members are relocatable, so growing a list of cues moves bytes, not objects.
Q_DECLARE_TYPEINFO(quorvel::SubtitleEntry, Q_RELOCATABLE_TYPE);

namespace quorvel {

// The outcome of one parse: the cues, or a ready Chinese sentence for the user. A success
// always holds at least one cue.
class SubtitleParseResult {
public:
    static SubtitleParseResult success(QList<SubtitleEntry> entries) { return SubtitleParseResult(std::move(entries), {}); }
    static SubtitleParseResult failure(QString message) { return SubtitleParseResult({}, std::move(message)); }

    const QList<SubtitleEntry> &entries() const { return _entries; }
    const std::optional<QString> &error() const { return _error; }
    bool isSuccess() const { return !_error.has_value(); }

private:
    SubtitleParseResult(QList<SubtitleEntry> entries, std::optional<QString> error)
        : _entries(std::move(entries)), _error(std::move(error)) {}

    QList<SubtitleEntry> _entries;
    std::optional<QString> _error;
};

// Reads SubRip (srt), WebVTT (vtt), SSA/ASS (ssa, ass), MicroDVD (sub) and LRC (lrc).
// Stateless; never throws: every outcome is a SubtitleParseResult. Invalid cues are
// skipped one by one and never fail the whole file.
class SubtitleParser {
public:
    // The extensions the import's file picker offers, in lower case.
    static const QStringList &supportedExtensions();

    // Reads the whole file and parses it by its extension. Subtitle files are small, so
    // the read is a single synchronous call on the calling thread.
    static SubtitleParseResult parseFile(const QString &path);

    // The same for bytes already in memory; the format comes from the file name's
    // extension. Used where there is no file (tests, fuzzing, benchmarks).
    static SubtitleParseResult parseBytes(const QByteArray &bytes, const QString &fileName);

    // Parses decoded text; `extension` is given without the dot, in any case. An unpaired
    // surrogate in the text reads as U+FFFD, as decode() would have made it.
    static SubtitleParseResult parseContent(const QString &content, const QString &extension);

    // Turns file bytes into text: UTF-8 (a leading UTF-8 byte-order mark dropped) when the
    // bytes are valid UTF-8; UTF-16 when they begin with its byte-order mark; GB18030 when
    // they are not valid UTF-8 but are valid GB18030; otherwise UTF-8 with every malformed
    // sequence replaced by U+FFFD.
    static QString decode(const QByteArray &bytes);

    // (English text, Chinese text or none) of a cue's lines joined by "\n".
    static std::pair<QString, std::optional<QString>> detectBilingual(const QString &text);

private:
    static std::optional<QString> _extractExtension(const QString &path);
    // The parsers read UTF-8 text; parseFile() and parseBytes() hand them the file's own
    // bytes whenever those are UTF-8 already.
    static SubtitleParseResult _parseText(std::string_view text, const QString &extension);
    static SubtitleParseResult _parseSrt(std::string_view text);
    static SubtitleParseResult _parseVtt(std::string_view text);
    static SubtitleParseResult _parseSsa(std::string_view text);
    static SubtitleParseResult _parseSub(std::string_view text);
    static SubtitleParseResult _parseLrc(std::string_view text);
};

} // namespace quorvel
