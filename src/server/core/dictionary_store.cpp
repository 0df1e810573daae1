/*
 * Turns dictionary entries into compact JSON and keeps them in the dictionary table, keyed by the
 * lowercased word. storeDictionary first gathers every row in memory from the producer, then
 * deletes the old rows and inserts the new ones in a single write transaction. lookupWord does an
 * exact-key query, parses the stored JSON back into an object and adds matchedBy. dictionarySize
 * counts the stored rows.
 */
#include "dictionary_store.h"

#include <QJsonDocument>

#include <vector>

namespace qserver {

namespace {

// Absent optional fields become JSON null instead of being left out, so every entry carries the
// same keys.
QJsonValue text(const std::optional<std::string> &v) { return v ? QJsonValue(QString::fromStdString(*v)) : QJsonValue(); }
QJsonValue number(const std::optional<int> &v) { return v ? QJsonValue(*v) : QJsonValue(); }

QString entryJson(const DictEntry &e) {
    const QJsonObject o{{QStringLiteral("word"), QString::fromStdString(e.word)},
                        {QStringLiteral("phonetic"), text(e.phonetic)},
                        {QStringLiteral("definition"), text(e.definition)},
                        {QStringLiteral("translation"), text(e.translation)},
                        {QStringLiteral("pos"), text(e.pos)},
                        {QStringLiteral("collins"), e.collins},
                        {QStringLiteral("oxford"), e.oxford},
                        {QStringLiteral("tag"), text(e.tag)},
                        {QStringLiteral("bnc"), number(e.bnc)},
                        {QStringLiteral("frq"), number(e.frq)},
                        {QStringLiteral("exchange"), text(e.exchange)},
                        {QStringLiteral("detail"), text(e.detail)},
                        {QStringLiteral("audio"), text(e.audio)}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

std::optional<QJsonObject> lookupWord(Database &db, const QString &word) {
    QSqlDatabase c = db.connection();
    QSqlQuery q = Database::exec(c, QStringLiteral("SELECT entry FROM dictionary WHERE word = ?"), {word});
    if (!q.next()) return std::nullopt;
    // Stored text that does not parse gives an empty object, and the reply then holds only
    // matchedBy.
    QJsonObject entry = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
    entry.insert(QStringLiteral("matchedBy"), QStringLiteral("word"));
    return entry;
}

qint64 storeDictionary(Database &db, const std::function<void(const std::function<void(const DictEntry &)> &)> &produce) {
    std::vector<std::pair<QString, QString>> rows;
    produce([&](const DictEntry &e) {
        // Entries with an empty word are skipped, and words are lowercased to match the lowercased
        // query in lookupWord.
        if (!e.word.empty()) rows.emplace_back(QString::fromStdString(e.word).toLower(), entryJson(e));
    });
    // One transaction: a half-built dictionary is never served.
    db.write([&](QSqlDatabase &c) {
        Database::exec(c, QStringLiteral("DELETE FROM dictionary"));
        QSqlQuery insert(c);
        // Words that are equal after lowercasing, such as "Polish" and "polish", keep the first
        // entry produced; later ones are ignored.
        insert.prepare(QStringLiteral("INSERT INTO dictionary (word, entry) VALUES (?, ?) ON CONFLICT (word) DO NOTHING"));
        for (const auto &[word, json] : rows) {
            insert.addBindValue(word);
            insert.addBindValue(json);
            if (!insert.exec()) throw DatabaseError("cannot store a dictionary entry");
        }
    });
    // The count is of the rows gathered, so it includes any duplicates that ON CONFLICT skipped.
    return qint64(rows.size());
}

qint64 dictionarySize(Database &db) {
    QSqlDatabase c = db.connection();
    QSqlQuery q = Database::exec(c, QStringLiteral("SELECT COUNT(*) FROM dictionary"));
    // An empty result gives 0.
    return q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace qserver
