#include "models/sync_models.h"

#include "utils/app_date_utils.h"
#include "utils/ordered_json.h"
#include "utils/user_error.h"

#include <QJsonValue>

#include <cmath>
#include <stdexcept>

namespace quorvel::syncwire {

QJsonValue timeValue(const QDateTime &t) {
    return t.isValid() ? QJsonValue(AppDateUtils::toApiString(t)) : QJsonValue(QJsonValue::Null);
}

QDateTime parseTime(const QString &text) {
    QDateTime t = AppDateUtils::parseApiTime(text);
    return t.isValid() ? t.toUTC() : QDateTime();
}

template <class Sink> void fill(const Folder &r, Sink &o) {
    o.insert(QStringLiteral("id"), r.id);
    o.insert(QStringLiteral("name"), r.name);
    o.insert(QStringLiteral("sortOrder"), r.sortOrder);
    o.insert(QStringLiteral("createdAt"), timeValue(r.createdAt));
    o.insert(QStringLiteral("updatedAt"), timeValue(r.updatedAt));
    o.insert(QStringLiteral("isDeleted"), r.isDeleted);
}

template <class Sink> void fill(const AudioFile &r, Sink &o) {
    o.insert(QStringLiteral("id"), r.id);
    o.insert(QStringLiteral("folderId"), r.folderId);
    o.insert(QStringLiteral("fileName"), r.fileName);
    o.insert(QStringLiteral("duration"), r.duration);
    o.insert(QStringLiteral("isProcessed"), r.isProcessed);
    o.insert(QStringLiteral("objectKey"), r.objectKey ? QJsonValue(*r.objectKey) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("sortOrder"), r.sortOrder);
    o.insert(QStringLiteral("createdAt"), timeValue(r.createdAt));
    o.insert(QStringLiteral("updatedAt"), timeValue(r.updatedAt));
    o.insert(QStringLiteral("isDeleted"), r.isDeleted);
}

template <class Sink> void fill(const Group &r, Sink &o) {
    o.insert(QStringLiteral("id"), r.id);
    o.insert(QStringLiteral("name"), r.name);
    o.insert(QStringLiteral("isDefault"), r.isDefault);
    o.insert(QStringLiteral("createdAt"), timeValue(r.createdAt));
    o.insert(QStringLiteral("updatedAt"), timeValue(r.updatedAt));
    o.insert(QStringLiteral("isDeleted"), r.isDeleted);
}

template <class Sink> void fill(const Sentence &r, Sink &o) {
    o.insert(QStringLiteral("id"), r.id);
    o.insert(QStringLiteral("audioFileId"), r.audioFileId);
    o.insert(QStringLiteral("groupId"), r.groupId);
    o.insert(QStringLiteral("startTime"), r.startTime);
    o.insert(QStringLiteral("endTime"), r.endTime);
    o.insert(QStringLiteral("englishText"), r.englishText);
    o.insert(QStringLiteral("chineseText"), r.chineseText);
    o.insert(QStringLiteral("inReviewPool"), r.inReviewPool);
    o.insert(QStringLiteral("interval"), r.interval);
    o.insert(QStringLiteral("easeFactor"), r.easeFactor);
    o.insert(QStringLiteral("nextReview"), timeValue(r.nextReview));
    o.insert(QStringLiteral("updatedAt"), timeValue(r.updatedAt));
    o.insert(QStringLiteral("isDeleted"), r.isDeleted);
}

template <class Sink> void fill(const Word &r, Sink &o) {
    o.insert(QStringLiteral("word"), r.word);
    o.insert(QStringLiteral("groupId"), r.groupId);
    o.insert(QStringLiteral("meaning"), r.meaning ? QJsonValue(*r.meaning) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("interval"), r.interval);
    o.insert(QStringLiteral("easeFactor"), r.easeFactor);
    o.insert(QStringLiteral("nextReview"), timeValue(r.nextReview));
    o.insert(QStringLiteral("updatedAt"), timeValue(r.updatedAt));
    o.insert(QStringLiteral("isDeleted"), r.isDeleted);
}

template <class Sink> void fill(const SentenceWord &r, Sink &o) {
    o.insert(QStringLiteral("sentenceId"), r.sentenceId);
    o.insert(QStringLiteral("word"), r.word);
    o.insert(QStringLiteral("addedAt"), timeValue(r.addedAt));
}

template <class Sink> void fill(const ReviewHistory &r, Sink &o) {
    o.insert(QStringLiteral("id"), r.id);
    o.insert(QStringLiteral("itemType"), r.itemType);
    o.insert(QStringLiteral("itemId"), r.itemId);
    o.insert(QStringLiteral("rating"), r.rating);
    o.insert(QStringLiteral("reviewedAt"), timeValue(r.reviewedAt));
    o.insert(QStringLiteral("intervalBefore"), r.intervalBefore);
    o.insert(QStringLiteral("intervalAfter"), r.intervalAfter);
    o.insert(QStringLiteral("easeFactorBefore"), r.easeFactorBefore);
    o.insert(QStringLiteral("easeFactorAfter"), r.easeFactorAfter);
    o.insert(QStringLiteral("groupId"), r.groupId);
}

// Both forms from one list of keys: the order-free object for readers, the ordered
// bytes for the wire.
#define QUORVEL_WIRE_FORMS(T) \
    QJsonObject toWire(const T &r) { QJsonObject o; fill(r, o); return o; } \
    QByteArray toWireJson(const T &r) { OrderedJson o; fill(r, o); return o.toJson(); }
QUORVEL_WIRE_FORMS(Folder)
QUORVEL_WIRE_FORMS(AudioFile)
QUORVEL_WIRE_FORMS(Group)
QUORVEL_WIRE_FORMS(Sentence)
QUORVEL_WIRE_FORMS(Word)
QUORVEL_WIRE_FORMS(SentenceWord)
QUORVEL_WIRE_FORMS(ReviewHistory)
#undef QUORVEL_WIRE_FORMS

Reader::Reader(const QJsonValue &record, QString table) : m_table(std::move(table)) {
    if (!record.isObject())
        throw ResponseFormatError(QStringLiteral("a pulled \"%1\" record is not an object").arg(m_table));
    m_object = record.toObject();
}

void Reader::fail(const QString &key, const char *expected) const {
    // Only the key and the table: a value from the service could contain digits that the
    // error texts would read as a status code.
    throw ResponseFormatError(QStringLiteral("\"%1\" of a pulled \"%2\" record is missing or not %3")
                                  .arg(key, m_table, QLatin1String(expected)));
}

QString Reader::text(const QString &key) const {
    const QJsonValue v = value(key);
    if (!v.isString()) fail(key, "a string");
    return v.toString();
}

std::optional<QString> Reader::optionalText(const QString &key) const {
    const QJsonValue v = value(key);
    if (v.isNull() || v.isUndefined()) return std::nullopt;
    if (!v.isString()) fail(key, "a string");
    return v.toString();
}

bool Reader::boolean(const QString &key) const {
    const QJsonValue v = value(key);
    if (!v.isBool()) fail(key, "a boolean");
    return v.toBool();
}

bool Reader::booleanOr(const QString &key, bool whenNull) const {
    const QJsonValue v = value(key);
    if (v.isNull() || v.isUndefined()) return whenNull;
    if (!v.isBool()) fail(key, "a boolean");
    return v.toBool();
}

qint64 Reader::integer(const QString &key) const {
    const QJsonValue v = value(key);
    if (!v.isDouble()) fail(key, "an integer");
    const double d = v.toDouble();
    // Whole numbers only, within the range a double holds exactly.
    if (!std::isfinite(d) || d != std::floor(d) || std::abs(d) > 9007199254740992.0) fail(key, "an integer");
    return v.toInteger(qint64(d));
}

qint64 Reader::integerOr(const QString &key, qint64 whenNull) const {
    const QJsonValue v = value(key);
    if (v.isNull() || v.isUndefined()) return whenNull;
    return integer(key);
}

double Reader::number(const QString &key) const {
    const QJsonValue v = value(key);
    if (!v.isDouble()) fail(key, "a number");
    return v.toDouble();
}

QDateTime Reader::time(const QString &key) const {
    const QDateTime t = parseTime(text(key));
    if (!t.isValid()) throw std::runtime_error("FormatException: Invalid date format");
    return t;
}

QDateTime Reader::optionalTime(const QString &key) const {
    const std::optional<QString> s = optionalText(key);
    if (!s) return QDateTime();
    const QDateTime t = parseTime(*s);
    if (!t.isValid()) throw std::runtime_error("FormatException: Invalid date format");
    return t;
}

} // namespace quorvel::syncwire
