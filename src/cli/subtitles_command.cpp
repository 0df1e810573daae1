#include "commands.h"

#include "services/subtitles/subtitle_parser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

using namespace quorvel;

// quorvel-cli subtitles FILE: the parse result as one JSON object. A parse that fails is
// still a successful run (exit 0): the answer is {"error": "..."} with the parser's own
// message, so scripts and tests see exactly what the user would see.
int runSubtitlesCommand(const QStringList &args) {
    if (args.size() != 1) {
        QTextStream(stderr) << "Usage: quorvel-cli subtitles FILE\n";
        return 2;
    }
    const SubtitleParseResult result = SubtitleParser::parseFile(args[0]);
    QJsonObject answer;
    if (result.isSuccess()) {
        QJsonArray entries;
        for (const SubtitleEntry &entry : result.entries()) {
            entries.append(QJsonObject{
                {QStringLiteral("startTime"), entry.startTime()},
                {QStringLiteral("endTime"), entry.endTime()},
                {QStringLiteral("englishText"), entry.englishText()},
                {QStringLiteral("chineseText"), entry.chineseText() ? QJsonValue(*entry.chineseText()) : QJsonValue()},
            });
        }
        answer.insert(QStringLiteral("entries"), entries);
    } else {
        answer.insert(QStringLiteral("error"), *result.error());
    }
    QTextStream out(stdout);
    out << QJsonDocument(answer).toJson(QJsonDocument::Compact) << '\n';
    return 0;
}
