/*
 * Converts dictionary entries between the service's JSON and the struct. fromJson is lenient and
 * leaves unreadable values empty; toJson writes every key, with null for empty ones; toJsonText
 * lays the same values out in a fixed key order as compact text. displayTags and exchangeMap turn
 * the raw tag and exchange strings into display forms.
 */
#include "models/ecdict_entry.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quorvel {

namespace {
// Anything but a string, a number or null included, reads as nothing.
std::optional<QString> text(const QJsonObject &o, const char *key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}
std::optional<qint64> integer(const QJsonObject &o, const char *key) {
    const QJsonValue v = o.value(QLatin1String(key));
    // Fractions are cut toward zero: 3.7 gives 3.
    if (v.isDouble()) return qint64(v.toDouble());
    if (v.isString()) {  // some rows of the dictionary carry numbers as text
        bool ok = false;
        // The whole text must be a number: "12" gives 12, while "12a" or "" give nothing.
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}
QJsonValue opt(const std::optional<QString> &s) { return s ? QJsonValue(*s) : QJsonValue(QJsonValue::Null); }
QJsonValue opt(const std::optional<qint64> &i) { return i ? QJsonValue(*i) : QJsonValue(QJsonValue::Null); }
} // namespace

std::optional<EcdictEntry> EcdictEntry::fromJson(const QJsonObject &o) {
    const auto word = text(o, "word");
    // An entry without a text word is dropped; an empty word is still accepted.
    if (!word) return std::nullopt;
    EcdictEntry e;
    e.word = *word;
    e.phonetic = text(o, "phonetic");
    e.definition = text(o, "definition");
    e.translation = text(o, "translation");
    e.pos = text(o, "pos");
    // collins and oxford fall back to 0, while bnc and frq keep their absence.
    e.collins = integer(o, "collins").value_or(0);
    e.oxford = integer(o, "oxford").value_or(0);
    e.tag = text(o, "tag");
    e.bnc = integer(o, "bnc");
    e.frq = integer(o, "frq");
    e.exchange = text(o, "exchange");
    e.detail = text(o, "detail");
    e.audio = text(o, "audio");
    e.matchedBy = text(o, "matchedBy");
    return e;
}

QJsonObject EcdictEntry::toJson() const {
    // QJsonObject orders keys alphabetically; toJsonText writes them in table order.
    return QJsonObject{{"word", word}, {"phonetic", opt(phonetic)}, {"definition", opt(definition)},
                       {"translation", opt(translation)}, {"pos", opt(pos)}, {"collins", collins},
                       {"oxford", oxford}, {"tag", opt(tag)}, {"bnc", opt(bnc)}, {"frq", opt(frq)},
                       {"exchange", opt(exchange)}, {"detail", opt(detail)}, {"audio", opt(audio)},
                       {"matchedBy", opt(matchedBy)}};
}

QString EcdictEntry::toJsonText() const {
    static const char *const order[] = {"word", "phonetic", "definition", "translation", "pos", "collins", "oxford",
                                        "tag", "bnc", "frq", "exchange", "detail", "audio", "matchedBy"};
    const QJsonObject o = toJson();
    QString out = QStringLiteral("{");
    bool first = true;
    for (const char *key : order) {
        if (!first) out += QLatin1Char(',');
        first = false;
        // Serialise each value through a one-element array to get JSON escaping right.
        QString value = QString::fromUtf8(QJsonDocument(QJsonArray{o.value(QLatin1String(key))}).toJson(QJsonDocument::Compact));
        // Strips the surrounding brackets, so ["a\"b"] becomes "a\"b". Keys are plain ASCII and
        // are written without escaping.
        value = value.mid(1, value.size() - 2);
        out += QLatin1Char('"') + QLatin1String(key) + QStringLiteral("\":") + value;
    }
    return out + QLatin1Char('}');
}

std::optional<QString> EcdictEntry::displayTags() const {
    if (!tag || tag->isEmpty()) return std::nullopt;
    // Runs of spaces give no empty parts: "cet4  cet6" becomes "cet4 · cet6", and a tag of only
    // spaces gives nothing.
    const QStringList parts = tag->split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

QList<QPair<QString, QString>> EcdictEntry::exchangeMap() const {
    QList<QPair<QString, QString>> out;
    if (!exchange || exchange->isEmpty()) return out;
    static const QHash<QString, QString> labels{{"p", "过去式"}, {"d", "过去分词"}, {"i", "现在分词"},
                                                {"3", "第三人称单数"}, {"s", "复数"}};
    // Pieces have the form code:form; "p:went/d:gone" gives the past-tense pair, then the
    // past-participle pair.
    for (const QString &piece : exchange->split(QLatin1Char('/'))) {
        const int colon = piece.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        const QString label = labels.value(piece.left(colon));
        const QString form = piece.mid(colon + 1);
        // A piece whose code is not in the table, such as "0:go", or whose form is empty, such as
        // "p:", is skipped.
        if (label.isEmpty() || form.isEmpty()) continue;
        auto it = std::find_if(out.begin(), out.end(), [&](const auto &p) { return p.first == label; });
        // A repeated code keeps its first place and takes the later form: "s:a/s:b" gives one
        // plural pair with form b.
        if (it != out.end()) it->second = form;
        else out.append({label, form});
    }
    return out;
}

} // namespace quorvel
