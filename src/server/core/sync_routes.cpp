// Sync: one store per user of records by table and key. Every stored change gets a stamp
// from the user's clock (milliseconds, strictly increasing), pulls hand changes out in
// stamp order, and deletions stay as tombstones until every device has pulled past them.
#include "server_impl.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <climits>
#include <map>

namespace qserver {

namespace {

// The only table names a sync request may name; syncRequest refuses any other with 400
// UNKNOWN_TABLE, and the name also picks the key fields in recordKey and the rules in merge.
const QStringList kTables{QStringLiteral("folders"),   QStringLiteral("audio_files"),    QStringLiteral("groups"),
                          QStringLiteral("sentences"), QStringLiteral("words"),          QStringLiteral("sentence_words"),
                          QStringLiteral("review_histories")};
// A push with more records is refused whole with 413 before any record is examined.
const int kMaxPushRecords = 500;
// Upper bound for pull's "limit"; pull asks the database for limit + 1 rows, so at most 501 rows
// are read per page.
const int kMaxPageSize = 500;
// Compared with the size of the compact JSON text as a QString, so it counts UTF-16 characters
// rather than encoded bytes.
const qsizetype kMaxRecordBytes = 256 * 1024;

// The record's key in its table, or nothing when the key fields are missing.
std::optional<QString> recordKey(const QString &table, const QJsonObject &o) {
    // A key field must be a non-empty string of at most 512 characters; a number, null or longer
    // text gives no key, and push then refuses the record.
    auto part = [&](const char *name) -> std::optional<QString> {
        const QJsonValue v = o.value(QLatin1String(name));
        if (!v.isString() || v.toString().isEmpty() || v.toString().size() > 512) return std::nullopt;
        return v.toString();
    };
    if (table == QLatin1String("words")) return part("word");
    // Links are keyed by both ends: sentenceId "s1" and word "apple" give the key "s1_apple".
    if (table == QLatin1String("sentence_words")) {
        auto s = part("sentenceId"), w = part("word");
        if (!s || !w) return std::nullopt;
        return *s + QLatin1Char('_') + *w;
    }
    return part("id");
}

// Missing, non-string or unparsable times become LLONG_MIN, so they compare older than any real
// time and two missing times compare equal.
qint64 timeOf(const QJsonObject &o, const char *key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) return LLONG_MIN;
    return parseApiTime(v.toString()).value_or(LLONG_MIN);
}

// What the store keeps when `incoming` meets `held`; nothing when it keeps `held` unchanged.
// A deletion is final; links and histories are written once; otherwise the newer edit
// wins, and review progress only grows (larger interval and ease, earlier due date).
std::optional<QJsonObject> merge(const QString &table, const std::optional<QJsonObject> &held, bool heldDeleted, const QJsonObject &incoming) {
    // Nothing stored under this key: the incoming record is kept as it is, even when it is itself
    // a deletion.
    if (!held) return incoming;
    // A stored tombstone ignores every later push for the key, including another deletion.
    if (heldDeleted) return std::nullopt;
    // An incoming deletion replaces the held record wholesale; none of the held fields survive.
    if (incoming.value(QStringLiteral("isDeleted")).toBool()) return incoming;
    // Stored links and histories that are not deleted are never rewritten by a push.
    if (table == QLatin1String("sentence_words") || table == QLatin1String("review_histories")) return std::nullopt;
    // Ties go to the incoming record, so two records without "updatedAt" (both LLONG_MIN) also
    // take the incoming one.
    QJsonObject out = timeOf(incoming, "updatedAt") >= timeOf(*held, "updatedAt") ? incoming : *held;
    if (table == QLatin1String("sentences") || table == QLatin1String("words")) {
        // Progress is merged whichever side won the edit, so an older edit can still raise
        // interval or ease; a missing value reads as 0.
        out[QStringLiteral("interval")] = std::max(held->value(QStringLiteral("interval")).toInteger(), incoming.value(QStringLiteral("interval")).toInteger());
        out[QStringLiteral("easeFactor")] = std::max(held->value(QStringLiteral("easeFactor")).toDouble(), incoming.value(QStringLiteral("easeFactor")).toDouble());
        const qint64 a = timeOf(*held, "nextReview"), b = timeOf(incoming, "nextReview");
        // Only a side with a parsable time can win: held due at day 10 and incoming at day 8 keep
        // day 8, and when one side lacks a time the other side's value is kept.
        if (a != LLONG_MIN || b != LLONG_MIN) {
            const bool takeIncoming = a == LLONG_MIN || (b != LLONG_MIN && b < a);
            out[QStringLiteral("nextReview")] = takeIncoming ? incoming.value(QStringLiteral("nextReview")) : held->value(QStringLiteral("nextReview"));
        }
    }
    // Returning nothing for an unchanged result means a repeated push writes no row and uses no
    // stamp.
    if (out == *held) return std::nullopt;
    return out;
}

// Used both for the record size check and as the text stored in sync_records, so the two measure
// the same form.
QString compact(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// What both sync requests start with: the caller, the body and a known table; otherwise
// the refusal is answered and nothing is returned.
struct SyncRequest {
    Session session;
    QJsonObject body;
    QString table;
};

// Authentication is checked first, so an unauthenticated caller gets 401 before any complaint
// about the body; each failing step has already answered when nothing is returned.
std::optional<SyncRequest> syncRequest(Server::Impl &impl, const httplib::Request &req, httplib::Response &res) {
    auto s = impl.authenticate(req, res);
    if (!s) return std::nullopt;
    auto body = jsonBody(req, res);
    if (!body) return std::nullopt;
    const QString table = body->value(QStringLiteral("table")).toString();
    if (!kTables.contains(table)) {
        replyError(res, 400, "UNKNOWN_TABLE", QStringLiteral("未知的同步表"));
        return std::nullopt;
    }
    return SyncRequest{*s, *body, table};
}

} // namespace

void Server::Impl::installSyncRoutes() {
    http->Post("/api/sync/push", [this](const httplib::Request &req, httplib::Response &res) {
        auto r = syncRequest(*this, req, res);
        if (!r) return;
        // Named references, not a structured binding: clang before 16 cannot capture those.
        const Session &s = r->session;
        const QJsonObject &body = r->body;
        const QString &table = r->table;
        const QJsonValue recordsValue = body.value(QStringLiteral("records"));
        // A missing "records" or one that is not an array is refused with 400.
        if (!recordsValue.isArray()) return replyError(res, 400, "BAD_REQUEST", QStringLiteral("请求格式错误"));
        const QJsonArray records = recordsValue.toArray();
        if (records.size() > kMaxPushRecords) return replyError(res, 413, "TOO_MANY_RECORDS", QStringLiteral("单次同步的记录过多"));
        // Every record is checked before anything is written: a push is taken whole or not at all.
        std::vector<std::pair<QString, QJsonObject>> incoming;
        incoming.reserve(size_t(records.size()));
        for (const QJsonValue &v : records) {
            const QJsonObject o = v.toObject();
            // An array element that is not an object gets no key, so the whole push is refused
            // with BAD_RECORD.
            const std::optional<QString> key = v.isObject() ? recordKey(table, o) : std::nullopt;
            if (!key) return replyError(res, 400, "BAD_RECORD", QStringLiteral("同步记录缺少标识"));
            if (compact(o).size() > kMaxRecordBytes) return replyError(res, 413, "RECORD_TOO_LARGE", QStringLiteral("同步记录过大"));
            incoming.emplace_back(*key, o);
        }
        db.write([&](QSqlDatabase &c) {
            // The user's clock row is the lock that orders this user's pushes.
            Database::exec(c, QStringLiteral("INSERT INTO sync_clock (user_id, last_stamp) VALUES (?, 0) ON CONFLICT (user_id) DO NOTHING"), {s.userId});
            QSqlQuery clock = Database::exec(c, db.dialect() == Dialect::Postgres
                                                    ? QStringLiteral("SELECT last_stamp FROM sync_clock WHERE user_id = ? FOR UPDATE")
                                                    : QStringLiteral("SELECT last_stamp FROM sync_clock WHERE user_id = ?"),
                                             {s.userId});
            // A missing row would read as stamp 0.
            qint64 last = clock.next() ? clock.value(0).toLongLong() : 0;
            clock.finish();
            // Kept so the clock is written back only when at least one stamp was handed out.
            const qint64 startStamp = last;
            // What the store holds for these keys, read in one statement; a key that comes
            // twice in one push meets its own first copy.
            struct Held {
                QJsonObject record;
                bool deleted = false;
                bool changed = false;
                qint64 stamp = 0;
            };
            std::map<QString, Held> held;
            QStringList marks;
            QVariantList values{s.userId, table};
            // Each distinct key is placed once in the IN list: keys a, b, a give the marks "?,?"
            // and the values user, table, a, b; held[key] creates an empty, unchanged entry.
            for (const auto &[key, record] : incoming) {
                if (held.count(key)) continue;
                held[key];
                marks << QStringLiteral("?");
                values << key;
            }
            std::map<QString, bool> exists;
            QSqlQuery q = Database::exec(c, QStringLiteral("SELECT rkey, data, deleted FROM sync_records WHERE user_id = ? AND tbl = ? AND rkey IN (") +
                                                marks.join(QLatin1Char(',')) + QLatin1Char(')'), values);
            // Rows found fill their held entries, and exists marks which keys the store already
            // had, even when the stored data is empty.
            while (q.next()) {
                Held &h = held[q.value(0).toString()];
                h.record = QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object();
                h.deleted = q.value(2).toInt() != 0;
                exists[q.value(0).toString()] = true;
            }
            q.finish();
            for (const auto &[key, record] : incoming) {
                Held &h = held[key];
                // A key counts as present if the store had it or an earlier copy in this push
                // changed it: key a pushed twice and not stored is taken whole the first time, and
                // the second copy merges against the first.
                const bool present = exists.count(key) || h.changed;
                const std::optional<QJsonObject> kept = merge(table, present ? std::optional(h.record) : std::nullopt, h.deleted, record);
                if (!kept) continue;
                // Stamps rise by at least one even if the wall clock goes back: with last 1000,
                // now 900 gives 1001 and now 5000 gives 5000; a key changed twice in one push
                // keeps only its later stamp.
                last = std::max(last + 1, nowMs());
                h.record = *kept;
                h.deleted = kept->value(QStringLiteral("isDeleted")).toBool();
                h.changed = true;
                h.stamp = last;
            }
            // The changes in one statement per 100 records.
            std::vector<const std::pair<const QString, Held> *> changed;
            for (const auto &entry : held)
                if (entry.second.changed) changed.push_back(&entry);
            // The map is ordered by key, so rows are sorted by stamp to be written in stamp order.
            std::sort(changed.begin(), changed.end(), [](auto *a, auto *b) { return a->second.stamp < b->second.stamp; });
            // Six parameters per row in batches of 100 rows: 250 changes give three statements of
            // 100, 100 and 50 rows.
            for (size_t from = 0; from < changed.size(); from += 100) {
                QStringList rows;
                QVariantList v;
                for (size_t i = from; i < std::min(changed.size(), from + 100); ++i) {
                    rows << QStringLiteral("(?, ?, ?, ?, ?, ?)");
                    v << s.userId << table << changed[i]->first << compact(changed[i]->second.record) << changed[i]->second.stamp
                      << (changed[i]->second.deleted ? 1 : 0);
                }
                // On conflict data, stamp and deleted are all replaced, so a changed record moves
                // to its new stamp and is handed out again by later pulls.
                Database::exec(c, QStringLiteral("INSERT INTO sync_records (user_id, tbl, rkey, data, stamp, deleted) VALUES ") + rows.join(QLatin1Char(',')) +
                                      QStringLiteral(" ON CONFLICT (user_id, tbl, rkey) DO UPDATE SET data = excluded.data, "
                                                     "stamp = excluded.stamp, deleted = excluded.deleted"), v);
            }
            if (last != startStamp)
                Database::exec(c, QStringLiteral("UPDATE sync_clock SET last_stamp = ? WHERE user_id = ?"), {last, s.userId});
        });
        // Success is answered even when the merge left every record as it was.
        replyJson(res, 200, QJsonObject{{QStringLiteral("success"), true}});
    });

    http->Post("/api/sync/pull", [this](const httplib::Request &req, httplib::Response &res) {
        auto r = syncRequest(*this, req, res);
        if (!r) return;
        // Named references, not a structured binding: clang before 16 cannot capture those.
        const Session &s = r->session;
        const QJsonObject &body = r->body;
        const QString &table = r->table;
        // A string is a bookmark from an earlier pull; null or a missing field means pull from the
        // start, and any other type is refused.
        const QJsonValue sinceValue = body.value(QStringLiteral("lastSyncAt"));
        // -1 lets "stamp > since" match every stored stamp, because stamps are at least the
        // current time in milliseconds or one more than the last stamp.
        qint64 since = -1;
        QString sinceText;
        if (sinceValue.isString()) {
            const std::optional<qint64> parsed = parseApiTime(sinceValue.toString());
            if (!parsed) return replyError(res, 400, "BAD_REQUEST", QStringLiteral("同步时间格式错误"));
            since = *parsed;
            sinceText = sinceValue.toString();
        } else if (!sinceValue.isNull() && !sinceValue.isUndefined()) {
            return replyError(res, 400, "BAD_REQUEST", QStringLiteral("同步时间格式错误"));
        }
        // Missing or non-integer values fall back to offset 0 and limit 50.
        const int offset = body.value(QStringLiteral("offset")).toInt(0);
        const int limit = body.value(QStringLiteral("limit")).toInt(50);
        if (offset < 0 || limit < 1 || limit > kMaxPageSize) return replyError(res, 400, "BAD_REQUEST", QStringLiteral("分页参数错误"));

        std::string out;
        db.write([&](QSqlDatabase &c) {
            // Pages continue after the last stamp handed out, not at a row offset: a record
            // changed between two pages moves to the end instead of shifting an unseen one
            // past the page boundary.
            QSqlQuery state = Database::exec(c, QStringLiteral("SELECT since, next_offset, last_stamp FROM pull_state WHERE device_id = ? AND tbl = ?"),
                                             {s.deviceId, table});
            std::optional<qint64> after;
            // The stamp cursor is used only for the direct continuation of this device's last pull
            // of the table: the same lastSyncAt text and the offset it expected next. Page one at
            // offset 0 with limit 50 saves next_offset 50 and its last stamp L, so a request for
            // offset 50 reads stamps after L; any other request falls back to a row offset.
            if (offset > 0 && state.next() && state.value(0).toString() == sinceText && state.value(1).toInt() == offset)
                after = state.value(2).toLongLong();
            state.finish();
            // One row more than the limit is fetched only to learn whether another page exists.
            QSqlQuery rows = after ? Database::exec(c, QStringLiteral("SELECT data, stamp FROM sync_records WHERE user_id = ? AND tbl = ? AND stamp > ? "
                                                                      "ORDER BY stamp LIMIT ?"), {s.userId, table, *after, limit + 1})
                                   : Database::exec(c, QStringLiteral("SELECT data, stamp FROM sync_records WHERE user_id = ? AND tbl = ? AND stamp > ? "
                                                                      "ORDER BY stamp LIMIT ? OFFSET ?"), {s.userId, table, since, limit + 1, offset});
            out = "{\"records\":[";
            int count = 0;
            // An empty page keeps the cursor or bookmark it started from as its last stamp.
            qint64 lastStamp = after.value_or(since);
            bool more = false;
            while (rows.next()) {
                // With limit 50 the 51st row sets hasMore and is not sent.
                if (count == limit) {
                    more = true;
                    break;
                }
                if (count++) out += ',';
                // Stored record text is copied into the reply without parsing it again.
                out += rows.value(0).toString().toStdString();
                lastStamp = rows.value(1).toLongLong();
            }
            rows.finish();
            out += "],\"hasMore\":";
            out += more ? "true" : "false";
            out += ",\"maxUpdatedAt\":";
            // maxUpdatedAt is the store stamp of the last record sent, formatted as an API time,
            // not the record's own updatedAt; it is null when the page is empty.
            out += count ? "\"" + apiTime(lastStamp).toStdString() + "\"" : std::string("null");
            out += '}';
            // Every pull saves the bookmark text, the next expected offset, the last stamp sent,
            // and pulled_upto = since (-1 for a pull from the start).
            Database::exec(c, QStringLiteral("INSERT INTO pull_state (device_id, tbl, since, next_offset, last_stamp, pulled_upto) VALUES (?, ?, ?, ?, ?, ?) "
                                             "ON CONFLICT (device_id, tbl) DO UPDATE SET since = excluded.since, next_offset = excluded.next_offset, "
                                             "last_stamp = excluded.last_stamp, pulled_upto = excluded.pulled_upto"),
                           {s.deviceId, table, sinceText, offset + limit, lastStamp, since});
            // Tombstones are pruned only on a pull's first page.
            if (offset != 0) return;
            // A device pulling from bookmark S holds everything up to S. Tombstones that
            // every device of the user holds are no longer needed.
            QSqlQuery held = Database::exec(c, QStringLiteral("SELECT COUNT(*), COUNT(p.device_id), MIN(p.pulled_upto) FROM devices d "
                                                              "LEFT JOIN pull_state p ON p.device_id = d.id AND p.tbl = ? WHERE d.user_id = ?"),
                                            {table, s.userId});
            // COUNT(*) counts the user's devices and COUNT(p.device_id) those with a pull state
            // for this table, so equal counts mean every device has pulled it. A device whose
            // pulled_upto is -1 keeps every tombstone; with 5000 and 7000, tombstones stamped up
            // to 5000 are deleted.
            if (held.next() && held.value(0).toInt() == held.value(1).toInt() && !held.value(2).isNull() && held.value(2).toLongLong() >= 0) {
                const qint64 upto = held.value(2).toLongLong();
                held.finish();
                Database::exec(c, QStringLiteral("DELETE FROM sync_records WHERE user_id = ? AND tbl = ? AND deleted = 1 AND stamp <= ?"),
                               {s.userId, table, upto});
            }
        });
        // The body was built inside the write call and is sent only after it returns.
        replyRaw(res, 200, out);
    });
}

} // namespace qserver
