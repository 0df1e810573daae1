/*
 * Implements the import sub-command. It checks the arguments and parses any subtitle file before
 * touching the store. It then opens the data directory through Startup::run and finds or creates
 * the folder by name. Next it appends the audio file to that folder, turns the subtitle cues that
 * have English text into sentences, and can record playback state. It prints the new ids as one
 * JSON line. Closing the boxes has its own try, so it runs after a failed import as well, and a
 * failure to close sets the exit code to 1.
 */
#include "commands.h"

#include "main/startup.h"
#include "models/sentence_id.h"
#include "providers/folder_provider.h"
#include "services/storage/storage_service.h"
#include "services/storage/store_lifecycle_service.h"
#include "services/subtitles/subtitle_parser.h"
#include "store/box_store.h"
#include "utils/app_date_utils.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QUuid>

using namespace quorvel;

// Adds one audio file (and the sentences of a subtitle file) to a folder of a data
// directory, as importing through the window would: for scripts and road tests that
// need a prepared library.
int runImportCommand(const QStringList &args) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList rest = args;
    // --continue: the file becomes the folder's last played one (at its start), so the
    // library offers "继续播放" for it.
    const bool markPlayed = rest.removeAll(QStringLiteral("--continue")) > 0;
    if (rest.size() < 3 || rest.size() > 4) {
        err << "Usage: quorvel-cli import DIR FOLDER AUDIO [SUBTITLES] [--continue]\n";
        return 2;
    }
    const QString dir = rest[0], folderName = rest[1];
    const QFileInfo audio(rest[2]);
    if (!QFileInfo(dir).isDir()) {
        err << "No such data directory: " << dir << '\n';
        return 1;
    }
    if (!audio.isFile()) {
        err << "No such audio file: " << rest[2] << '\n';
        return 1;
    }
    std::optional<SubtitleParseResult> subtitles;
    if (rest.size() == 4) {
        // The subtitles are parsed before the data directory is opened, so a bad subtitle file
        // ends with exit code 1 and leaves the store untouched.
        subtitles = SubtitleParser::parseFile(rest[3]);
        if (subtitles->error()) {
            err << *subtitles->error() << '\n';
            return 1;
        }
    }

    store::BoxStore boxes;
    StorageService storage(boxes);
    // code stays 1 unless the import reaches its last step. The later close step can still turn it
    // back to 1.
    int code = 1;
    try {
        if (Startup::run(boxes, storage, dir) == Startup::Outcome::AlreadyRunning) {
            err << "数据目录正被另一个进程使用: " << dir << '\n';
            return 1;
        }
        std::shared_ptr<Folder> folder;
        // There is no break, so when several folders share the name, the last one returned by
        // getAllFolders is used.
        for (const auto &f : storage.getAllFolders())
            if (f->name == folderName) folder = f;
        FolderProvider folders(storage);
        if (!folder) folder = folders.createFolder(folderName);

        const QDateTime now = AppDateUtils::now();
        // The file gets a fresh UUID written without braces. A sort order one past the folder's
        // current maximum places it after every existing file.
        auto file = AudioFile::create(QUuid::createUuid().toString(QUuid::WithoutBraces), folder->id,
                                      audio.absoluteFilePath(), audio.fileName(), 0, now,
                                      storage.getMaxSortOrder(folder->id) + 1);
        storage.addAudioFile(file);

        std::vector<std::shared_ptr<Sentence>> sentences;
        if (subtitles) {
            const auto &entries = subtitles->entries();
            // i counts every parsed cue, including skipped ones, so ids can have gaps. An id joins
            // the import time in milliseconds, the cue index and a hash of the untrimmed English
            // text, as in "s_<ms>_3_<hash>".
            for (qsizetype i = 0; i < entries.size(); ++i) {
                const SubtitleEntry &e = entries[i];
                const QString english = e.englishText().trimmed();
                // Cues whose English text is empty or only whitespace produce no sentence.
                if (english.isEmpty()) continue;
                const QString id = QStringLiteral("s_%1_%2_%3").arg(now.toMSecsSinceEpoch()).arg(i).arg(sentenceTextHash(e.englishText()));
                sentences.push_back(Sentence::create(id, file->id, e.startTime(), e.endTime(), english,
                                                     e.chineseText().value_or(QString()).trimmed()));
            }
            storage.addSentences(sentences);
            // The file is marked processed only when at least one sentence was stored, and it is
            // saved after the sentences are added.
            file->isProcessed = !sentences.empty();
            file->save();
        }
        if (markPlayed)
            storage.savePlaybackStateDirect(PlaybackState::create(folder->id, file->id, file->fileName, 0, 0, now));
        out << QJsonDocument(QJsonObject{{"folderId", folder->id},
                                         {"audioFileId", file->id},
                                         {"sentences", qint64(sentences.size())}})
                   .toJson(QJsonDocument::Compact)
            << Qt::endl;
        code = 0;
    } catch (const std::exception &e) {
        err << e.what() << Qt::endl;
    }
    // The boxes are closed on every path that reaches here, whether the import succeeded or threw.
    try {
        StoreLifecycleService::closeAll(boxes);
    } catch (const std::exception &e) {
        err << e.what() << Qt::endl;
        code = 1;
    }
    return code;
}
