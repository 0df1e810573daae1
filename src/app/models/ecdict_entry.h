#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace quorvel {

// One dictionary entry as the service returns it; also the JSON kept as a word's meaning.
struct EcdictEntry {
    QString word;
    std::optional<QString> phonetic, definition, translation, pos;
    qint64 collins = 0;
    qint64 oxford = 0;
    std::optional<QString> tag;
    std::optional<qint64> bnc, frq;
    std::optional<QString> exchange, detail, audio, matchedBy;

    // Nothing when `word` is not a text.
    static std::optional<EcdictEntry> fromJson(const QJsonObject &json);
    QJsonObject toJson() const;   // all fourteen keys, absent values as null
    QString toJsonText() const;   // compact text of toJson(), as stored in Word::meaning

    std::optional<QString> displayTags() const;            // "cet4 · cet6"
    QList<QPair<QString, QString>> exchangeMap() const;     // Chinese label -> form, in order
};

} // namespace quorvel
