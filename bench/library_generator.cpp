/*
 * Builds a large library for the benchmarks and reopens it from disk. The constructor creates a
 * BoxStore and a StorageService on it, runs Startup, and has generate write folders, audio files,
 * sentences, words and review history with putAll. It then destroys both objects, creates new
 * ones, and runs Startup again on the same directory, so later queries see what was loaded back.
 * generate passes the boxesOwner member to Startup::run, so it must run while that member is the
 * store the given service wraps. Random fields use seed 42, while dates are relative to the
 * current time.
 */
#include "library_generator.h"
#include "smoke.h"

#include <algorithm>

#include "main/startup.h"
#include "models/records.h"
#include "utils/app_date_utils.h"

#include <QRandomGenerator>

Library::Library(const QString &dir) {
    boxesOwner = std::make_unique<store::BoxStore>();
    storageOwner = std::make_unique<StorageService>(*boxesOwner);
    generate(*storageOwner, dir);
    // The service is destroyed first, while the store it was built on still exists. Assigning
    // boxesOwner then destroys the old store.
    storageOwner.reset();
    boxesOwner = std::make_unique<store::BoxStore>();
    storageOwner = std::make_unique<StorageService>(*boxesOwner);
    Startup::run(*boxesOwner, *storageOwner, dir);
}

void Library::generate(StorageService &storage, const QString &dir) {
        Startup::run(*boxesOwner, storage, dir);
        QRandomGenerator rng(42);
        const QDateTime now = AppDateUtils::now();
        std::vector<std::pair<store::Key, std::shared_ptr<Folder>>> folders;
        std::vector<std::pair<store::Key, std::shared_ptr<AudioFile>>> files;
        // Each folder gets ten audio files whose ids carry the folder and file index. All files
        // share the same duration and creation time.
        for (int f = 0; f < benchCount(200); ++f) {
            const QString fid = QStringLiteral("folder-%1").arg(f);
            folders.emplace_back(fid, Folder::create(fid, QStringLiteral("文件夹 %1").arg(f), now, f));
            for (int a = 0; a < 10; ++a) {
                const QString aid = QStringLiteral("audio-%1-%2").arg(f).arg(a);
                files.emplace_back(aid, AudioFile::create(aid, fid, "/music/" + aid + ".mp3", aid + ".mp3", 300, now, a));
            }
        }
        // A folder of 100 files for the per-file statistics.
        bigFolder = QStringLiteral("folder-big");
        folders.emplace_back(bigFolder, Folder::create(bigFolder, "大文件夹", now, 200));
        for (int a = 0; a < benchCount(100); ++a) {
            const QString aid = QStringLiteral("audio-big-%1").arg(a);
            files.emplace_back(aid, AudioFile::create(aid, bigFolder, "/music/" + aid, aid, 300, now, a));
        }
        storage.folders().putAll(folders);
        storage.audioFiles().putAll(files);

        std::vector<std::pair<store::Key, std::shared_ptr<Sentence>>> sentences;
        QStringList poolIds;
        for (int i = 0; i < benchCount(50000); ++i) {
            // Sentences are spread across all files round-robin by i.
            const QString fileId = files[size_t(i) % files.size()].second->id;
            const QString id = QStringLiteral("s_1700000000000_%1_%2").arg(i).arg(i * 2654435761u % 100000, 5, 16);
            auto s = Sentence::create(id, fileId, i * 1000.0, i * 1000.0 + 2500,
                                      QStringLiteral("This is English sentence number %1 of the library.").arg(i),
                                      QStringLiteral("这是第%1句。").arg(i));
            // Every fifth sentence is in the review pool. Its interval is 1 to 60, and nextReview
            // falls up to ten days before or after now. Every tenth sentence, half of the pool, is
            // in "default"; the rest of the pool is in "group_1". The pool ids are collected for
            // the review history.
            if (i % 5 == 0) {
                s->inReviewPool = true;
                s->interval = 1 + qint64(rng.bounded(60));
                s->nextReview = now.addSecs(qint64(rng.bounded(20 * 86400)) - 10 * 86400);
                s->groupId = i % 10 == 0 ? QStringLiteral("default") : QStringLiteral("group_1");
                poolIds << id;
            }
            sentences.emplace_back(id, s);
        }
        storage.sentences().putAll(sentences);

        std::vector<std::pair<store::Key, std::shared_ptr<Word>>> words;
        for (int i = 0; i < benchCount(10000); ++i) {
            // Words alternate between "default" and "group_1" by i.
            auto w = Word::create(QStringLiteral("word%1").arg(i), i % 2 ? "default" : "group_1");
            w->interval = qint64(rng.bounded(40));
            w->nextReview = now.addSecs(qint64(rng.bounded(20 * 86400)) - 10 * 86400);
            words.emplace_back(w->word, w);
        }
        storage.words().putAll(words);

        // 300 000 reviews over two years, every one of the last 400 days included.
        std::vector<std::pair<store::Key, std::shared_ptr<ReviewHistory>>> history;
        for (int i = 0; i < benchCount(300000, 400); ++i) {
            // Records 0 to 399 are exactly i days old, so each of the last 400 days has at least
            // one review. The rest fall on random days within 730. An extra random offset of up to
            // an hour keeps timestamps apart.
            const qint64 daysAgo = i < 400 ? i : qint64(rng.bounded(730));
            const QDateTime at = now.addSecs(-daysAgo * 86400 - qint64(rng.bounded(3600)));
            const bool word = i % 3 == 0;
            // Every third review is of a word; the others cycle through the pool sentences. The id
            // combines the kind, the millisecond timestamp and the item.
            const QString item = word ? words[size_t(i) % words.size()].second->word : poolIds[i % poolIds.size()];
            const QString id = QStringLiteral("%1_%2_%3").arg(word ? "wh" : "sh").arg(at.toMSecsSinceEpoch()).arg(item);
            history.emplace_back(id, ReviewHistory::create(id, word ? "word" : "sentence", item, "good", at, 1, 3, 2.5, 2.5,
                                                           i % 2 ? "default" : "group_1"));
        }
        // Written in the order reviews happen, as a real history box grows.
        std::sort(history.begin(), history.end(),
                  [](const auto &a, const auto &b) { return a.second->reviewedAt < b.second->reviewedAt; });
        storage.reviewHistory().putAll(history);
    }

