#pragma once

#include "services/cloud/http_transport.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quorvel {

class ApiClient;
class StorageService;

struct UploadResult {
    QString objectKey;
};

// Cloud copies of audio files: upload, download into "sync/<folder>/", the stored
// object's size and MD5, and the MD5 of a local file. Failures reach the caller as
// UserError with the sentence to show.
class OssService {
public:
    static OssService &instance();
    // `dataDirectory` empty: DataDirectory::path() at each download.
    OssService(ApiClient &api, StorageService &storage, QString dataDirectory = QString());

    QCoro::Task<UploadResult> uploadAudio(QString localPath, QString folderId, ProgressCallback onSendProgress);
    // The names come from other machines through the service: each is reduced to a
    // single harmless path component, so the file always lands inside "sync/<folder>/".
    // The file goes to "sync/<folder>/<fileName>" unless a live audio record other than
    // `forAudioFileId` (the record the download is for) points there; then the first
    // free "<name> (n).<ext>" is taken. Returns the path written.
    QCoro::Task<QString> downloadAudio(QString objectKey, QString folderName, QString fileName,
                                       ProgressCallback onReceiveProgress, QString forAudioFileId = QString());
    QCoro::Task<std::optional<QJsonObject>> getFileInfo(QString objectKey);
    // 32 lowercase hex digits; the file is read in pieces of kMd5ReadSize bytes.
    static QString getFileMd5(const QString &localPath);

    static constexpr qint64 kMd5ReadSize = 64 * 1024;
    // No separators, no NUL, never "", "." or "..".
    static QString safePathComponent(const QString &name);

private:
    QString freeTarget(const QString &folderPath, const QString &fileName, const QString &forAudioFileId) const;
    QString dataDirectory() const;

    ApiClient &m_api;
    StorageService &m_storage;
    QString m_dataDirectory;
};

} // namespace quorvel
