#include "services/sync/sync_service.h"

#include "services/cloud/api_client.h"
#include "services/storage/storage_service.h"
#include "store/box.h"
#include "utils/app_date_utils.h"
#include "utils/user_error.h"
#include "utils/log.h"
#include "store/record_edit.h"

#include <QDebug>
#include <QFile>
#include <QJsonObject>

#include "utils/ordered_json.h"
#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>

namespace quorvel {

namespace {

const QString kPushPath = QStringLiteral("/api/sync/push");
const QString kPullPath = QStringLiteral("/api/sync/pull");

[[noreturn]] void invalidTime() {
    // Worded like the other format failures, and without the text itself: its digits
    // must not be taken for a status code by the error texts.
    throw std::runtime_error("FormatException: Invalid date format");
}

QDateTime parseBookmark(const QString &text) {
    const QDateTime t = syncwire::parseTime(text);
    if (!t.isValid()) invalidTime();
    return t;
}

// The records of one pulled page that change the box. Merges work on copies, so a page
// that fails half-way leaves the records in memory as they were; the batch write then
// carries the merged values into the objects the box holds (others may hold them too).
template <class T> class PageWrite {
public:
    explicit PageWrite(store::Box<T> &box) : m_box(box) {}

    bool holds(const QString &key) const { return lookUp(key) != nullptr; }
    // The record as merged so far in this page (only for keys the box holds).
    const T &current(const QString &key) const {
        auto it = m_pending.find(key);
        return it != m_pending.end() ? *it->second : *typed(*lookUp(key));
    }
    T &edit(const QString &key) {
        auto &slot = m_pending[key];
        if (!slot) slot = std::make_shared<T>(*m_box.get(key));
        return *slot;
    }
    void create(const QString &key, std::shared_ptr<T> record) { m_pending[key] = std::move(record); }

    void commit() {
        if (m_pending.empty()) return;
        store::BoxBatch<T> batch(m_box);
        for (auto &[key, record] : m_pending) {
            // The box's own object takes the merge, so its holders see it; a failed
            // write gives it its earlier values back.
            // (The binding is captured by name: clang 14, which builds the fuzz targets,
            // cannot capture structured bindings implicitly.)
            if (auto held = m_box.get(key)) batch.edit(held, [&record = record](T &r) { r = *record; });
            else batch.add(key, record);
        }
        batch.commit();
        m_lastKey = QString();
        m_last = nullptr;
    }

private:
    // The box's entry for the key. A merge asks whether a key is held, then for its
    // record: the second question reuses the first's answer (the box does not change
    // before commit()), so a held record costs one search of the box, not two.
    const store::Value *lookUp(const QString &key) const {
        if (m_lastKey.isNull() || m_lastKey.constData() != key.constData() || m_lastKey.size() != key.size()) {
            m_lastKey = key;   // shares the text: one that changes afterwards is a new one
            m_last = m_box.base()->find(key);
        }
        return m_last;
    }
    static const T *typed(const store::Value &v) {
        return v.is<std::shared_ptr<store::StoredObject>>() ? dynamic_cast<const T *>(v.record().get()) : nullptr;
    }

    store::Box<T> &m_box;
    std::map<QString, std::shared_ptr<T>> m_pending;
    mutable QString m_lastKey;
    mutable const store::Value *m_last = nullptr;
};

double largerEase(double local, double pulled) {
    if (std::isnan(local) || std::isnan(pulled)) return local;
    return std::max(local, pulled);
}

bool sameEase(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

QDateTime earlierOf(const QDateTime &a, const QDateTime &b) {
    if (!a.isValid()) return b;
    if (!b.isValid()) return a;
    return b < a ? b : a;
}

// The records a push sends. They are turned into JSON a slice at a time as the slices go
// out: a large table converted at once would be held twice in memory.
struct Selection {
    std::vector<std::shared_ptr<const store::StoredObject>> records;
    void (*wire)(const store::StoredObject &, QByteArray &) = nullptr;   // appends the record's wire JSON
    QJsonObject (*object)(const store::StoredObject &) = nullptr;   // the same, order-free
};

template <class T> QJsonObject objectOf(const store::StoredObject &r) { return syncwire::toWire(static_cast<const T &>(r)); }
template <class T> void wireOf(const store::StoredObject &r, QByteArray &out) {
    syncwire::appendWireJson(static_cast<const T &>(r), out);
}

template <class T, class Keep>
void selectInto(const store::Box<T> &box, Keep keep, Selection *out, int *count) {
    if (out) {
        out->wire = &wireOf<T>;
        out->object = &objectOf<T>;
    }
    box.forEach([&](const T &r) {
        if (!keep(r)) return;
        ++*count;
        if (out) out->records.push_back(r.shared_from_this());
    });
}

// In key order, consecutive lookups in the box share most of their path: a large
// removal then costs a fraction of the cache misses of the same keys in hash order.
template <class T> void removeKeys(store::Box<T> &box, std::vector<store::Key> keys) {
    if (keys.empty()) return;
    if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
    box.deleteAll(keys);
}

template <class T> void removeKeys(store::Box<T> &box, const QSet<QString> &keys) {
    removeKeys(box, std::vector<store::Key>(keys.cbegin(), keys.cend()));
}

// Deletes, in one pass over the box, the records `doomed` takes. The records are told by
// their exact type rather than by a dynamic_cast per record, which showed in the
// profile of a large pulled deletion; a box of T holds nothing else (anything else,
// only possible through an outside edit, is left alone, as the typed view does).
template <class T, class F> void removeWhere(store::Box<T> &box, const F &doomed) {
    box.base()->deleteWhere([&doomed](const store::Value &v) {
        const auto *held = v.tryAs<std::shared_ptr<store::StoredObject>>();
        if (!held || !*held) return false;
        const store::StoredObject &o = **held;
        return typeid(o) == typeid(T) && doomed(static_cast<const T &>(o));
    });
}

// Removes the records under the given keys. A few are looked up one by one (in key
// order); from about one key in 32 records, a lookup's cache misses cost more than
// asking the set with every key in one pass over the box.
template <class T> void removeKeys(store::Box<T> &box, const KeySet &keys) {
    if (keys.isEmpty()) return;
    if (keys.size() * 32 < box.length()) {
        std::vector<store::Key> list;
        list.reserve(size_t(keys.size()));
        keys.forEach([&list](const QString &k) { list.emplace_back(k); });
        removeKeys(box, std::move(list));
        return;
    }
    removeWhere(box, [&keys](const T &r) {
        const store::Key &key = r.key();
        return key.isString() && keys.contains(key.toString());
    });
}

} // namespace

SyncService &SyncService::instance() {
    static SyncService service(ApiClient::instance(), StorageService::instance());
    return service;
}

SyncService::SyncService(ApiClient &api, StorageService &storage) : m_api(api), m_storage(storage) {}

// ---------------------------------------------------------------------------------------
// Run

QCoro::Task<SyncResult> SyncService::sync(ProgressCallback onProgress) {
    const auto report = [&onProgress](const QString &phase, const QString &table, int current, int total) {
        if (onProgress) onProgress(SyncProgress{phase, table, current, total});
    };
    _checkAndResetForFullSync();
    _cascadeDeleteBeforePush();
    m_removedThisRun = Doomed();

    SyncResult result;
    QList<QPair<QString, int>> counts;
    QString step;
    try {
        for (const QString &table : synctable::all) {
            step = QStringLiteral("push ") + table;
            report(QStringLiteral("push"), table, 0, 1);
            const int sent = co_await _pushTable(table);
            counts.append({QStringLiteral("push_") + table, sent});
        }
        for (const QString &table : synctable::all) {
            step = QStringLiteral("pull ") + table;
            report(QStringLiteral("pull"), table, 0, 1);
            const int received = co_await _pullTable(table, onProgress);
            counts.append({QStringLiteral("pull_") + table, received});
        }
        step = QStringLiteral("clean-up");
        _deleteLogicallyDeletedAfterPush();
    } catch (const std::exception &e) {
        const QString description = QString::fromUtf8(e.what());
        qCWarning(lcSync).noquote() << QStringLiteral("[SyncService] 同步失败: ") + description;
        qCWarning(lcSync).noquote() << QStringLiteral("[SyncService] 堆栈: ") + step;
        result.errorMessage = _formatErrorMessage(description);
        co_return result;
    } catch (...) {
        qCWarning(lcSync).noquote() << QStringLiteral("[SyncService] 同步失败: unknown failure");
        qCWarning(lcSync).noquote() << QStringLiteral("[SyncService] 堆栈: ") + step;
        result.errorMessage = _formatErrorMessage(QString());
        co_return result;
    }
    qCDebug(lcSync).noquote() << QStringLiteral("[SyncService] 同步成功");
    result.success = true;
    result.counts = counts;
    co_return result;
}

QString SyncService::_formatErrorMessage(const QString &description) {
    struct Rule {
        QStringList fragments;
        const char *message;
    };
    static const std::vector<Rule> rules = {
        {{QStringLiteral("is not a subtype"), QStringLiteral("type cast"), QStringLiteral("NoSuchMethod")},
         "数据解析失败，请检查数据完整性或联系客服"},
        {{QStringLiteral("Connection refused")}, "无法连接到服务器，请检查网络连接或稍后重试"},
        {{QStringLiteral("SocketException"), QStringLiteral("connection error")}, "网络连接失败，请检查网络设置"},
        {{QStringLiteral("receive timeout"), QStringLiteral("TimeoutException")}, "服务器响应超时，请稍后重试"},
        {{QStringLiteral("500"), QStringLiteral("Server error")}, "服务器内部错误，请联系管理员"},
        {{QStringLiteral("400"), QStringLiteral("Client error")}, "请求参数错误，请稍后重试"},
        {{QStringLiteral("401"), QStringLiteral("Unauthorized")}, "登录已过期，请重新登录"},
    };
    for (const Rule &rule : rules)
        for (const QString &fragment : rule.fragments)
            if (description.contains(fragment)) return QString::fromUtf8(rule.message);
    return QStringLiteral("同步失败，请稍后重试");
}

// ---------------------------------------------------------------------------------------
// Bookmarks

void SyncService::_checkAndResetForFullSync() {
    if (m_storage.getSettings()->syncVersion >= kCurrentSyncVersion) return;
    m_storage.editSettings([](AppSettings &s) {
        s.lastSyncAt.reset();
        s.syncVersion = kCurrentSyncVersion;
    });
}

std::optional<QString> SyncService::_getLastSyncAt(const QString &table) {
    const auto settings = m_storage.getSettings();
    if (!settings->lastSyncAt) return std::nullopt;
    auto it = settings->lastSyncAt->constFind(table);
    if (it == settings->lastSyncAt->constEnd()) return std::nullopt;
    return *it;
}

void SyncService::_saveLastSyncAt(const QString &table, const QString &time) {
    const QString text = AppDateUtils::toApiString(parseBookmark(time));
    m_storage.editSettings([&](AppSettings &s) {
        QMap<QString, QString> map = s.lastSyncAt.value_or(QMap<QString, QString>());
        map.insert(table, text);
        s.lastSyncAt = map;
    });
}

void SyncService::resetForFullSync() {
    m_storage.editSettings([](AppSettings &s) { s.lastSyncAt.reset(); });
}

// ---------------------------------------------------------------------------------------
// Push

namespace {

// Selection of one table. With a bookmark: everything changed after it, deletions
// included. Without one, deleted records go out as well: a deletion made before the
// first run (or after a full reset) must reach the service, or the service would hand
// the record back after it has been removed here.
int selectLocal(StorageService &storage, const QString &table, const std::optional<QString> &bookmark,
                Selection *out) {
    const std::optional<QDateTime> since = bookmark ? std::optional<QDateTime>(parseBookmark(*bookmark)) : std::nullopt;
    const auto changed = [&since](const QDateTime &t) { return !since || t > *since; };
    int count = 0;
    if (table == synctable::folders)
        selectInto(storage.folders(), [&](const Folder &r) { return changed(r.updatedAt); }, out, &count);
    else if (table == synctable::audioFiles)
        selectInto(storage.audioFiles(), [&](const AudioFile &r) { return !r.folderId.isEmpty() && changed(r.updatedAt); },
                   out, &count);
    else if (table == synctable::groups)
        selectInto(storage.groups(), [&](const Group &r) { return changed(r.updatedAt); }, out, &count);
    else if (table == synctable::sentences)
        selectInto(storage.sentences(), [&](const Sentence &r) { return changed(r.updatedAt); }, out, &count);
    else if (table == synctable::words)
        selectInto(storage.words(), [&](const Word &r) { return changed(r.updatedAt); }, out, &count);
    else if (table == synctable::sentenceWords)
        selectInto(storage.sentenceWords(), [&](const SentenceWord &r) { return changed(r.addedAt); }, out, &count);
    else if (table == synctable::reviewHistories)
        selectInto(storage.reviewHistory(), [&](const ReviewHistory &r) { return changed(r.reviewedAt); }, out, &count);
    else
        throw std::invalid_argument("unknown sync table");
    return count;
}

} // namespace

QJsonArray SyncService::_getLocalData(const QString &table, const std::optional<QString> &bookmark) {
    Selection selection;
    selectLocal(m_storage, table, bookmark, &selection);
    QJsonArray out;
    for (const auto &record : selection.records) out.append(selection.object(*record));
    return out;
}

QList<QPair<QString, int>> SyncService::getPendingSyncCounts() {
    QList<QPair<QString, int>> counts;
    for (const QString &table : synctable::all) counts.append({table, selectLocal(m_storage, table, _getLastSyncAt(table), nullptr)});
    return counts;
}

QCoro::Task<int> SyncService::_pushTable(QString table) {
    Selection selection;
    selectLocal(m_storage, table, _getLastSyncAt(table), &selection);
    const auto &records = selection.records;
    if (records.empty()) co_return 0;
    // The body as OrderedJson writes it ({"table":...,"records":[...]}, keys in the
    // protocol's order, which QJsonObject would sort), each record written straight
    // into it.
    QByteArray head;
    OrderedJson::writeString(QStringLiteral("table"), head);
    head.append(':');
    OrderedJson::writeString(table, head);
    head.append(',');
    OrderedJson::writeString(QStringLiteral("records"), head);
    head.append(":[");
    qsizetype lastSize = 0;
    for (size_t start = 0; start < records.size(); start += kBatchSize) {
        const size_t end = std::min<size_t>(start + kBatchSize, records.size());
        QByteArray body;
        body.reserve(std::max<qsizetype>(lastSize, 4096) + 64);
        body.append('{').append(head);
        for (size_t i = start; i < end; ++i) {
            if (i > start) body.append(',');
            selection.wire(*records[i], body);
        }
        body.append("]}");
        lastSize = body.size();
        const QString path = kPushPath;
        co_await m_api.postJson(path, std::move(body));
    }
    co_return int(records.size());
}

// ---------------------------------------------------------------------------------------
// Pull

QCoro::Task<int> SyncService::_pullTable(QString table, ProgressCallback onProgress) {
    // The deletions of all pages are removed together at the end (or when a page fails):
    // each removal scans the link and history boxes, and once per page of fifty that
    // dwarfs the pull. A page that names a key still waiting for removal first gets the
    // removals done, so it meets the store as it would have after its previous page.
    KeySet doomed;
    const auto removeDoomed = [this, &table, &doomed] {
        if (doomed.isEmpty()) return;
        processDeletions(table, std::exchange(doomed, KeySet()));
    };
    const QString keyField = table == synctable::words ? QStringLiteral("word") : QStringLiteral("id");

    const std::optional<QString> bookmark = _getLastSyncAt(table);
    int offset = 0;
    int received = 0;
    std::optional<QString> newest;
    bool hasMore = false;
    try {
        do {
            QJsonObject request;
            request.insert(QStringLiteral("table"), table);
            request.insert(QStringLiteral("lastSyncAt"), bookmark ? QJsonValue(*bookmark) : QJsonValue(QJsonValue::Null));
            request.insert(QStringLiteral("offset"), offset);
            request.insert(QStringLiteral("limit"), kBatchSize);
            const QString path = kPullPath;
            const ApiResponse response = co_await m_api.post(path, request);

            if (!response.body.isObject()) throw ResponseFormatError(QStringLiteral("the pull answer is not an object"));
            const QJsonObject answer = response.body.toObject();
            const QJsonValue recordsValue = answer.value(QStringLiteral("records"));
            const QJsonValue hasMoreValue = answer.value(QStringLiteral("hasMore"));
            const QJsonValue maxValue = answer.value(QStringLiteral("maxUpdatedAt"));
            QJsonArray records;
            if (recordsValue.isArray()) records = recordsValue.toArray();
            else if (!recordsValue.isNull() && !recordsValue.isUndefined())
                throw ResponseFormatError(QStringLiteral("\"records\" of the pull answer is not a list"));
            if (hasMoreValue.isBool()) hasMore = hasMoreValue.toBool();
            else if (hasMoreValue.isNull() || hasMoreValue.isUndefined()) hasMore = false;
            else throw ResponseFormatError(QStringLiteral("\"hasMore\" of the pull answer is not a boolean"));
            if (!maxValue.isString() && !maxValue.isNull() && !maxValue.isUndefined())
                throw ResponseFormatError(QStringLiteral("\"maxUpdatedAt\" of the pull answer is not a string"));

            if (!records.isEmpty()) {
                if (!doomed.isEmpty())
                    for (const QJsonValue &value : std::as_const(records))
                        if (doomed.contains(value.toObject().value(keyField).toString())) {
                            removeDoomed();
                            break;
                        }
                for (const QString &key : mergePage(table, records)) doomed.insert(key);
                received += int(records.size());
            }
            if (onProgress) onProgress(SyncProgress{QStringLiteral("pull"), table, received, hasMore ? received + kBatchSize : received});
            if (maxValue.isString()) newest = maxValue.toString();
            offset += kBatchSize;
        } while (hasMore);
    } catch (...) {
        // What the earlier pages merged stays, their deletions included.
        removeDoomed();
        throw;
    }
    removeDoomed();

    if (received > 0 && newest) _saveLastSyncAt(table, *newest);
    co_return received;
}

// ---------------------------------------------------------------------------------------
// Merge

void SyncService::_mergeRecords(const QString &table, const QJsonArray &records) {
    const QStringList deletions = mergePage(table, records);
    if (!deletions.isEmpty()) _processDeletions(table, deletions);
}

QStringList SyncService::mergePage(const QString &table, const QJsonArray &records) {
    if (records.isEmpty()) return {};
    if (table == synctable::folders) return mergeFolders(records);
    if (table == synctable::audioFiles) return mergeAudioFiles(records);
    if (table == synctable::groups) return mergeGroups(records);
    if (table == synctable::sentences) return mergeSentences(records);
    if (table == synctable::words) return mergeWords(records);
    if (table == synctable::reviewHistories) return mergeReviewHistories(records);
    if (table == synctable::sentenceWords) {
        mergeSentenceWords(records);
        return {};
    }
    throw std::invalid_argument("unknown sync table");
}

QStringList SyncService::mergeFolders(const QJsonArray &records) {
    PageWrite<Folder> page(m_storage.folders());
    QStringList deletions;
    for (const QJsonValue &value : records) {
        const syncwire::Reader r(value, synctable::folders);
        const QString id = r.text(QStringLiteral("id"));
        if (r.boolean(QStringLiteral("isDeleted"))) {
            if (page.holds(id)) deletions << id;
            else m_removedThisRun.folders.insert(id);   // its files may still come
            continue;
        }
        const QDateTime updatedAt = r.time(QStringLiteral("updatedAt"));
        if (!page.holds(id)) {
            auto f = std::make_shared<Folder>();
            f->id = id;
            f->name = r.text(QStringLiteral("name"));
            f->createdAt = r.time(QStringLiteral("createdAt"));
            f->sortOrder = r.integer(QStringLiteral("sortOrder"));
            f->updatedAt = updatedAt;
            f->isDeleted = false;
            page.create(id, f);
            m_removedThisRun.folders.remove(id);   // sent again after its deletion
        } else if (updatedAt > page.current(id).updatedAt) {
            const QString name = r.text(QStringLiteral("name"));
            const qint64 sortOrder = r.integer(QStringLiteral("sortOrder"));
            Folder &f = page.edit(id);
            f.name = name;
            f.sortOrder = sortOrder;
            f.updatedAt = updatedAt;
            f.isDeleted = false;
        }
    }
    page.commit();
    return deletions;
}

QStringList SyncService::mergeAudioFiles(const QJsonArray &records) {
    PageWrite<AudioFile> page(m_storage.audioFiles());
    QStringList deletions;
    for (const QJsonValue &value : records) {
        const syncwire::Reader r(value, synctable::audioFiles);
        const QString id = r.text(QStringLiteral("id"));
        if (r.boolean(QStringLiteral("isDeleted"))) {
            if (page.holds(id)) deletions << id;
            else m_removedThisRun.audioFiles.insert(id);   // its sentences may still come
            continue;
        }
        const QDateTime updatedAt = r.time(QStringLiteral("updatedAt"));
        const bool isNew = !page.holds(id);
        if (!isNew && !(updatedAt > page.current(id).updatedAt)) continue;
        const QString folderId = r.text(QStringLiteral("folderId"));
        const QString fileName = r.text(QStringLiteral("fileName"));
        const qint64 duration = r.integer(QStringLiteral("duration"));
        const bool isProcessed = r.boolean(QStringLiteral("isProcessed"));
        const std::optional<QString> objectKey = r.optionalText(QStringLiteral("objectKey"));
        const qint64 sortOrder = r.integerOr(QStringLiteral("sortOrder"), 0);
        if (isNew && m_removedThisRun.folders.contains(folderId)) {
            m_removedThisRun.audioFiles.insert(id);   // its folder is gone: so are the file and its sentences
            continue;
        }
        if (isNew) {
            auto a = std::make_shared<AudioFile>();
            a->id = id;
            a->createdAt = r.time(QStringLiteral("createdAt"));
            // Known here only as a cloud copy until it is downloaded.
            a->filePath = QString();
            a->storageType = StorageType::pending;
            a->folderId = folderId;
            a->fileName = fileName;
            a->duration = duration;
            a->isProcessed = isProcessed;
            a->objectKey = objectKey;
            a->sortOrder = sortOrder;
            a->updatedAt = updatedAt;
            a->isDeleted = false;
            page.create(id, a);
            m_removedThisRun.audioFiles.remove(id);
        } else {
            AudioFile &a = page.edit(id);   // path and storage type describe this machine: kept
            a.folderId = folderId;
            a.fileName = fileName;
            a.duration = duration;
            a.isProcessed = isProcessed;
            a.objectKey = objectKey;
            a.sortOrder = sortOrder;
            a.updatedAt = updatedAt;
            a.isDeleted = false;
        }
    }
    page.commit();
    return deletions;
}

QStringList SyncService::mergeGroups(const QJsonArray &records) {
    PageWrite<Group> page(m_storage.groups());
    QStringList deletions;
    for (const QJsonValue &value : records) {
        const syncwire::Reader r(value, synctable::groups);
        const QString id = r.text(QStringLiteral("id"));
        if (r.boolean(QStringLiteral("isDeleted"))) {
            if (page.holds(id)) deletions << id;
            else if (id != Group::kDefaultId) m_removedThisRun.groups.insert(id);   // its histories may still come
            continue;
        }
        const QDateTime updatedAt = r.time(QStringLiteral("updatedAt"));
        if (!page.holds(id)) {
            auto g = std::make_shared<Group>();
            g->id = id;
            g->name = r.text(QStringLiteral("name"));
            g->isDefault = r.booleanOr(QStringLiteral("isDefault"), false);
            g->createdAt = r.time(QStringLiteral("createdAt"));
            g->updatedAt = updatedAt;
            g->isDeleted = false;
            page.create(id, g);
            m_removedThisRun.groups.remove(id);   // sent again after its deletion
        } else if (updatedAt > page.current(id).updatedAt) {
            const QString name = r.text(QStringLiteral("name"));
            const bool isDefault = r.booleanOr(QStringLiteral("isDefault"), false);
            Group &g = page.edit(id);
            g.name = name;
            g.isDefault = isDefault;
            g.updatedAt = updatedAt;
            g.isDeleted = false;
        }
    }
    page.commit();
    return deletions;
}

QStringList SyncService::mergeSentences(const QJsonArray &records) {
    PageWrite<Sentence> page(m_storage.sentences());
    QStringList deletions;
    for (const QJsonValue &value : records) {
        const syncwire::Reader r(value, synctable::sentences);
        const QString id = r.text(QStringLiteral("id"));
        if (r.boolean(QStringLiteral("isDeleted"))) {
            if (page.holds(id)) deletions << id;
            else m_removedThisRun.sentences.insert(id);   // its links and histories may still come
            continue;
        }
        const QDateTime updatedAt = r.time(QStringLiteral("updatedAt"));
        const bool isNew = !page.holds(id);
        const qint64 interval = r.integer(QStringLiteral("interval"));
        const double easeFactor = r.number(QStringLiteral("easeFactor"));
        const QDateTime nextReview = r.optionalTime(QStringLiteral("nextReview"));
        const bool newer = isNew || updatedAt > page.current(id).updatedAt;

        Sentence content;
        if (newer) {
            content.audioFileId = r.text(QStringLiteral("audioFileId"));
            content.startTime = r.number(QStringLiteral("startTime"));
            content.endTime = r.number(QStringLiteral("endTime"));
            content.englishText = r.text(QStringLiteral("englishText"));
            content.chineseText = r.optionalText(QStringLiteral("chineseText")).value_or(QString());
            content.inReviewPool = r.boolean(QStringLiteral("inReviewPool"));
            content.groupId = r.optionalText(QStringLiteral("groupId")).value_or(Group::kDefaultId);
        }
        if (isNew && (m_removedThisRun.audioFiles.contains(content.audioFileId) || m_removedThisRun.groups.contains(content.groupId))) {
            m_removedThisRun.sentences.insert(id);   // its audio file or group is gone, and its links and histories with it
            continue;
        }
        if (isNew) {
            auto s = std::make_shared<Sentence>(content);
            s->id = id;
            s->interval = interval;
            s->easeFactor = easeFactor;
            s->nextReview = nextReview;
            s->updatedAt = updatedAt;
            s->isDeleted = false;
            page.create(id, s);
            m_removedThisRun.sentences.remove(id);
            continue;
        }
        // A record that comes back as it is held (the usual answer after a push) is not
        // written again.
        if (!newer) {
            const Sentence &held = page.current(id);
            if (interval <= held.interval && sameEase(largerEase(held.easeFactor, easeFactor), held.easeFactor) &&
                earlierOf(held.nextReview, nextReview) == held.nextReview && updatedAt == held.updatedAt && !held.isDeleted)
                continue;
        }
        // Review progress never goes backwards, whichever copy is newer.
        Sentence &s = page.edit(id);
        s.interval = std::max(s.interval, interval);
        s.easeFactor = largerEase(s.easeFactor, easeFactor);
        s.nextReview = earlierOf(s.nextReview, nextReview);
        if (newer) {
            s.audioFileId = content.audioFileId;
            s.startTime = content.startTime;
            s.endTime = content.endTime;
            s.englishText = content.englishText;
            s.chineseText = content.chineseText;
            s.inReviewPool = content.inReviewPool;
            s.groupId = content.groupId;
        }
        s.updatedAt = updatedAt;
        s.isDeleted = false;
    }
    page.commit();
    return deletions;
}

QStringList SyncService::mergeWords(const QJsonArray &records) {
    PageWrite<Word> page(m_storage.words());
    QStringList deletions;
    for (const QJsonValue &value : records) {
        const syncwire::Reader r(value, synctable::words);
        const QString key = r.text(QStringLiteral("word"));
        if (r.boolean(QStringLiteral("isDeleted"))) {
            if (page.holds(key)) deletions << key;
            else m_removedThisRun.words.insert(key);   // its links and histories may still come
            continue;
        }
        const QDateTime updatedAt = r.time(QStringLiteral("updatedAt"));
        const bool isNew = !page.holds(key);
        const qint64 interval = r.integer(QStringLiteral("interval"));
        const double easeFactor = r.number(QStringLiteral("easeFactor"));
        const QDateTime nextReview = r.time(QStringLiteral("nextReview"));
        const bool newer = isNew || updatedAt > page.current(key).updatedAt;
        std::optional<QString> meaning;
        QString groupId;
        if (newer) {
            meaning = r.optionalText(QStringLiteral("meaning"));
            groupId = r.optionalText(QStringLiteral("groupId")).value_or(Group::kDefaultId);
        }
        if (isNew && m_removedThisRun.groups.contains(groupId)) {
            m_removedThisRun.words.insert(key);   // its group is gone
            continue;
        }
        if (isNew) {
            auto w = std::make_shared<Word>();
            w->word = key;
            w->meaning = meaning;
            w->groupId = groupId;
            w->interval = interval;
            w->easeFactor = easeFactor;
            w->nextReview = nextReview;
            w->updatedAt = updatedAt;
            w->isDeleted = false;
            page.create(key, w);
            m_removedThisRun.words.remove(key);
            continue;
        }
        if (!newer) {
            const Word &held = page.current(key);
            const bool earlier = !held.nextReview.isValid() || nextReview < held.nextReview;
            if (interval <= held.interval && sameEase(largerEase(held.easeFactor, easeFactor), held.easeFactor) &&
                (!earlier || nextReview == held.nextReview) && updatedAt == held.updatedAt && !held.isDeleted)
                continue;
        }
        Word &w = page.edit(key);
        w.interval = std::max(w.interval, interval);
        w.easeFactor = largerEase(w.easeFactor, easeFactor);
        if (!w.nextReview.isValid() || nextReview < w.nextReview) w.nextReview = nextReview;
        if (newer) {
            w.meaning = meaning;
            w.groupId = groupId;
        }
        w.updatedAt = updatedAt;
        w.isDeleted = false;
    }
    page.commit();
    return deletions;
}

void SyncService::mergeSentenceWords(const QJsonArray &records) {
    // Links are insert-only: a link held here is never changed or removed by a pull.
    PageWrite<SentenceWord> page(m_storage.sentenceWords());
    for (const QJsonValue &value : records) {
        const syncwire::Reader r(value, synctable::sentenceWords);
        const QString sentenceId = r.text(QStringLiteral("sentenceId"));
        const QString word = r.text(QStringLiteral("word"));
        const QString key = SentenceWord::keyFor(sentenceId, word);
        if (page.holds(key)) continue;
        auto link = std::make_shared<SentenceWord>();
        link->sentenceId = sentenceId;
        link->word = word;
        link->addedAt = r.time(QStringLiteral("addedAt"));
        // A link whose sentence or word this run's pulled deletions removed goes with them.
        if (m_removedThisRun.sentences.contains(sentenceId) || m_removedThisRun.words.contains(word)) continue;
        page.create(key, link);
    }
    page.commit();
}

QStringList SyncService::mergeReviewHistories(const QJsonArray &records) {
    // Histories never change once written: only new ones are taken.
    PageWrite<ReviewHistory> page(m_storage.reviewHistory());
    QStringList deletions;
    for (const QJsonValue &value : records) {
        const syncwire::Reader r(value, synctable::reviewHistories);
        const QString id = r.text(QStringLiteral("id"));
        if (r.booleanOr(QStringLiteral("isDeleted"), false)) {
            if (page.holds(id)) deletions << id;
            continue;
        }
        if (page.holds(id)) continue;
        auto h = std::make_shared<ReviewHistory>();
        h->id = id;
        h->itemType = r.text(QStringLiteral("itemType"));
        h->itemId = r.text(QStringLiteral("itemId"));
        h->rating = r.text(QStringLiteral("rating"));
        h->reviewedAt = r.time(QStringLiteral("reviewedAt"));
        h->intervalBefore = r.integer(QStringLiteral("intervalBefore"));
        h->intervalAfter = r.integer(QStringLiteral("intervalAfter"));
        h->easeFactorBefore = r.number(QStringLiteral("easeFactorBefore"));
        h->easeFactorAfter = r.number(QStringLiteral("easeFactorAfter"));
        h->groupId = r.optionalText(QStringLiteral("groupId")).value_or(Group::kDefaultId);
        if ((h->itemType == QLatin1String("sentence") && m_removedThisRun.sentences.contains(h->itemId)) ||
            (h->itemType == QLatin1String("word") && m_removedThisRun.words.contains(h->itemId)) ||
            m_removedThisRun.groups.contains(h->groupId))
            continue;   // its item or group was removed by this run's pulled deletions
        h->updatedAt = AppDateUtils::now();
        h->isDeleted = false;
        page.create(id, h);
    }
    page.commit();
    return deletions;
}

// ---------------------------------------------------------------------------------------
// Deletions

void SyncService::_processDeletions(const QString &table, const QStringList &keys) {
    KeySet set;
    set.reserve(keys.size());
    for (const QString &key : keys) set.insert(key);
    processDeletions(table, std::move(set));
}

void SyncService::processDeletions(const QString &table, KeySet set) {
    Doomed doomed;
    if (table == synctable::folders) doomed.folders = std::move(set);
    else if (table == synctable::audioFiles) doomed.audioFiles = std::move(set);
    else if (table == synctable::groups) {
        // The default group holds everything that has no other group; it stays on every
        // machine, as the local clean-up keeps it too.
        set.remove(Group::kDefaultId);
        doomed.groups = std::move(set);
    } else if (table == synctable::sentences) doomed.sentences = std::move(set);
    else if (table == synctable::words) doomed.words = std::move(set);
    else if (table == synctable::reviewHistories) doomed.histories = std::move(set);
    else return;   // links are never deleted by a pull
    removeWithDependants(std::move(doomed));
}

void SyncService::removeWithDependants(Doomed d) {
    // The closure of the cascades: folders -> audio files -> sentences; groups -> words,
    // sentences, histories; sentences and words -> links and histories.
    if (!d.folders.isEmpty())
        m_storage.audioFiles().forEach([&](const AudioFile &a) {
            if (d.folders.contains(a.folderId)) d.audioFiles.insert(a.id);
        });
    if (!d.groups.isEmpty())
        m_storage.words().forEach([&](const Word &w) {
            if (d.groups.contains(w.groupId)) d.words.insert(w.word);
        });
    if (!d.audioFiles.isEmpty() || !d.groups.isEmpty())
        m_storage.sentences().forEach([&](const Sentence &s) {
            if (d.audioFiles.contains(s.audioFileId) || d.groups.contains(s.groupId)) d.sentences.insert(s.id);
        });
    m_removedThisRun.folders.unite(d.folders);
    m_removedThisRun.audioFiles.unite(d.audioFiles);
    m_removedThisRun.sentences.unite(d.sentences);
    m_removedThisRun.words.unite(d.words);
    m_removedThisRun.groups.unite(d.groups);
    // Our copies of the audio go with their records, as a local deletion takes them.
    if (!d.audioFiles.isEmpty()) removeLocalAudio(d.audioFiles.toSet(), "[SyncService] 拉取删除时");
    removeKeys(m_storage.folders(), d.folders);
    removeKeys(m_storage.audioFiles(), d.audioFiles);
    removeKeys(m_storage.groups(), d.groups);
    removeKeys(m_storage.sentences(), d.sentences);
    removeKeys(m_storage.words(), d.words);
    // Links and histories are removed in the pass that finds them.
    if (!d.sentences.isEmpty() || !d.words.isEmpty())
        removeWhere(m_storage.sentenceWords(),
                    [&](const SentenceWord &l) { return d.sentences.contains(l.sentenceId) || d.words.contains(l.word); });
    if (!d.sentences.isEmpty() || !d.words.isEmpty() || !d.groups.isEmpty()) {
        // The type's length (held in the string itself) picks the one set to ask; the
        // item is looked up before the type's text is compared: most histories miss
        // (many without reading the item's text, by its length), and the type's text is
        // one more memory read per record.
        static const QString sentence = QStringLiteral("sentence"), word = QStringLiteral("word");
        removeWhere(m_storage.reviewHistory(), [&](const ReviewHistory &h) {
            const qsizetype type = h.itemType.size();
            return (type == sentence.size() && d.sentences.contains(h.itemId) && h.itemType == sentence) ||
                   (type == word.size() && d.words.contains(h.itemId) && h.itemType == word) ||
                   d.groups.contains(h.groupId) || d.histories.contains(h.id);
        });
    } else {
        removeKeys(m_storage.reviewHistory(), d.histories);
    }
}

void SyncService::removeLocalAudio(const QSet<QString> &audioIds, const char *origin) {
    for (const QString &id : audioIds)
        if (const auto audio = m_storage.audioFiles().get(id)) m_storage.removeLocalCopy(*audio, origin, audioIds);
}

void SyncService::_cascadeDeleteBeforePush() {
    // Children of deleted records are removed here and never pushed; other machines
    // remove theirs when they pull the parent's deletion.
    QSet<QString> deletedFolders;
    m_storage.folders().forEach([&](const Folder &f) {
        if (f.isDeleted) deletedFolders.insert(f.id);
    });
    QSet<QString> folderAudio, deletedAudio;
    m_storage.audioFiles().forEach([&](const AudioFile &a) {
        if (deletedFolders.contains(a.folderId)) folderAudio.insert(a.id);
        else if (a.isDeleted) deletedAudio.insert(a.id);
    });
    QSet<QString> doomedSentences, deletedSentences;
    m_storage.sentences().forEach([&](const Sentence &s) {
        if (folderAudio.contains(s.audioFileId) || deletedAudio.contains(s.audioFileId)) doomedSentences.insert(s.id);
        else if (s.isDeleted) deletedSentences.insert(s.id);
    });
    QSet<QString> deletedWords;
    m_storage.words().forEach([&](const Word &w) {
        if (w.isDeleted) deletedWords.insert(w.word);
    });
    QSet<QString> doomedLinks;
    m_storage.sentenceWords().forEach([&](const SentenceWord &l) {
        if (doomedSentences.contains(l.sentenceId) || deletedSentences.contains(l.sentenceId) || deletedWords.contains(l.word))
            doomedLinks.insert(l.boxKey());
    });
    QSet<QString> deletedGroups;
    m_storage.groups().forEach([&](const Group &g) {
        if (g.isDeleted && g.id != Group::kDefaultId) deletedGroups.insert(g.id);
    });
    QSet<QString> doomedHistories;
    if (!deletedGroups.isEmpty())
        m_storage.reviewHistory().forEach([&](const ReviewHistory &h) {
            if (deletedGroups.contains(h.groupId)) doomedHistories.insert(h.id);
        });

    removeLocalAudio(folderAudio + deletedAudio, "[SyncService] 级联");

    // The deleted sentences themselves, like the deleted folders, audio files, words and
    // groups, stay marked for the push.
    removeKeys(m_storage.audioFiles(), folderAudio);
    removeKeys(m_storage.sentences(), doomedSentences);
    removeKeys(m_storage.sentenceWords(), doomedLinks);
    removeKeys(m_storage.reviewHistory(), doomedHistories);
}

void SyncService::_deleteLogicallyDeletedAfterPush() {
    QSet<QString> audioFiles;
    m_storage.audioFiles().forEach([&](const AudioFile &r) { if (r.isDeleted) audioFiles.insert(r.id); });
    removeLocalAudio(audioFiles, "[SyncService] 清理时");

    m_storage.folders().deleteWhere([](const Folder &r) { return r.isDeleted; });
    removeKeys(m_storage.audioFiles(), audioFiles);
    m_storage.sentences().deleteWhere([](const Sentence &r) { return r.isDeleted; });
    m_storage.words().deleteWhere([](const Word &r) { return r.isDeleted; });
    m_storage.groups().deleteWhere([](const Group &r) { return r.isDeleted && r.id != Group::kDefaultId; });
    m_storage.reviewHistory().deleteWhere([](const ReviewHistory &r) { return r.isDeleted; });
}

} // namespace quorvel
