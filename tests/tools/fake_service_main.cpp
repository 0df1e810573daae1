// The tests' fake service as a program of its own, for road tests that need a service
// behind the real window: it prints "PORT <n>" once listening on 127.0.0.1 and serves
// until it is terminated. Uploaded audio is kept in memory, so a download gives back what
// was uploaded and the file information reports its real size and MD5.
//
//   quorvel-fake-service [--delay-ms N]   N: how long each upload and download takes
#include "support/fake_service.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QTextStream>

#include <csignal>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--delay-ms")));
    const int delayMs = at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : 0;

    FakeService service;
    QHash<QString, QByteArray> stored;   // object key -> bytes
    int nextKey = 1;
    service.on("POST", "/api/upload", [&](const FakeRequest &r) {
        QByteArray bytes, name = "audio";
        for (const auto &part : r.multipart()) {
            if (part.name == "file") bytes = part.body;
            if (part.name == "filename") name = part.body;
        }
        if (bytes.isEmpty()) return FakeResponse::json(400, QJsonObject{{"error", "没有文件"}});
        const QString key = QStringLiteral("audio/%1/%2-%3").arg(FakeService::kUserId).arg(nextKey++)
                                .arg(QFileInfo(QString::fromUtf8(name)).fileName());
        stored.insert(key, bytes);
        FakeResponse answer = FakeResponse::json(QJsonObject{{"objectKey", key}, {"taskId", QJsonValue()}});
        answer.delayMs = delayMs;
        return answer;
    });
    service.on("GET", "/api/download", [&](const FakeRequest &r) {
        const auto it = stored.constFind(r.queryValue(QStringLiteral("objectKey")));
        if (it == stored.cend()) return FakeResponse::json(404, QJsonObject{{"error", "文件不存在"}});
        FakeResponse answer = FakeResponse::bytes(*it);
        if (delayMs > 0) {   // in ten pieces, so that progress shows
            answer.chunkSize = std::max<int>(1, int(it->size() / 10));
            answer.chunkDelayMs = delayMs / 10;
        }
        return answer;
    });
    service.on("GET", "/api/file/info", [&](const FakeRequest &r) {
        const auto it = stored.constFind(r.queryValue(QStringLiteral("objectKey")));
        if (it == stored.cend()) return FakeResponse::json(404, QJsonObject{{"error", "文件不存在"}});
        return FakeResponse::json(QJsonObject{
            {"fileSize", it->size()},
            {"md5", QString::fromLatin1(QCryptographicHash::hash(*it, QCryptographicHash::Md5).toHex())}});
    });

    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    QTextStream(stdout) << "PORT " << service.port() << Qt::endl;
    return app.exec();
}
