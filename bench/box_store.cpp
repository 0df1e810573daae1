// Box store against SQLite on the same Sentence records, in one run:
//  (a) single-record puts (one append per put) vs autocommit INSERT OR REPLACE in WAL mode;
//  (b) open + load of a 200 000-sentence box vs SELECT of every row into memory, and a bare
//      read + crc32 of the box file as the floor;
//  (c) one putAll of 10 000 records vs one transaction of 10 000 INSERT OR REPLACE.
// The resident memory of the loaded box is measured in a fresh child process, so that the
// allocator state left behind by the data generation and the other runs cannot blur it.
// Both sides store the same bytes: SQLite's value column holds encodeValue's output.

#include "models/records.h"
#include "smoke.h"
#include "store/box_store.h"
#include "store/type_registry.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using quorvel::Sentence;
using quorvel::store::BoxStore;
using quorvel::store::ByteWriter;
using quorvel::store::Key;
using quorvel::store::Value;

namespace {

const int kPutCount = benchCount(100000);
const int kLoadCount = benchCount(200000);
const int kBatchCount = benchCount(10000);
const QString kBoxName = QStringLiteral("sentences");

using Clock = std::chrono::steady_clock;
// Returns the seconds elapsed since t0 on the monotonic clock. Every benchmark is registered with
// UseManualTime and passes this value to SetIterationTime, so only the span between t0 and this
// call is counted. Directory creation, store teardown and file removal around that span stay out
// of the figures.
double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// ---------------------------------------------------------------------------------------
// Data: deterministic, with the sizes real subtitles produce.

std::vector<std::shared_ptr<Sentence>> makeSentences(int n) {
    // English vocabulary. Each word is picked uniformly by index, so short function words and long
    // words are equally likely.
    static const char *const words[] = {
        "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with", "be",
        "by", "on", "not", "he", "I", "this", "are", "or", "his", "from", "at", "which", "but",
        "have", "an", "had", "they", "you", "were", "their", "one", "all", "we", "can", "her",
        "has", "there", "been", "if", "more", "when", "will", "would", "who", "so", "no",
        "morning", "coffee", "station", "remember", "yesterday", "beautiful", "question",
        "understand", "together", "important", "weather", "tomorrow", "listening", "practice"};
    // Pool for the Chinese text. Each character is picked uniformly by its QChar index.
    static const QString cjk = QStringLiteral(
        "的一是不了人我在有他这中大来上个国到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可她里后"
        "小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面公同三已老从动两长知民"
        "样现分将外但身些与高意进把法此实回二理美点月明其种声全工己话儿者向情部正名定女问力机给等几很业最间新什打便位因重被走电四第门相次东政海口使");
    // The seed is fixed and the generator is local, so every call yields the same sequence. That
    // makes runs comparable, and it means makeSentences(8) in rssProbe produces exactly the first
    // eight records of the full set.
    std::mt19937_64 rng(20240611);
    // Both bounds are inclusive, so pick(60, 100) can return 60 or 100.
    auto pick = [&rng](int lo, int hi) { return int(std::uniform_int_distribution<int>(lo, hi)(rng)); };
    const int wordCount = int(sizeof(words) / sizeof(words[0]));

    std::vector<std::shared_ptr<Sentence>> out;
    out.reserve(size_t(n));
    // Creation times start at base and advance 37 ms per record. For example, i = 801 gives
    // created = base + 29637.
    const qint64 base = 1700000000000LL;
    for (int i = 0; i < n; ++i) {
        auto s = std::make_shared<Sentence>();
        const qint64 created = base + qint64(i) * 37;
        // The id is built from created, the position within a run of 800, and eight random hex
        // digits. For i = 801 it reads s_<base+29637>_1_<hex8>, so ids grow with i.
        s->id = QStringLiteral("s_%1_%2_%3").arg(created).arg(i % 800).arg(quint32(rng()), 8, 16, QLatin1Char('0'));
        // The time part of the audio id changes every 800 records: i 0 to 799 use base, and 800 to
        // 1599 use base + 1000. The four-hex-digit suffix is drawn per record, so full audio ids
        // differ even within one run of 800.
        s->audioFileId = QStringLiteral("a_%1_%2").arg(base + (i / 800) * 1000).arg(quint32(rng() & 0xffff), 4, 16, QLatin1Char('0'));
        // Start times are 3.5 s apart by position within the run, plus up to 999 ms of jitter.
        // Each end time falls 1.2 to 4.8 s after its start.
        s->startTime = (i % 800) * 3500.0 + pick(0, 999);
        s->endTime = s->startTime + pick(1200, 4800);

        // The target length is 60 to 100 characters. Words are appended with spaces until the text
        // reaches the target, which can overshoot it by up to one word.
        const int target = pick(60, 100);
        QString en;
        while (en.size() < target) {
            if (!en.isEmpty()) en += QLatin1Char(' ');
            en += QLatin1String(words[pick(0, wordCount - 1)]);
        }
        // Truncating to target - 1 and appending the period gives exactly target characters; a
        // word may be cut in the middle. The text is never empty here, so capitalising en[0] is
        // always in range.
        en.truncate(target - 1);
        en += QLatin1Char('.');
        en[0] = en[0].toUpper();
        s->englishText = en;

        // The Chinese text has cjkLen - 1 random characters plus the closing full stop, 20 to 40
        // characters in all.
        const int cjkLen = pick(20, 40);
        QString zh;
        zh.reserve(cjkLen);
        for (int k = 0; k < cjkLen - 1; ++k) zh += cjk[pick(0, int(cjk.size()) - 1)];
        zh += QChar(0x3002);  // 。
        s->chineseText = zh;

        // Every third record is in the review pool, and only those records get a nextReview.
        // easeFactor runs from 1.30 to 3.00 in steps of 0.01.
        s->inReviewPool = (i % 3) == 0;
        s->interval = pick(1, 30);
        s->easeFactor = 1.3 + pick(0, 170) / 100.0;
        // nextReview falls 1 to 30 whole days after creation, and updatedAt falls within one day
        // after creation.
        if (s->inReviewPool) s->nextReview = QDateTime::fromMSecsSinceEpoch(created + qint64(pick(1, 30)) * 86400000LL, Qt::UTC);
        s->updatedAt = QDateTime::fromMSecsSinceEpoch(created + pick(0, 86400000), Qt::UTC);
        out.push_back(std::move(s));
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Small helpers.

fs::path makeTempDir(const char *tag) {
    // mkdtemp overwrites the trailing XXXXXX in place with a unique suffix and creates the
    // directory. The filled-in template is the path returned; on failure it throws.
    std::string templ = (fs::temp_directory_path() / (std::string("quorvel-bench-") + tag + "-XXXXXX")).string();
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    return templ;
}

QString qpath(const fs::path &p) { return QString::fromStdString(p.string()); }

// Scans /proc/self/status for the line that starts with field and parses the number after it.
// strtol skips the padding, so "VmRSS:   123456 kB" yields 123456. Returns -1 if the field is
// absent or the file cannot be read.
long statusKb(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
    return -1;
}
long rssKb() { return statusKb("VmRSS:"); }

// SQLITE_OK, SQLITE_DONE and SQLITE_ROW all count as success, so one helper can wrap open, exec,
// prepare and step. On failure, the message comes from the handle when there is one, otherwise
// from the code itself.
void check(int rc, sqlite3 *db, const char *what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

void exec(sqlite3 *db, const char *sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

// Both sides write durably at a comparable level. WAL with synchronous=NORMAL means each
// autocommit INSERT does not wait for a sync of its own. The table is created only when create is
// set.
sqlite3 *openSqlite(const fs::path &file, bool create) {
    sqlite3 *db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "sqlite3_open");
    exec(db, "PRAGMA journal_mode=WAL");
    exec(db, "PRAGMA synchronous=NORMAL");
    if (create) exec(db, "CREATE TABLE IF NOT EXISTS sentences (key TEXT PRIMARY KEY, value BLOB NOT NULL)");
    return db;
}

// Prepared INSERT OR REPLACE that encodes each record exactly as a box frame's value.
class SqliteWriter {
public:
    // Prepares the statement once; every insert then reuses it by binding, stepping and resetting.
    // The registry is held by reference and must outlive the writer.
    SqliteWriter(sqlite3 *db, const quorvel::store::TypeRegistry &types) : m_db(db), m_types(types) {
        check(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO sentences (key, value) VALUES (?1, ?2)", -1, &m_stmt, nullptr),
              db, "prepare insert");
    }
    ~SqliteWriter() { sqlite3_finalize(m_stmt); }

    // Encodes into the reused m_buf, so the blob is identical to a box frame's value. The key is
    // bound with SQLITE_TRANSIENT because the local QByteArray dies at return. The blob is bound
    // without a copy, since m_buf is not touched again until after the step.
    void insert(const std::shared_ptr<Sentence> &s) {
        m_buf.clear();
        quorvel::store::encodeValue(m_buf, Value(s), m_types);
        const QByteArray key = s->id.toUtf8();
        sqlite3_bind_text(m_stmt, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(m_stmt, 2, m_buf.data(), int(m_buf.size()), SQLITE_STATIC);
        check(sqlite3_step(m_stmt), m_db, "insert");
        // Reset lets the statement be stepped again; the old bindings stay in place until the next
        // insert replaces them.
        sqlite3_reset(m_stmt);
    }

private:
    sqlite3 *m_db;
    const quorvel::store::TypeRegistry &m_types;
    sqlite3_stmt *m_stmt = nullptr;
    ByteWriter m_buf{1024};
};

// A store with every record codec, in its own directory.
struct Store {
    // Registers all record codecs, then points the store at dir. Callers open boxes only after
    // construction.
    explicit Store(const fs::path &dir) {
        quorvel::registerRecordCodecs(store);
        store.setStorageDirectory(qpath(dir));
    }
    BoxStore store;
};

// ---------------------------------------------------------------------------------------
// Shared state of one run.

struct Fixture {
    fs::path root;
    std::vector<std::shared_ptr<Sentence>> sentences;     // kLoadCount records
    fs::path loadDir;                                       // holds sentences.qbox with all of them
    fs::path loadDb;                                        // the same rows in SQLite
    // Counter behind freshDir, giving run0, run1 and so on. Every timed run therefore writes into
    // a directory that has never held data.
    int scratch = 0;

    fs::path freshDir() {
        fs::path d = root / ("run" + std::to_string(scratch++));
        fs::create_directories(d);
        return d;
    }
};
// Benchmarks are plain functions registered by pointer, so they reach the shared data through this
// pointer. main sets it before registering and clears it after the run.
Fixture *g_fx = nullptr;

// Writes every generated sentence to the box in putAll batches of 5000. The i + 1 check flushes a
// partial last batch, so 200 000 records make 40 batches. The box is closed and the store
// destroyed when the block ends, before SQLite is filled.
void buildLoadData(Fixture &fx) {
    fx.loadDir = fx.root / "load";
    {
        Store s(fx.loadDir);
        auto box = s.store.openBox<Sentence>(kBoxName);
        std::vector<std::pair<Key, std::shared_ptr<Sentence>>> batch;
        for (size_t i = 0; i < fx.sentences.size(); ++i) {
            batch.emplace_back(Key(fx.sentences[i]->id), fx.sentences[i]);
            if (batch.size() == 5000 || i + 1 == fx.sentences.size()) {
                box.putAll(batch);
                batch.clear();
            }
        }
        box.close();
    }
    fx.loadDb = fx.root / "load.sqlite";
    sqlite3 *db = openSqlite(fx.loadDb, true);
    {
        // This BoxStore is used only for its type registry, so the SQLite rows hold the same
        // encoded bytes as the box.
        BoxStore types;
        quorvel::registerRecordCodecs(types);
        SqliteWriter w(db, types.types());
        // All rows go in one transaction, because this is setup and not measured.
        exec(db, "BEGIN");
        for (const auto &s : fx.sentences) w.insert(s);
        exec(db, "COMMIT");
    }
    // TRUNCATE folds the WAL into the main database file and empties the WAL, so the read-only
    // load benchmark reads a fully checkpointed database.
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
}

// ---------------------------------------------------------------------------------------
// (a) one append per put

void BM_PutBox(benchmark::State &state) {
    // Each iteration gets a new store in a new directory, so every put appends to an empty box.
    // Only the put loop is timed; the store is destroyed at the closing brace, before the
    // directory is removed.
    for (auto _ : state) {
        const fs::path dir = g_fx->freshDir();
        {
            Store s(dir);
            auto box = s.store.openBox<Sentence>(kBoxName);
            const auto t0 = Clock::now();
            for (int i = 0; i < kPutCount; ++i) box.put(Key(g_fx->sentences[size_t(i)]->id), g_fx->sentences[size_t(i)]);
            state.SetIterationTime(secondsSince(t0));
        }
        fs::remove_all(dir);
    }
    // Items processed makes the console report puts per second.
    state.SetItemsProcessed(state.iterations() * kPutCount);
}

// There is no BEGIN here, so each insert is its own autocommit transaction. That is the
// single-record counterpart of BM_PutBox.
void BM_PutSqlite(benchmark::State &state) {
    for (auto _ : state) {
        const fs::path dir = g_fx->freshDir();
        {
            BoxStore types;
            quorvel::registerRecordCodecs(types);
            sqlite3 *db = openSqlite(dir / "db.sqlite", true);
            {
                SqliteWriter w(db, types.types());
                const auto t0 = Clock::now();
                for (int i = 0; i < kPutCount; ++i) w.insert(g_fx->sentences[size_t(i)]);
                state.SetIterationTime(secondsSince(t0));
            }
            sqlite3_close(db);
        }
        fs::remove_all(dir);
    }
    state.SetItemsProcessed(state.iterations() * kPutCount);
}

// ---------------------------------------------------------------------------------------
// (b) open + load

void BM_LoadBox(benchmark::State &state) {
    // The timed span covers constructing the store, which includes codec registration, and
    // openBox, which loads every record. The length check turns a partial load into a reported
    // error instead of a faster time.
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto s = std::make_unique<Store>(g_fx->loadDir);
        auto box = s->store.openBox<Sentence>(kBoxName);
        state.SetIterationTime(secondsSince(t0));
        if (box.length() != kLoadCount) state.SkipWithError("box lost records");
        box = {};
        s.reset();  // closing and freeing 200 000 records is not part of the load
    }
    state.SetItemsProcessed(state.iterations() * kLoadCount);
}

// The timed span covers open, prepare, stepping every row, finalize and close. Keys and values are
// copied into std::string because SQLite's column pointers are valid only until the next step.
void BM_LoadSqlite(benchmark::State &state) {
    for (auto _ : state) {
        std::vector<std::pair<std::string, std::string>> rows;
        const auto t0 = Clock::now();
        sqlite3 *db = nullptr;
        check(sqlite3_open_v2(g_fx->loadDb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
        sqlite3_stmt *st = nullptr;
        check(sqlite3_prepare_v2(db, "SELECT key, value FROM sentences", -1, &st, nullptr), db, "prepare select");
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const auto *k = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            const int kn = sqlite3_column_bytes(st, 0);
            const auto *v = static_cast<const char *>(sqlite3_column_blob(st, 1));
            const int vn = sqlite3_column_bytes(st, 1);
            rows.emplace_back(std::string(k, size_t(kn)), std::string(v, size_t(vn)));
        }
        // The loop leaves on the first non-ROW code. check accepts SQLITE_DONE and throws on any
        // error.
        check(rc, db, "select");
        sqlite3_finalize(st);
        sqlite3_close(db);
        state.SetIterationTime(secondsSince(t0));
        if (rows.size() != size_t(kLoadCount)) state.SkipWithError("sqlite lost rows");
    }
    state.SetItemsProcessed(state.iterations() * kLoadCount);
}

// The least any loader of this file has to do: read it and check its bytes (zlib's
// crc32, as the file format names it). The file is hot in the page cache, as it is for
// the loads, and the buffer is allocated and touched once before the timed runs: fresh
// pages made the floor swing by more than a factor of two from run to run.
void BM_LoadFloor(benchmark::State &state) {
    const std::string file = (g_fx->loadDir / "sentences.qbox").string();
    const size_t size = size_t(fs::file_size(file));
    std::vector<char> buf(size, 0);
    const auto readAndCheck = [&] {
        // The read loop handles short reads and stops at end of file or on an error. The checksum
        // then covers only the bytes actually read.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, buf.data() + done, size - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        ::close(fd);
        uLong c = crc32(0L, Z_NULL, 0);
        c = crc32(c, reinterpret_cast<const Bytef *>(buf.data()), uInt(done));
        // DoNotOptimize keeps the checksum from being discarded as unused, which would let the CRC
        // work vanish from the floor.
        benchmark::DoNotOptimize(c);
    };
    readAndCheck();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        readAndCheck();
        state.SetIterationTime(secondsSince(t0));
    }
}

// ---------------------------------------------------------------------------------------
// (c) one batch

void BM_PutAllBox(benchmark::State &state) {
    // The batch is built once, outside the timed loop. Each of the 10 iterations writes it to a
    // fresh directory, so putAll always inserts 10 000 new keys.
    std::vector<std::pair<Key, std::shared_ptr<Sentence>>> batch;
    for (int i = 0; i < kBatchCount; ++i) batch.emplace_back(Key(g_fx->sentences[size_t(i)]->id), g_fx->sentences[size_t(i)]);
    for (auto _ : state) {
        const fs::path dir = g_fx->freshDir();
        {
            Store s(dir);
            auto box = s.store.openBox<Sentence>(kBoxName);
            const auto t0 = Clock::now();
            box.putAll(batch);
            state.SetIterationTime(secondsSince(t0));
        }
        fs::remove_all(dir);
    }
    state.SetItemsProcessed(state.iterations() * kBatchCount);
}

// The registry is built once. BEGIN and COMMIT lie inside the timed span, so the commit's cost is
// counted just as putAll's is.
void BM_PutAllSqlite(benchmark::State &state) {
    BoxStore types;
    quorvel::registerRecordCodecs(types);
    for (auto _ : state) {
        const fs::path dir = g_fx->freshDir();
        sqlite3 *db = openSqlite(dir / "db.sqlite", true);
        {
            SqliteWriter w(db, types.types());
            const auto t0 = Clock::now();
            exec(db, "BEGIN");
            for (int i = 0; i < kBatchCount; ++i) w.insert(g_fx->sentences[size_t(i)]);
            exec(db, "COMMIT");
            state.SetIterationTime(secondsSince(t0));
        }
        sqlite3_close(db);
        fs::remove_all(dir);
    }
    state.SetItemsProcessed(state.iterations() * kBatchCount);
}

// ---------------------------------------------------------------------------------------
// Resident memory of a loaded box, measured in a child process started just for it.

int rssProbe(const char *dir) {
    // The measured store is constructed before the baseline, so its construction is not counted.
    Store s{fs::path(dir)};
    {
        // Touch every code path once (codecs, UTF-8 decoding, dates) so that one-time
        // library initialisation is not counted as box memory.
        Store warm{fs::path(dir) / "warm"};
        auto w = warm.store.openBox<Sentence>(QStringLiteral("warm"));
        for (auto &x : makeSentences(8)) w.put(Key(x->id), x);
        w.close();
        // closeAll followed by a reopen exercises the load path once on a small file, then the
        // warm-up box and its directory are deleted.
        warm.store.closeAll();
        auto again = warm.store.openBox<Sentence>(QStringLiteral("warm"));
        again.close();
        warm.store.deleteBoxFromDisk(QStringLiteral("warm"));
    }
    fs::remove_all(fs::path(dir) / "warm");
    // malloc_trim(0) returns freed heap pages to the kernel, so the baseline excludes memory left
    // over from the warm-up.
    malloc_trim(0);
    const long before = rssKb();
    // Resets the peak resident size to the current one, so the peak below is the load's.
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    auto box = s.store.openBox<Sentence>(kBoxName);
    const long peak = statusKb("VmHWM:");
    malloc_trim(0);  // the file image read for the load is freed; count what stays
    const long after = rssKb();
    // Prints one line: RSS growth in kB, the record count, and peak growth in kB. measureRss
    // parses exactly this format.
    std::printf("%ld %d %ld\n", after - before, box.length(), peak - before);
    return 0;
}

// -1 means not measured, and main then prints n/a. fileBytes is the size of the box file.
struct RssResult {
    double deltaBytes = -1;
    double peakBytes = -1;
    double fileBytes = 0;
};

// Starts this same executable through /proc/self/exe with --rss-probe and the directory, each
// quoted for the shell. The figures are kept only if all three fields parse and the child loaded
// all kLoadCount records; otherwise they stay at -1.
RssResult measureRss(const fs::path &dir) {
    RssResult r;
    r.fileBytes = double(fs::file_size(dir / "sentences.qbox"));
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string cmd = "'" + self + "' --rss-probe '" + dir.string() + "'";
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    long kb = -1, peakKb = -1;
    int count = 0;
    if (std::fscanf(p, "%ld %d %ld", &kb, &count, &peakKb) == 3 && count == kLoadCount) {
        r.deltaBytes = double(kb) * 1024.0;
        r.peakBytes = double(peakKb) * 1024.0;
    }
    ::pclose(p);
    return r;
}

// ---------------------------------------------------------------------------------------
// Reporting: keep the median real time of every benchmark's repetitions for the ratio
// table (the best of them swung with the machine's load from run to run).

class CapturingReporter : public benchmark::ConsoleReporter {
public:
    // A reporter handed to RunSpecifiedBenchmarks ignores --benchmark_color; colour only a terminal.
    CapturingReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    // Keeps only per-repetition results; RT_Iteration excludes aggregate rows such as mean or
    // median. Errored and empty runs are skipped. Results are keyed by the registered name, such
    // as "b/load_box", then forwarded to the console output.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
            // With manual time, real_accumulated_time is the sum of the SetIterationTime values.
            // Dividing by iterations gives seconds per iteration, so for c/putall that is one
            // batch.
            times[run.run_name.function_name].push_back(run.real_accumulated_time / double(run.iterations));
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Median of a sorted copy at index size/2. Five repetitions give the third value; an even
    // count gives the upper of the two middle values. Returns -1 when nothing was recorded.
    double seconds(const std::string &name) const {
        auto it = times.find(name);
        if (it == times.end() || it->second.empty()) return -1;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

private:
    std::map<std::string, std::vector<double>> times;
};

// Both arguments are in seconds. For the throughput rows, SQLite's time is the numerator, so
// sqlite 300 ms over box 100 ms prints 3.00. A value of zero or below, including the -1 from
// seconds, prints n/a.
void printRatio(const char *label, double num, double den, const char *goal, const char *numName, const char *denName) {
    if (num <= 0 || den <= 0) {
        std::printf("%-40s = n/a\n", label);
        return;
    }
    std::printf("%-40s = %6.2f  %-12s (%s %.1f ms, %s %.1f ms)\n", label, num / den, goal, numName, num * 1e3, denName,
                den * 1e3);
}

// Iteration counts are fixed: one for the full-size puts and loads, three for the floor and ten
// for the small batch. A smoke run does a single repetition.
void registerAll() {
    auto reg = [](const char *name, void (*fn)(benchmark::State &), int iterations, int repetitions) {
        benchmark::RegisterBenchmark(name, fn)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations)
            ->Repetitions(benchSmoke() ? 1 : repetitions);
    };
    reg("a/put_box", BM_PutBox, 1, 3);
    reg("a/put_sqlite", BM_PutSqlite, 1, 3);
    reg("b/load_box", BM_LoadBox, 1, 5);
    reg("b/load_sqlite", BM_LoadSqlite, 1, 5);
    reg("b/load_floor", BM_LoadFloor, 3, 7);
    reg("c/putall_box", BM_PutAllBox, 10, 5);
    reg("c/putall_sqlite", BM_PutAllSqlite, 10, 5);
}

} // namespace

int main(int argc, char **argv) {
    // The probe mode is checked before benchmark::Initialize, so the child neither parses
    // benchmark flags nor runs any benchmark; it needs exactly two arguments.
    if (argc == 3 && std::strcmp(argv[1], "--rss-probe") == 0) return rssProbe(argv[2]);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Fixture fx;
    fx.root = makeTempDir("box-store");
    g_fx = &fx;
    int rc = 0;
    try {
        std::fprintf(stderr, "Generating %d sentences in %s ...\n", kLoadCount, fx.root.c_str());
        fx.sentences = makeSentences(kLoadCount);
        buildLoadData(fx);
        // The probe runs once, after the load data exists and before any benchmark.
        const RssResult rss = measureRss(fx.loadDir);

        registerAll();
        CapturingReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);

        const auto t = [&](const char *n) { return reporter.seconds(n); };
        std::printf("\nBox store vs SQLite (median of the repetitions; %d puts, %d-record load, %d-record batch)\n",
                    kPutCount, kLoadCount, kBatchCount);
        printRatio("(a) put throughput box/sqlite", t("a/put_sqlite"), t("a/put_box"), "(goal >= 2)", "sqlite", "box");
        printRatio("(b) load sqlite/box", t("b/load_sqlite"), t("b/load_box"), "(goal >= 1.5)", "sqlite", "box");
        printRatio("(b) load box/floor", t("b/load_box"), t("b/load_floor"), "(goal <= 3)", "box", "floor");
        printRatio("(c) putAll throughput box/sqlite", t("c/putall_sqlite"), t("c/putall_box"), "(goal >= 2)", "sqlite",
                   "box");
        // Ratio of the memory that stays resident to the file size. For example, a 60 MiB RSS
        // growth over a 40 MiB file prints 1.50.
        if (rss.deltaBytes > 0)
            std::printf("%-40s = %6.2f  (RSS +%.1f MiB, file %.1f MiB)\n", "RSS of open box / file size",
                        rss.deltaBytes / rss.fileBytes, rss.deltaBytes / 1048576.0, rss.fileBytes / 1048576.0);
        else
            std::printf("%-40s = n/a\n", "RSS of open box / file size");
        if (rss.peakBytes > 0)
            std::printf("%-40s = %6.2f  (goal <= 1.5) (peak +%.1f MiB)\n", "peak RSS while loading / file size",
                        rss.peakBytes / rss.fileBytes, rss.peakBytes / 1048576.0);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_box_store: %s\n", e.what());
        rc = 1;
    }
    // Cleanup runs after both success and exception. The error_code overload keeps a removal
    // failure from throwing at exit.
    g_fx = nullptr;
    std::error_code ec;
    fs::remove_all(fx.root, ec);
    benchmark::Shutdown();
    return rc;
}
