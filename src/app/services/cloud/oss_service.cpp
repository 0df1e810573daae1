/*
 * Wraps the cloud object store for audio files as coroutine calls whose failures reach the caller
 * as ready-to-show sentences. Upload and download first check the sign-in state held by
 * StorageService, then call ApiClient; an HttpError becomes a UserError through uploadText or
 * downloadText, while any other std::exception is logged and rethrown unchanged. A download lands
 * under dataDirectory()/sync/<folder>, and freeTarget picks a file name that no other live audio
 * record already points at. getFileMd5 hashes a local file without any network call.
 */
#include "services/cloud/oss_service.h"

#include "platform/data_directory.h"
#include "platform/private_files.h"
#include "services/cloud/api_client.h"
#include "services/cloud/http_error.h"
#include "services/storage/storage_service.h"
#include "utils/json_text.h"
#include "utils/log.h"
#include "utils/user_error.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace quorvel {

namespace {

const QString kSignInFirst = QStringLiteral("请登录后使用此功能");

// Dereferences statusCode() without a check, so it is only called after the caller has confirmed a
// status code is present, as both callers below do.
QString serverText(const HttpError &e) { return QStringLiteral("服务器异常 (%1)，请稍后重试").arg(*e.statusCode()); }

// For BadResponse the order matters: a 413 gets the size-limit sentence, then a string "error" in
// a JSON object body is shown as the server wrote it, then the status code, then the generic
// sentence. For example, a 500 with body {"error":"x"} yields "x".
QString uploadText(const HttpError &e) {
    switch (e.kind()) {
    case HttpError::Kind::ConnectionTimeout: return QStringLiteral("连接超时，请重试");
    case HttpError::Kind::SendTimeout: return QStringLiteral("发送超时，请重试");
    case HttpError::Kind::ReceiveTimeout: return QStringLiteral("接收超时，请重试");
    case HttpError::Kind::BadCertificate: return QStringLiteral("网络异常，请稍后重试");
    case HttpError::Kind::BadResponse:
        if (e.statusCode() == 413) return QStringLiteral("文件超过 10MB 限制，无法上传");
        if (e.body().isObject()) {
            if (auto text = jsonText(e.body().toObject().value(QStringLiteral("error")))) return *text;
        }
        if (e.statusCode()) return serverText(e);
        return QStringLiteral("网络异常，请稍后重试");
    case HttpError::Kind::Cancelled: return QStringLiteral("请求已取消");
    case HttpError::Kind::ConnectionError: return QStringLiteral("网络连接失败，请重试");
    case HttpError::Kind::Unknown: return QStringLiteral("网络异常，请稍后重试");
    }
    return QStringLiteral("网络异常，请稍后重试");
}

// Unlike uploads, the response body is never read here: certificate, bad-response and unknown
// errors all end in the status-code sentence, or the generic one when there is no code.
QString downloadText(const HttpError &e) {
    switch (e.kind()) {
    case HttpError::Kind::ConnectionTimeout: return QStringLiteral("连接超时，请重试");
    case HttpError::Kind::SendTimeout: return QStringLiteral("发送超时，请重试");
    case HttpError::Kind::ReceiveTimeout: return QStringLiteral("接收超时，请重试");
    case HttpError::Kind::Cancelled: return QStringLiteral("请求已取消");
    case HttpError::Kind::ConnectionError: return QStringLiteral("网络连接失败，请检查网络后重试");
    case HttpError::Kind::BadCertificate:
    case HttpError::Kind::BadResponse:
    case HttpError::Kind::Unknown:
        break;
    }
    return e.statusCode() ? serverText(e) : QStringLiteral("网络异常，请稍后重试");
}

} // namespace

// Built once on the first call and bound to the ApiClient and StorageService singletons, with an
// empty data directory.
OssService &OssService::instance() {
    static OssService service(ApiClient::instance(), StorageService::instance());
    return service;
}

OssService::OssService(ApiClient &api, StorageService &storage, QString dataDirectory)
    : m_api(api), m_storage(storage), m_dataDirectory(std::move(dataDirectory)) {}

// An empty override means DataDirectory::path() is asked again on each call rather than being
// cached.
QString OssService::dataDirectory() const { return m_dataDirectory.isEmpty() ? DataDirectory::path() : m_dataDirectory; }

// Worked cases: "a/b\\c" becomes "a_b_c", "." becomes "_", ".." becomes "__", and "" or a string
// of NULs only becomes "_".
QString OssService::safePathComponent(const QString &name) {
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) out += QLatin1Char('_');
        else if (c.unicode() != 0) out += c;
    }
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        out = QString(qMax<qsizetype>(out.size(), 1), QLatin1Char('_'));
    return out;
}

QCoro::Task<UploadResult> OssService::uploadAudio(QString localPath, QString folderId, ProgressCallback onSendProgress) {
    // Sign-in is checked before the file, so a signed-out user sees the sign-in sentence even for
    // a missing path.
    if (!m_storage.getSettings()->isLoggedIn()) throw UserError(kSignInFirst);
    if (!QFileInfo(localPath).isFile()) throw UserError(QStringLiteral("文件不存在: ") + localPath);
    qCDebug(lcCloud).noquote() << "OssService.uploadAudio: localPath=" + localPath;

    // Only '/' splits the path; a path with no '/' is sent whole as the file name.
    const QString filename = localPath.section(QLatin1Char('/'), -1);
    QueryItems fields;
    fields.append({QStringLiteral("enableAsr"), QStringLiteral("false")});
    fields.append({QStringLiteral("folderId"), folderId});
    ApiResponse response;
    try {
        response = co_await m_api.uploadFile(fields, filename, localPath, std::move(onSendProgress));
    } catch (const HttpError &e) {
        throw UserError(uploadText(e));
    } catch (const std::exception &e) {
        qCDebug(lcCloud).noquote() << "OssService.uploadAudio error:" << e.what();
        throw;
    }
    // A non-object body reads as an empty object, so a missing, non-string or empty key all raise
    // ResponseFormatError.
    const QJsonValue key = response.body.toObject().value(QStringLiteral("objectKey"));
    if (!key.isString() || key.toString().isEmpty())
        throw ResponseFormatError(QStringLiteral("\"objectKey\" is not a string"));
    co_return UploadResult{key.toString()};
}

// Only paths held by records are compared; a file on disk that no record points at is not
// considered and can be replaced.
QString OssService::freeTarget(const QString &folderPath, const QString &fileName, const QString &forAudioFileId) const {
    // Paths of the live records other than the one this download is for: their files
    // must never be replaced, or two records would share one file and deleting either
    // would take the other's audio.
    QSet<QString> taken;
    // Before storage is initialised nothing counts as taken, so the plain name is always returned.
    if (m_storage.isInitialized()) {
        m_storage.audioFiles().forEach([&](const AudioFile &a) {
            if (!a.isDeleted && a.id != forAudioFileId && !a.filePath.isEmpty()) taken.insert(QDir::cleanPath(a.filePath));
        });
    }
    const QFileInfo name(fileName);
    // "a.tar.gz" splits into stem "a.tar" and suffix ".gz", giving "a.tar (2).gz"; ".hidden" has
    // an empty base name, so it stays whole and becomes ".hidden (2)".
    const QString stem = name.completeBaseName().isEmpty() ? fileName : name.completeBaseName();
    const QString suffix = name.completeBaseName().isEmpty() || name.suffix().isEmpty() ? QString() : QLatin1Char('.') + name.suffix();
    QString target = folderPath + QLatin1Char('/') + fileName;
    // Both sides go through cleanPath so spellings like "x//y" match; the set is finite, so the
    // loop always ends.
    for (int n = 2; taken.contains(QDir::cleanPath(target)); ++n)
        target = folderPath + QLatin1Char('/') + QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
    return target;
}

QCoro::Task<QString> OssService::downloadAudio(QString objectKey, QString folderName, QString fileName,
                                               ProgressCallback onReceiveProgress, QString forAudioFileId) {
    if (!m_storage.getSettings()->isLoggedIn()) throw UserError(kSignInFirst);
    // Both names come from elsewhere and are reduced before use, so the file cannot leave sync/.
    const QString folderPath = dataDirectory() + QStringLiteral("/sync/") + safePathComponent(folderName);

    QueryItems query;
    query.append({QStringLiteral("objectKey"), objectKey});
    QByteArray bytes;
    try {
        // The whole object is held in memory before anything is written.
        bytes = co_await m_api.getBytes(QStringLiteral("/api/download"), query, std::move(onReceiveProgress));
    } catch (const HttpError &e) {
        throw UserError(downloadText(e));
    } catch (const std::exception &e) {
        qCDebug(lcCloud).noquote() << "OssService.downloadAudio error:" << e.what();
        throw;
    }

    // The folder is created only after a successful download, so a failed request leaves no empty
    // folder.
    if (!privatefiles::makeDirectory(folderPath)) throw UserError(QStringLiteral("无法创建文件夹: ") + folderPath);
    // Chosen once the bytes are here: nothing runs between the choice and the write.
    const QString target = freeTarget(folderPath, safePathComponent(fileName), forAudioFileId);
    if (!privatefiles::writeFile(target, bytes)) throw UserError(QStringLiteral("文件写入失败: ") + target);
    co_return target;
}

QCoro::Task<std::optional<QJsonObject>> OssService::getFileInfo(QString objectKey) {
    // Errors are not translated here: an HttpError reaches the caller as it is.
    co_return co_await m_api.getFileInfo(objectKey);
}

QString OssService::getFileMd5(const QString &localPath) {
    QFile file(localPath);
    // Any open failure, permissions included, is reported with the missing-file sentence.
    if (!file.open(QIODevice::ReadOnly)) throw UserError(QStringLiteral("文件不存在: ") + localPath);
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(kMd5ReadSize, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        // read() returns -1 on error and 0 at the end, so a short read is not mistaken for the
        // end.
        if (n < 0) throw UserError(QStringLiteral("文件读取失败: ") + localPath);
        if (n == 0) break;
        hash.addData(QByteArrayView(buffer.constData(), n));
    }
    // 16 digest bytes give 32 lowercase hex characters.
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace quorvel
