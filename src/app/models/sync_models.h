#pragma once

#include "models/records.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// The seven sync tables under their wire names, in the order of every run.
namespace synctable {
inline const QString folders = QStringLiteral("folders");
inline const QString audioFiles = QStringLiteral("audio_files");
inline const QString groups = QStringLiteral("groups");
inline const QString sentences = QStringLiteral("sentences");
inline const QString words = QStringLiteral("words");
inline const QString sentenceWords = QStringLiteral("sentence_words");
inline const QString reviewHistories = QStringLiteral("review_histories");
inline const QStringList all = {folders, audioFiles, groups, sentences, words, sentenceWords, reviewHistories};
} // namespace synctable

struct SyncProgress {
    QString phase;     // "push" or "pull"
    QString table;     // wire name
    int current = 0;   // records handled so far in this table
    int total = 0;     // expected records; below 1 = unknown
};

struct SyncResult {
    bool success = false;
    QString errorMessage;                  // set when success is false
    QList<QPair<QString, int>> counts;     // "push_<table>" / "pull_<table>", in run order; empty on failure

    std::optional<int> count(const QString &name) const {
        for (const auto &[k, v] : counts)
            if (k == name) return v;
        return std::nullopt;
    }
};

// Local records as the service receives them. The keys are the records' field names;
// what only describes this machine (an audio file's path and storage type, a history's
// updatedAt and isDeleted) stays here.
namespace syncwire {
QJsonObject toWire(const Folder &r);
QJsonObject toWire(const AudioFile &r);
QJsonObject toWire(const Group &r);
QJsonObject toWire(const Sentence &r);
QJsonObject toWire(const Word &r);
QJsonObject toWire(const SentenceWord &r);
QJsonObject toWire(const ReviewHistory &r);
// The same record as compact JSON bytes with its keys in the protocol's order (the order
// of the service's record table), which is how a push sends it.
QByteArray toWireJson(const Folder &r);
QByteArray toWireJson(const AudioFile &r);
QByteArray toWireJson(const Group &r);
QByteArray toWireJson(const Sentence &r);
QByteArray toWireJson(const Word &r);
QByteArray toWireJson(const SentenceWord &r);
QByteArray toWireJson(const ReviewHistory &r);
// The same bytes appended to `out` (a push writes a whole slice into one body).
void appendWireJson(const Folder &r, QByteArray &out);
void appendWireJson(const AudioFile &r, QByteArray &out);
void appendWireJson(const Group &r, QByteArray &out);
void appendWireJson(const Sentence &r, QByteArray &out);
void appendWireJson(const Word &r, QByteArray &out);
void appendWireJson(const SentenceWord &r, QByteArray &out);
void appendWireJson(const ReviewHistory &r, QByteArray &out);

// An instant as the service reads it: UTC, three fraction digits, "Z"; null when unset.
QJsonValue timeValue(const QDateTime &t);
// ISO-8601; a time without a zone designator is local. Invalid on anything else.
QDateTime parseTime(const QString &text);

// Reads the values of one pulled record. A missing key or a value of another type fails
// with a description that says "type cast" (the user is told the data could not be
// read); a time text that does not parse fails as a plain format error.
class Reader {
public:
    Reader(const QJsonValue &record, QString table);

    const QJsonObject &object() const { return m_object; }

    QString text(const QString &key) const;
    std::optional<QString> optionalText(const QString &key) const;   // null or missing -> none
    bool boolean(const QString &key) const;
    bool booleanOr(const QString &key, bool whenNull) const;         // null or missing -> whenNull
    qint64 integer(const QString &key) const;
    qint64 integerOr(const QString &key, qint64 whenNull) const;
    double number(const QString &key) const;
    QDateTime time(const QString &key) const;
    QDateTime optionalTime(const QString &key) const;                // null or missing -> invalid

private:
    [[noreturn]] void fail(const QString &key, const char *expected) const;
    QJsonValue value(const QString &key) const { return m_object.value(key); }

    QJsonObject m_object;
    QString m_table;
};
} // namespace syncwire

} // namespace quorvel
