// quorvel-seed DIR RECORDS.json: fills a data directory with records for the road tests,
// through the same start-up and storage service the application uses. The description is made
// by the test at run time (folders, audio files, sentences, words, links, groups and
// review history), so no data directory is ever committed.
//
// Times are relative to now: "dueInDays" (-1 = due yesterday) and "daysAgo" for history.
#include "main/startup.h"
#include "models/records.h"
#include "services/storage/storage_service.h"
#include "services/storage/store_lifecycle_service.h"
#include "store/box_store.h"
#include "utils/app_date_utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

using namespace quorvel;

namespace {

// Offsets the current time by dueInDays whole or fractional days, as seconds; a missing key
// defaults to -1, so the item falls due one day ago. Example: dueInDays 2 gives now + 172800 s,
// and 0.5 gives now + 43200 s, since the double is multiplied before truncation.
QDateTime dueAt(const QJsonObject &o) {
    return AppDateUtils::now().addSecs(qint64(o.value("dueInDays").toDouble(-1) * 86400));
}

// Each kind of record is read from its own array in the description; a missing array reads as
// empty and adds nothing. Groups and folders are stored first, then audio files, sentences, words,
// links and history, in that order.
void seed(StorageService &storage, const QJsonObject &records) {
    // One instant serves as the creation time of every group, folder, audio file and link, and as
    // the base that history offsets count back from.
    const QDateTime now = AppDateUtils::now();
    for (const auto v : records.value("groups").toArray()) {
        const QJsonObject g = v.toObject();
        storage.addGroup(Group::create(g["id"].toString(), g["name"].toString(), now, now));
    }
    // Shared by folders and audio files, so with two folders and three files the folders get
    // orders 0 and 1 and the files 2, 3 and 4.
    qint64 order = 0;
    for (const auto v : records.value("folders").toArray()) {
        const QJsonObject f = v.toObject();
        storage.addFolder(Folder::create(f["id"].toString(), f["name"].toString(), now, order++));
    }
    for (const auto v : records.value("audioFiles").toArray()) {
        const QJsonObject f = v.toObject();
        // A missing duration becomes 1.
        storage.addAudioFile(AudioFile::create(f["id"].toString(), f["folderId"].toString(), f["path"].toString(),
                                               f["name"].toString(), f["duration"].toInteger(1), now, order++));
    }
    // Sentences are gathered and stored in a single addSentences call, which is skipped when there
    // are none.
    std::vector<std::shared_ptr<Sentence>> sentences;
    for (const auto v : records.value("sentences").toArray()) {
        const QJsonObject s = v.toObject();
        auto sentence = Sentence::create(s["id"].toString(), s["audioFileId"].toString(), s["start"].toDouble(),
                                         s["end"].toDouble(), s["english"].toString(), s["chinese"].toString());
        // Only sentences that carry dueInDays enter the review pool; for them interval defaults to
        // 1 and the group to "default", while other sentences keep what Sentence::create gives
        // them.
        if (s.contains("dueInDays")) {
            sentence->inReviewPool = true;
            sentence->nextReview = dueAt(s);
            sentence->interval = s["interval"].toInteger(1);
            sentence->groupId = s["group"].toString(QStringLiteral("default"));
        }
        sentences.push_back(sentence);
    }
    if (!sentences.empty()) storage.addSentences(sentences);
    for (const auto v : records.value("words").toArray()) {
        const QJsonObject w = v.toObject();
        std::optional<QString> meaning;
        // An object meaning is stored as compact JSON text, a string as it is, and any other value
        // leaves the meaning empty.
        if (w["meaning"].isObject()) meaning = QString::fromUtf8(QJsonDocument(w["meaning"].toObject()).toJson(QJsonDocument::Compact));
        else if (w["meaning"].isString()) meaning = w["meaning"].toString();
        auto word = Word::create(w["word"].toString(), w["group"].toString(QStringLiteral("default")), meaning);
        // Every word gets an interval (default 0) and a due time, so a word without dueInDays is
        // due yesterday.
        word->interval = w["interval"].toInteger(0);
        word->nextReview = dueAt(w);
        storage.addWord(word);
    }
    for (const auto v : records.value("links").toArray()) {
        const QJsonObject l = v.toObject();
        storage.addSentenceWord(SentenceWord::create(l["sentenceId"].toString(), l["word"].toString(), now));
    }
    // Counts across all history entries, so ids stay distinct even when two records share item and
    // timestamp, e.g. "wh_<ms>_w1_1" and "wh_<ms>_w1_2".
    int serial = 0;
    for (const auto v : records.value("history").toArray()) {
        const QJsonObject h = v.toObject();
        // A missing daysAgo reads as 0, placing the history at the shared now.
        const QDateTime at = now.addSecs(-qint64(h["daysAgo"].toDouble() * 86400));
        // Each entry expands into count records (default 1), all with the same timestamp and
        // rating.
        for (int i = 0; i < h["count"].toInt(1); ++i) {
            const QString type = h["itemType"].toString(QStringLiteral("word"));
            const QString id = (type == QLatin1String("word") ? QStringLiteral("wh_") : QStringLiteral("sh_")) +
                               QString::number(at.toMSecsSinceEpoch()) + QStringLiteral("_%1_%2").arg(h["itemId"].toString()).arg(++serial);
            storage.addReviewHistory(ReviewHistory::create(id, type, h["itemId"].toString(), h["rating"].toString(QStringLiteral("good")),
                                                           at, 1, 3, 2.5, 2.5, h["group"].toString(QStringLiteral("default"))));
        }
    }
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // Drops the program name; exactly DIR and RECORDS.json are required, a usage error exits with
    // 2 and other failures with 1.
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2) {
        QTextStream(stderr) << "Usage: quorvel-seed DIR RECORDS.json\n";
        return 2;
    }
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << "Cannot read " << args[1] << '\n';
        return 1;
    }
    // Text that is not valid JSON, or whose top level is not an object, yields an empty object, so
    // nothing is seeded and the run still exits with 0.
    const QJsonObject records = QJsonDocument::fromJson(file.readAll()).object();
    store::BoxStore boxes;
    StorageService storage(boxes);
    try {
        // Any outcome other than Ready is reported with the already-running message and exit code
        // 1, before any record is written.
        if (Startup::run(boxes, storage, args[0]) != Startup::Outcome::Ready) {
            QTextStream(stderr) << Startup::alreadyRunningMessage() << '\n';
            return 1;
        }
        seed(storage, records);
    } catch (const std::exception &e) {
        QTextStream(stderr) << "Seeding failed: " << e.what() << '\n';
        return 1;
    }
    // Reached only after seeding succeeded.
    StoreLifecycleService::closeAll(boxes);
    return 0;
}
