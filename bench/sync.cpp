// The sync engine on a large library against the fake service, which runs on its own
// thread so that only the client's time is measured: the CPU time of the whole process
// less the service's thread, so the network thread Qt runs for the client counts too.
//  1. a full first sync of 50 000 sentences, 10 000 words, 100 000 histories and 20 000
//     links, against the floor of encoding and decoding the same records as JSON once
//     (the median of three such floors);
//  2. a sync run that pulls 5 000 sentence deletions into that library (nothing else
//     changed), against one linear pass over the boxes the deletions reach (sentences,
//     links, histories; the median of five passes).
//  3. for scale, as many removals again (other sentences, their links and histories)
//     when which records go is already known: what the removals cost with nothing to
//     find.
// Prints both ratios and the UI thread's share of each. Goals: the full sync at most 2x
// its floor over all client threads and 1.5x on the UI thread alone; in the deletion
// pull, the merge and the removals (the pull less the same pull with nothing left to
// remove) at most 2 linear passes.
#include "main/startup.h"
#include "smoke.h"
#include "models/sync_models.h"
#include "services/cloud/api_client.h"
#include "services/storage/storage_service.h"
#include "services/sync/sync_service.h"
#include "store/box_store.h"
#include "support/await_task.h"
#include "support/fake_service.h"
#include "utils/app_date_utils.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <algorithm>
#include <memory>

using namespace quorvel;

namespace {

const int kFolders = benchCount(100), kFiles = benchCount(1000), kSentences = benchCount(50000),
          kWords = benchCount(10000), kHistories = benchCount(100000), kLinks = benchCount(20000);
const int kDeletions = benchCount(5000);
const QString kToken = QStringLiteral("tok-bench");

double clockMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
double threadCpuMs() { return clockMs(CLOCK_THREAD_CPUTIME_ID); }

clockid_t serviceClock;
// Every thread of the process but the fake service's.
double clientCpuMs() { return clockMs(CLOCK_PROCESS_CPUTIME_ID) - clockMs(serviceClock); }

// Client time over the whole process and over the UI thread alone.
struct Span {
    double client = 0, ui = 0;
    static Span now() { return {clientCpuMs(), threadCpuMs()}; }
    Span since(const Span &start) const { return {client - start.client, ui - start.ui}; }
};

QString sentenceId(int i) { return QStringLiteral("s_%1").arg(i, 6, 10, QLatin1Char('0')); }
QString wordText(int i) { return QStringLiteral("word%1").arg(i); }

void generate(StorageService &st, const QDateTime &t0) {
    std::vector<std::pair<store::Key, std::shared_ptr<Folder>>> folders;
    for (int i = 0; i < kFolders; ++i) {
        const QString id = QStringLiteral("folder-%1").arg(i);
        folders.emplace_back(id, Folder::create(id, id, t0, i, t0));
    }
    st.folders().putAll(folders);
    std::vector<std::pair<store::Key, std::shared_ptr<AudioFile>>> files;
    for (int i = 0; i < kFiles; ++i) {
        const QString id = QStringLiteral("audio-%1").arg(i);
        files.emplace_back(id, AudioFile::create(id, QStringLiteral("folder-%1").arg(i % kFolders), "/music/" + id + ".mp3",
                                                 id + ".mp3", 300, t0, i, true, StorageType::external, t0));
    }
    st.audioFiles().putAll(files);
    std::vector<std::pair<store::Key, std::shared_ptr<Sentence>>> sentences;
    for (int i = 0; i < kSentences; ++i) {
        auto s = Sentence::create(sentenceId(i), QStringLiteral("audio-%1").arg(i % kFiles), i * 1000.0, i * 1000.0 + 900,
                                  QStringLiteral("This is sentence number %1 of the library.").arg(i), QStringLiteral("这是第%1句。").arg(i));
        s->inReviewPool = i % 5 == 0;
        s->nextReview = s->inReviewPool ? t0.addDays(i % 30) : QDateTime();
        s->updatedAt = t0;
        sentences.emplace_back(s->id, s);
    }
    st.sentences().putAll(sentences);
    std::vector<std::pair<store::Key, std::shared_ptr<Word>>> words;
    for (int i = 0; i < kWords; ++i) {
        auto w = Word::create(wordText(i), Group::kDefaultId, QStringLiteral("{\"translation\":\"释义 %1\"}").arg(i));
        w->nextReview = t0.addDays(i % 20);
        w->updatedAt = t0;
        words.emplace_back(w->word, w);
    }
    st.words().putAll(words);
    std::vector<std::pair<store::Key, std::shared_ptr<SentenceWord>>> links;
    for (int i = 0; i < kLinks; ++i) {
        auto l = SentenceWord::create(sentenceId(i * 2 % kSentences), wordText(i % kWords), t0);
        links.emplace_back(l->boxKey(), l);
    }
    st.sentenceWords().putAll(links);
    std::vector<std::pair<store::Key, std::shared_ptr<ReviewHistory>>> histories;
    for (int i = 0; i < kHistories; ++i) {
        const bool word = i % 5 == 4;
        const QString item = word ? wordText(i % kWords) : sentenceId(i % kSentences);
        const QString id = (word ? QStringLiteral("wh_%1_") : QStringLiteral("sh_%1_")).arg(i) + item;
        histories.emplace_back(id, ReviewHistory::create(id, word ? "word" : "sentence", item, "good", t0.addSecs(-i), 1, 3,
                                                         2.5, 2.6, Group::kDefaultId));
    }
    st.reviewHistory().putAll(histories);
}

// The floor of the full sync: every record encoded to JSON text and decoded again, once.
double jsonFloorMs(StorageService &st) {
    const double start = threadCpuMs();
    QJsonArray all;
    st.folders().forEach([&](const Folder &r) { all.append(syncwire::toWire(r)); });
    st.audioFiles().forEach([&](const AudioFile &r) { all.append(syncwire::toWire(r)); });
    st.groups().forEach([&](const Group &r) { all.append(syncwire::toWire(r)); });
    st.sentences().forEach([&](const Sentence &r) { all.append(syncwire::toWire(r)); });
    st.words().forEach([&](const Word &r) { all.append(syncwire::toWire(r)); });
    st.sentenceWords().forEach([&](const SentenceWord &r) { all.append(syncwire::toWire(r)); });
    st.reviewHistory().forEach([&](const ReviewHistory &r) { all.append(syncwire::toWire(r)); });
    const QByteArray text = QJsonDocument(all).toJson(QJsonDocument::Compact);
    const QJsonArray back = QJsonDocument::fromJson(text).array();
    if (back.size() != all.size()) std::fprintf(stderr, "floor: round trip lost records\n");
    return threadCpuMs() - start;
}

double onePassMs(StorageService &st) {
    const double start = threadCpuMs();
    qint64 sum = 0;
    st.sentences().forEach([&](const Sentence &s) { sum += s.audioFileId.size(); });
    st.sentenceWords().forEach([&](const SentenceWord &l) { sum += l.sentenceId.size(); });
    st.reviewHistory().forEach([&](const ReviewHistory &h) { sum += h.itemId.size(); });
    const double ms = threadCpuMs() - start;
    if (sum == 42) std::fprintf(stderr, " ");
    return ms;
}

// Evicts the boxes from the caches by writing a 256 MB buffer (1 MB in the smoke run).
void sweepCaches() {
    static std::vector<char> sweep(size_t(benchSmoke() ? 1 : 256) << 20);
    for (size_t at = 0; at < sweep.size(); at += 64) sweep[at] = char(sweep[at] + 1);
}

// The pull meets the boxes cold (its network traffic has evicted them), so the pass is
// timed cold as well, after sweeping the caches. A pass takes about 12 ms, short enough
// for a scheduling hiccup to double it: median of 5.
double linearPassMs(StorageService &st) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        sweepCaches();
        runs.push_back(onePassMs(st));
    }
    std::sort(runs.begin(), runs.end());
    return runs[2];
}

// With QUORVEL_PERF_CTL naming the control FIFO of `perf record -D -1 --control
// fifo:...`, only the deletion pull is profiled (the full sync with QUORVEL_PERF_FULL=1).
void perfControl(const char *command, bool full = false) {
    if (full != !qEnvironmentVariableIsEmpty("QUORVEL_PERF_FULL")) return;
    const QByteArray fifo = qgetenv("QUORVEL_PERF_CTL");
    if (fifo.isEmpty()) return;
    if (FILE *f = std::fopen(fifo.constData(), "w")) {
        std::fprintf(f, "%s\n", command);
        std::fclose(f);
    }
}

// A set of addresses asked once per entry of a box: one probe into a flat table.
class AddressSet {
public:
    void insert(const void *p) {
        size_t at = slot(p);
        while (m_slots[at] && m_slots[at] != p) at = (at + 1) & kMask;
        if (!m_slots[at]) ++m_count;
        m_slots[at] = p;
    }
    bool contains(const void *p) const {
        for (size_t at = slot(p); m_slots[at]; at = (at + 1) & kMask)
            if (m_slots[at] == p) return true;
        return false;
    }
    size_t size() const { return m_count; }

private:
    static constexpr size_t kMask = (size_t(1) << 16) - 1;   // over three times the removals
    static size_t slot(const void *p) { return size_t((quint64(quintptr(p)) * 0x9e3779b97f4a7c15ull) >> 48) & kMask; }
    std::vector<const void *> m_slots = std::vector<const void *>(kMask + 1, nullptr);
    size_t m_count = 0;
};

// The removals' own cost: as many sentences as the pull removes, with their links and
// histories, deleted when which records go is already known (found beforehand, untimed).
// Each box is walked once over its entries, comparing addresses, without reading any
// other record. Boxes cold, as for the pull.
double knownRemovalsMs(StorageService &st, int *removed) {
    AddressSet doomed;
    QSet<QString> ids;
    for (int i = 0; i < kDeletions; ++i) {
        const QString id = sentenceId(i * 10 + 2);
        if (const auto s = st.sentences().get(id)) {
            doomed.insert(s.get());
            ids.insert(id);
        }
    }
    st.sentenceWords().forEach([&](const SentenceWord &l) {
        if (ids.contains(l.sentenceId)) doomed.insert(&l);
    });
    st.reviewHistory().forEach([&](const ReviewHistory &h) {
        if (h.itemType == QLatin1String("sentence") && ids.contains(h.itemId)) doomed.insert(&h);
    });
    *removed = int(doomed.size());
    // Obsolete frames left by the earlier runs would make these deletions compact boxes
    // the pull did not compact.
    st.sentences().base()->compact();
    st.sentenceWords().base()->compact();
    st.reviewHistory().base()->compact();
    sweepCaches();
    const auto known = [&doomed](const store::Value &v) {
        const auto *held = v.tryAs<std::shared_ptr<store::StoredObject>>();
        return held && doomed.contains(held->get());
    };
    const double start = threadCpuMs();
    st.sentences().base()->deleteWhere(known);
    st.sentenceWords().base()->deleteWhere(known);
    st.reviewHistory().base()->deleteWhere(known);
    return threadCpuMs() - start;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "*.debug=false");

    // The fake service lives on its own thread: its work does not count as the client's.
    QThread serviceThread;
    serviceThread.start();
    QObject context;
    context.moveToThread(&serviceThread);
    FakeService *service = nullptr;
    QMetaObject::invokeMethod(&context, [&service] {
        service = new FakeService;
        pthread_getcpuclockid(pthread_self(), &serviceClock);
    }, Qt::BlockingQueuedConnection);

    QTemporaryDir dir;
    store::BoxStore boxes;
    StorageService storage(boxes);
    Startup::run(boxes, storage, dir.path());
    const QDateTime t0 = AppDateUtils::now().addDays(-1);
    generate(storage, t0);
    auto settings = storage.getSettings();
    settings->token = kToken;
    settings->userId = QStringLiteral("user-1");
    storage.saveSettings(settings);

    ApiClient api(storage);
    api.init(ApiClient::Options{service->baseUrl(), HttpTimeouts{std::chrono::seconds(60), std::chrono::seconds(60)}});
    SyncService sync(api, storage);

    // The floor moves by about 10 % from one measurement to the next: median of three.
    std::vector<double> floors;
    for (int i = 0; i < 3; ++i) floors.push_back(jsonFloorMs(storage));
    std::sort(floors.begin(), floors.end());
    const double floor = floors[1];
    perfControl("enable", true);
    Span start = Span::now();
    const SyncResult full = awaitTask(sync.sync({}));
    const Span fullMs = Span::now().since(start);
    perfControl("disable", true);
    if (!full.success) {
        std::fprintf(stderr, "full sync failed: %s\n", qPrintable(full.errorMessage));
        return 1;
    }

    // Another machine deletes 5 000 sentences; this one pulls the deletions.
    {
        ApiClient other(storage);
        other.init(ApiClient::Options{api.baseUrl(), api.timeouts()});
        const QDateTime later = AppDateUtils::now();
        for (int first = 0; first < kDeletions; first += 50) {
            QJsonArray slice;
            for (int i = first; i < first + 50; ++i) {
                auto s = std::make_shared<Sentence>(*storage.sentences().get(sentenceId(i * 10)));
                s->isDeleted = true;
                s->updatedAt = later;
                slice.append(syncwire::toWire(*s));
            }
            QJsonObject body;
            body.insert(QStringLiteral("table"), QStringLiteral("sentences"));
            body.insert(QStringLiteral("records"), slice);
            awaitTask(other.post(QStringLiteral("/api/sync/push"), body));
        }
    }
    const double passMs = linearPassMs(storage);
    // The pull itself, then the whole run it belongs to (which also pushes nothing new,
    // pulls the other tables and clears what is marked deleted: whole-box scans the
    // deletions do not change).
    const std::optional<QString> bookmark = sync._getLastSyncAt(synctable::sentences);
    perfControl("enable");
    start = Span::now();
    const int pulled = awaitTask(sync._pullTable(synctable::sentences, {}));
    const Span pullMs = Span::now().since(start);
    perfControl("disable");
    // The same pages once more, now that nothing they name is held: what the exchanges
    // and the reading of the pages cost without any removal.
    if (bookmark) sync._saveLastSyncAt(synctable::sentences, *bookmark);
    start = Span::now();
    awaitTask(sync._pullTable(synctable::sentences, {}));
    const Span againMs = Span::now().since(start);
    if (!qEnvironmentVariableIsEmpty("QUORVEL_BENCH_PULL_ONLY")) {
        std::printf("deletion pull: %.1f ms client CPU (UI thread %.1f)\n", pullMs.client, pullMs.ui);
        QMetaObject::invokeMethod(&context, [service] { delete service; }, Qt::BlockingQueuedConnection);
        serviceThread.quit();
        serviceThread.wait();
        return 0;
    }
    start = Span::now();
    const SyncResult deletionRun = awaitTask(sync.sync({}));
    const Span runMs = Span::now().since(start);
    if (!deletionRun.success) {
        std::fprintf(stderr, "sync run failed: %s\n", qPrintable(deletionRun.errorMessage));
        return 1;
    }

    const int sentencesLeft = storage.sentences().length();
    int knownCount = 0;
    const double knownMs = knownRemovalsMs(storage, &knownCount);

    std::printf("full sync: %.1f ms client CPU (UI thread %.1f), JSON floor %.1f ms, ratio %.2f (goal <= 2; UI thread alone %.2f, goal <= 1.5)\n",
                fullMs.client, fullMs.ui, floor, fullMs.client / floor, fullMs.ui / floor);
    std::printf("deletion pull (%d records, %d sentences left): %.1f ms client CPU (UI thread %.1f), linear pass %.1f ms, "
                "ratio %.2f (UI thread alone %.2f)\n",
                pulled, sentencesLeft, pullMs.client, pullMs.ui, passMs, pullMs.client / passMs, pullMs.ui / passMs);
    std::printf("  of which the 100 exchanges and reading the pages (the same pull again, nothing left to remove): %.1f ms "
                "(UI thread %.1f); the merge and the removals: %.1f ms, %.2f linear passes (goal <= 2)\n",
                againMs.client, againMs.ui, pullMs.client - againMs.client, (pullMs.client - againMs.client) / passMs);
    std::printf("  the sync run after it (push selection, empty pulls, clean-up scans): %.1f ms, %.2f linear passes\n",
                runMs.client, runMs.client / passMs);
    std::printf("  the removals alone, as many records (%d) already known, found by address: %.1f ms, %.2f linear passes\n",
                knownCount, knownMs, knownMs / passMs);

    QMetaObject::invokeMethod(&context, [service] { delete service; }, Qt::BlockingQueuedConnection);
    serviceThread.quit();
    serviceThread.wait();
    return 0;
}
