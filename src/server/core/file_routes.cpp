// Cloud audio: upload, download and file information, and speech recognition of uploads.
#include "server_impl.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <cstdio>

namespace qserver {

namespace {

// The extension of the client's file name when it is an audio type; the name itself never
// reaches the disk (files are stored under generated names).
QString audioExtension(const QString &fileName) {
    // Only these seven extensions are kept in the object key, compared in lowercase.
    static const QStringList known{QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("wav"), QStringLiteral("aac"),
                                   QStringLiteral("ogg"), QStringLiteral("flac"), QStringLiteral("opus")};
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return {};
    const QString ext = fileName.mid(dot + 1).toLower();
    // "Talk.MP3" gives ".mp3"; "notes.txt" and a name without a dot, such as "recording", give an
    // empty string.
    return known.contains(ext) ? QLatin1Char('.') + ext : QString();
}

// One stored upload: its path on disk with the size and MD5 hex that were recorded when it was
// uploaded.
struct StoredFile {
    QString path;
    qint64 size = 0;
    QString md5;
};

std::optional<StoredFile> findFile(Server::Impl &impl, const Session &s, const QString &objectKey) {
    // Empty keys and keys over 300 characters are rejected without a query.
    if (objectKey.isEmpty() || objectKey.size() > 300) return std::nullopt;
    QSqlDatabase c = impl.db.connection();
    // The lookup is scoped to the session's user, so another user's object key is not found.
    QSqlQuery q = Database::exec(c, QStringLiteral("SELECT storage_name, size, md5 FROM files WHERE user_id = ? AND object_key = ?"),
                                 {s.userId, objectKey});
    if (!q.next()) return std::nullopt;
    return StoredFile{impl.filesDir() + QLatin1Char('/') + s.userId + QLatin1Char('/') + q.value(0).toString(), q.value(1).toLongLong(),
                      q.value(2).toString()};
}

// Inserts a pending task with no claimed_at; the caller must run it inside a write transaction,
// because it takes that transaction's connection.
QString createTask(QSqlDatabase &c, const Session &s, const QString &objectKey) {
    const QString id = randomId();
    Database::exec(c, QStringLiteral("INSERT INTO asr_tasks (id, user_id, object_key, status, created_at) VALUES (?, ?, ?, 'pending', ?)"),
                   {id, s.userId, objectKey, nowMs()});
    return id;
}

} // namespace

void Server::Impl::installFileRoutes() {
    http->Post("/api/upload", [this](const httplib::Request &req, httplib::Response &res) {
        auto s = authenticate(req, res);
        if (!s) return;
        // The checks run in order: session, a "file" part, the size limit, then emptiness; the
        // first that fails decides the reply.
        if (!req.is_multipart_form_data() || !req.has_file("file"))
            return replyError(res, 400, "BAD_REQUEST", QStringLiteral("请求中没有文件"));
        const httplib::MultipartFormData file = req.get_file_value("file");
        if (qint64(file.content.size()) > config.maxUploadBytes)
            return replyError(res, 413, "PAYLOAD_TOO_LARGE", QStringLiteral("文件超过 10MB 限制"));
        if (file.content.empty()) return replyError(res, 400, "EMPTY_FILE", QStringLiteral("文件为空"));
        // A "filename" part takes precedence over the file part's own name; either is cut to 255
        // characters and is used only for metadata and the extension.
        const QString fileName = QString::fromStdString(req.has_file("filename") ? req.get_file_value("filename").content : file.filename).left(255);
        const QString folderId = QString::fromStdString(req.has_file("folderId") ? req.get_file_value("folderId").content : std::string()).left(100);
        // Recognition is requested only when enableAsr is exactly "true".
        const bool recognise = req.has_file("enableAsr") && req.get_file_value("enableAsr").content == "true";

        // By user and a generated name; both are the service's own ids.
        const QString storageName = randomId();
        const QString userDir = filesDir() + QLatin1Char('/') + s->userId;
        QDir().mkpath(userDir);
        const QString path = userDir + QLatin1Char('/') + storageName;
        // The bytes are on disk before the database row exists; if the transaction below throws,
        // the file is removed so no unreferenced file stays behind.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(file.content.data(), qint64(file.content.size())) != qint64(file.content.size()) ||
            !out.commit()) {
            std::fprintf(stderr, "[quorvel-server] cannot store an upload: %s\n", qPrintable(out.errorString()));
            return replyError(res, 500, "STORAGE_FAILED", QStringLiteral("文件保存失败，请稍后再试"));
        }
        const QString md5 = QString::fromLatin1(
            QCryptographicHash::hash(QByteArrayView(file.content.data(), qsizetype(file.content.size())), QCryptographicHash::Md5).toHex());
        // The key has the form "audio/<userId>/<random id><extension>", e.g. "audio/u1/ab12.mp3".
        const QString objectKey = QStringLiteral("audio/") + s->userId + QLatin1Char('/') + randomId() + audioExtension(fileName);
        QString taskId;
        try {
            db.write([&](QSqlDatabase &c) {
                Database::exec(c, QStringLiteral("INSERT INTO files (user_id, object_key, storage_name, file_name, folder_id, size, md5, created_at) "
                                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                               {s->userId, objectKey, storageName, fileName, folderId, qint64(file.content.size()), md5, nowMs()});
                // The task is created in the same transaction as the file row, so a task never
                // exists without its file row.
                if (recognise) taskId = createTask(c, *s, objectKey);
            });
        } catch (...) {
            QFile::remove(path);
            throw;
        }
        // Workers are woken only after the commit, so a woken worker can already see the new task.
        if (!taskId.isEmpty()) asrWake.notify_one();
        replyJson(res, 200, QJsonObject{{QStringLiteral("objectKey"), objectKey},
                                        {QStringLiteral("taskId"), taskId.isEmpty() ? QJsonValue() : QJsonValue(taskId)}});
    });

    http->Get("/api/download", [this](const httplib::Request &req, httplib::Response &res) {
        auto s = authenticate(req, res);
        if (!s) return;
        auto stored = findFile(*this, *s, queryText(req, "objectKey"));
        if (!stored) return replyError(res, 404, "NOT_FOUND", QStringLiteral("云端文件不存在"));
        QFile f(stored->path);
        // A file that is missing on disk gets the same 404 as an unknown key.
        if (!f.open(QIODevice::ReadOnly)) return replyError(res, 404, "NOT_FOUND", QStringLiteral("云端文件不存在"));
        // The whole file is read into memory and sent as one body.
        const QByteArray bytes = f.readAll();
        res.status = 200;
        res.set_content(bytes.toStdString(), "application/octet-stream");
    });

    http->Get("/api/file/info", [this](const httplib::Request &req, httplib::Response &res) {
        auto s = authenticate(req, res);
        if (!s) return;
        auto stored = findFile(*this, *s, queryText(req, "objectKey"));
        if (!stored) return replyError(res, 404, "NOT_FOUND", QStringLiteral("云端文件不存在"));
        replyJson(res, 200, QJsonObject{{QStringLiteral("fileSize"), stored->size}, {QStringLiteral("md5"), stored->md5}});
    });
}

void Server::Impl::installRecognitionRoutes() {
    http->Post("/api/asr-trigger", [this](const httplib::Request &req, httplib::Response &res) {
        auto s = authenticate(req, res);
        if (!s) return;
        auto body = jsonBody(req, res);
        if (!body) return;
        const QString objectKey = body->value(QStringLiteral("objectKey")).toString();
        // The file check runs outside the transaction; each call inserts a new task, even for a
        // key that already has one.
        if (!findFile(*this, *s, objectKey)) return replyError(res, 404, "NOT_FOUND", QStringLiteral("云端文件不存在，请先上传"));
        QString taskId;
        db.write([&](QSqlDatabase &c) { taskId = createTask(c, *s, objectKey); });
        asrWake.notify_one();
        replyJson(res, 200, QJsonObject{{QStringLiteral("taskId"), taskId}});
    });

    http->Get("/api/asr-query", [this](const httplib::Request &req, httplib::Response &res) {
        auto s = authenticate(req, res);
        if (!s) return;
        QSqlDatabase c = db.connection();
        // Tasks are matched by both id and user, so another user's task id gives a 404.
        QSqlQuery q = Database::exec(c, QStringLiteral("SELECT status, result, error FROM asr_tasks WHERE id = ? AND user_id = ?"),
                                     {queryText(req, "taskId"), s->userId});
        if (!q.next()) return replyError(res, 404, "NOT_FOUND", QStringLiteral("识别任务不存在"));
        const QString status = q.value(0).toString();
        // A finished task returns its stored result JSON as it was written by the worker.
        if (status == QLatin1String("done")) return replyRaw(res, 200, q.value(1).toString().toStdString());
        if (status == QLatin1String("failed"))
            return replyError(res, 422, "ASR_FAILED", QStringLiteral("语音识别失败：") + q.value(2).toString());
        // The clients read 501 as "still running" and ask again.
        replyError(res, 501, "TASK_RUNNING", QStringLiteral("任务处理中"));
    });
}

namespace {

// One pending task (or one whose worker vanished ten minutes ago), claimed for this worker.
struct Claim {
    // path is empty when the task's file row no longer exists, because the LEFT JOIN then yields a
    // null storage_name.
    QString id, path;
};

std::optional<Claim> claimTask(Server::Impl &impl) {
    std::optional<Claim> claim;
    impl.db.write([&](QSqlDatabase &c) {
        // write() may rerun this work after a busy error, so a claim from an earlier try is
        // cleared first.
        claim.reset();
        // A running task whose claim is older than ten minutes (600000 ms) counts as abandoned and
        // may be claimed again.
        const qint64 stale = nowMs() - 10 * 60 * 1000;
        QSqlQuery q = Database::exec(c, QStringLiteral("SELECT t.id, f.storage_name, t.user_id FROM asr_tasks t LEFT JOIN files f "
                                                       "ON f.user_id = t.user_id AND f.object_key = t.object_key "
                                                       "WHERE t.status = 'pending' OR (t.status = 'running' AND t.claimed_at < ?) "
                                                       "ORDER BY t.created_at LIMIT 1"), {stale});
        if (!q.next()) return;
        const QString id = q.value(0).toString();
        const QString storage = q.value(1).toString();
        const QString user = q.value(2).toString();
        // The UPDATE repeats the SELECT's condition, so if another process claimed the task in
        // between, no row changes and this worker gets no claim.
        if (Database::exec(c, QStringLiteral("UPDATE asr_tasks SET status = 'running', claimed_at = ? WHERE id = ? "
                                             "AND (status = 'pending' OR (status = 'running' AND claimed_at < ?))"),
                           {nowMs(), id, stale}).numRowsAffected() != 1)
            return;
        claim = Claim{id, storage.isEmpty() ? QString() : impl.filesDir() + QLatin1Char('/') + user + QLatin1Char('/') + storage};
    });
    return claim;
}

} // namespace

void Server::Impl::startRecognitionWorkers() {
    for (int i = 0; i < config.recognitionWorkers; ++i) {
        asrWorkers.emplace_back([this] {
            // Each worker builds its recognizer lazily on its first task and then keeps it for
            // later tasks.
            std::unique_ptr<Recognizer> engine;
            while (!stopping) {
                std::optional<Claim> claim;
                try {
                    claim = claimTask(*this);
                } catch (const std::exception &e) {
                    std::fprintf(stderr, "[quorvel-server] recognition queue: %s\n", e.what());
                }
                if (!claim) {
                    // Other service processes may queue work too: look again every two seconds.
                    std::unique_lock lock(asrMutex);
                    // The wait ends on a notify or after two seconds; the timeout also covers a
                    // notify that arrives before the worker starts waiting.
                    asrWake.wait_for(lock, std::chrono::seconds(2));
                    continue;
                }
                QString result, error;
                try {
                    // A task whose file row is gone fails with the generic error message.
                    if (claim->path.isEmpty()) throw std::runtime_error("the file is gone");
                    if (!engine) engine = config.makeRecognizer ? config.makeRecognizer() : makeDefaultRecognizer();
                    const std::vector<RecognizedSentence> sentences = engine->recognize(claim->path.toStdString());
                    QJsonArray list, translations;
                    for (const RecognizedSentence &r : sentences) {
                        list.append(QJsonObject{{QStringLiteral("text"), QString::fromStdString(r.text)},
                                                {QStringLiteral("startTime"), r.startMs},
                                                {QStringLiteral("endTime"), r.endMs}});
                        // No offline English-to-Chinese translator: the Chinese text stays empty.
                        translations.append(QString());
                    }
                    // The result holds "sentences" with text and start and end times in
                    // milliseconds, and a "translations" array of the same length.
                    result = QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("sentences"), list},
                                                                          {QStringLiteral("translations"), translations}})
                                                   .toJson(QJsonDocument::Compact));
                } catch (const std::exception &e) {
                    std::fprintf(stderr, "[quorvel-server] recognition failed: %s\n", e.what());
                    error = QStringLiteral("无法识别该音频");
                }
                try {
                    // If this store fails, the task stays running until its claim is ten minutes
                    // old, and then a worker claims it again.
                    db.write([&](QSqlDatabase &c) {
                        Database::exec(c, QStringLiteral("UPDATE asr_tasks SET status = ?, result = ?, error = ? WHERE id = ?"),
                                       {error.isEmpty() ? QStringLiteral("done") : QStringLiteral("failed"),
                                        error.isEmpty() ? QVariant(result) : QVariant(), error.isEmpty() ? QVariant() : QVariant(error),
                                        claim->id});
                    });
                } catch (const std::exception &e) {
                    std::fprintf(stderr, "[quorvel-server] cannot store a recognition result: %s\n", e.what());
                }
            }
        });
    }
}

void Server::Impl::stopRecognitionWorkers() {
    // Waiting workers wake at once; a worker in the middle of recognition finishes and stores its
    // task before it sees the flag.
    stopping = true;
    asrWake.notify_all();
    for (std::thread &t : asrWorkers)
        if (t.joinable()) t.join();
    asrWorkers.clear();
}

} // namespace qserver
