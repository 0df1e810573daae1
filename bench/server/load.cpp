// Load on quorvel-server: many devices pushing and pulling sync records at once, over
// SQLite and over PostgreSQL (when installed). Prints throughput and latency, checks that
// no request failed and no record was lost, and compares the throughput with one device
// doing the same work alone in the same run.
//   bench_server_load [--devices N] [--users N] [--records N] [--database sqlite|postgresql|both]
#include "api_client.h"
#include "server_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <map>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// Shared by all device threads. The latency vectors and the status map are guarded by mutex; the
// counters are atomic.
struct Totals {
    std::mutex mutex;
    std::vector<double> pushMs, pullMs;
    std::atomic<int> errors{0};
    std::atomic<int> lost{0};
    std::atomic<qint64> records{0};
    std::map<int, int> statuses;   // of failed requests; 0: no answer
};

// Every field is fixed except the id, so pushed records differ only by key.
QJsonObject sentence(const QString &id) {
    return QJsonObject{{"id", id}, {"audioFileId", "a1"}, {"groupId", "default"}, {"startTime", 1000}, {"endTime", 2500},
                       {"englishText", "The quick brown fox jumps over the lazy dog."}, {"chineseText", "敏捷的棕色狐狸跳过了懒狗。"},
                       {"inReviewPool", true}, {"interval", 3}, {"easeFactor", 2.5}, {"nextReview", "2026-06-01T00:00:00.000Z"},
                       {"updatedAt", "2026-05-01T00:00:00.000Z"}, {"isDeleted", false}};
}

// Signs a device in through the real code path.
QString signIn(ServerFixture &server, const QString &email, const QString &device) {
    // Empties rate_events before each sign-in, because load signs in every device back to back.
    // Login uses the code the fixture reports for that email. The result is the token field of the
    // reply, or an empty string if there is none.
    ApiCaller api(server.port());
    {
        QSqlDatabase c = server.db->connection();
        qserver::Database::exec(c, "DELETE FROM rate_events");
    }
    api.post("/api/auth/send-code", {{"email", email}});
    const ApiReply r = api.post("/api/auth/login", {{"email", email}, {"code", server.codeFor(email)}, {"deviceName", device}});
    return r.json().value("token").toString();
}

// One device: pushes its records in requests of 50, then pulls its user's table from the
// start, page by page. Returns the keys pulled and the bookmark.
void device(ServerFixture &server, const QString &token, int index, int records, Totals &totals, QSet<QString> *seen, QString *bookmark) {
    // Pushes in batches of 50, so 5000 records make 100 pushes. Ids d<index>_s<i> are unique per
    // device, and each push's latency and failure status are recorded under the lock.
    ApiCaller api(server.port());
    api.token = token;
    for (int from = 0; from < records; from += 50) {
        QJsonArray batch;
        for (int i = from; i < std::min(records, from + 50); ++i) batch.append(sentence(QStringLiteral("d%1_s%2").arg(index).arg(i)));
        QElapsedTimer t;
        t.start();
        const ApiReply r = api.post("/api/sync/push", {{"table", "sentences"}, {"records", batch}});
        const double ms = t.nsecsElapsed() / 1e6;
        std::lock_guard lock(totals.mutex);
        if (r.status != 200) {
            ++totals.errors;
            ++totals.statuses[r.status];
        }
        totals.pushMs.push_back(ms);
    }
    totals.records += records;
    // Pages with offset and limit 50 from the beginning, since lastSyncAt is null. The last string
    // maxUpdatedAt seen becomes the bookmark. The loop ends when hasMore is false or a request
    // fails.
    for (int offset = 0;; offset += 50) {
        QElapsedTimer t;
        t.start();
        const ApiReply r = api.post("/api/sync/pull", {{"table", "sentences"}, {"lastSyncAt", QJsonValue()}, {"offset", offset}, {"limit", 50}});
        const double ms = t.nsecsElapsed() / 1e6;
        {
            std::lock_guard lock(totals.mutex);
            totals.pullMs.push_back(ms);
        }
        if (r.status != 200) {
            std::lock_guard lock(totals.mutex);
            ++totals.errors;
            ++totals.statuses[r.status];
            break;
        }
        const QJsonObject page = r.json();
        for (const QJsonValue &v : page.value("records").toArray()) seen->insert(v.toObject().value("id").toString());
        if (page.value("maxUpdatedAt").isString()) *bookmark = page.value("maxUpdatedAt").toString();
        if (!page.value("hasMore").toBool()) break;
    }
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

struct Run {
    double seconds = 0;
    qint64 requests = 0;
    qint64 records = 0;
    double p99 = 0, p50 = 0;
    int errors = 0, lost = 0;
};

// The environment variable selects the backend before the fixture starts. Devices are assigned to
// users by d % users, so 100 devices and 25 users give four devices per user. The clock covers
// only the device threads, not sign-in or the check for lost records.
Run load(const char *backend, int devices, int users, int records) {
    qputenv("QUORVEL_TEST_DATABASE", backend);
    ServerFixture server;
    QString why;
    if (!server.start(&why, [](qserver::ServerConfig &c) { c.threads = 128; })) {
        std::fprintf(stderr, "cannot start the service on %s: %s\n", backend, qPrintable(why));
        // Here errors is -1, which marks a service that did not start; main counts that as a
        // failure.
        return Run{0, 0, 0, 0, 0, -1, 0};
    }
    std::vector<QString> tokens;
    for (int d = 0; d < devices; ++d)
        tokens.push_back(signIn(server, QStringLiteral("user%1@example.com").arg(d % users), QStringLiteral("device %1").arg(d)));

    Totals totals;
    std::vector<QSet<QString>> seen(static_cast<size_t>(devices));
    std::vector<QString> bookmarks(static_cast<size_t>(devices));
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> threads;
    for (int d = 0; d < devices; ++d)
        threads.emplace_back([&, d] { device(server, tokens[size_t(d)], d, records, totals, &seen[size_t(d)], &bookmarks[size_t(d)]); });
    for (std::thread &t : threads) t.join();
    const double seconds = clock.nsecsElapsed() / 1e9;

    // Nothing lost: each device's first pull and a pull from its bookmark together hold
    // every record of every device of its user (some were pushed while it paged).
    for (int d = 0; d < devices; ++d) {
        ApiCaller api(server.port());
        api.token = tokens[size_t(d)];
        QSet<QString> all = seen[size_t(d)];
        for (int offset = 0;; offset += 50) {
            const QJsonObject page = api.post("/api/sync/pull", {{"table", "sentences"}, {"lastSyncAt", bookmarks[size_t(d)].isEmpty() ? QJsonValue() : QJsonValue(bookmarks[size_t(d)])},
                                                                 {"offset", offset}, {"limit", 50}}).json();
            for (const QJsonValue &v : page.value("records").toArray()) all.insert(v.toObject().value("id").toString());
            if (!page.value("hasMore").toBool()) break;
        }
        // Visits every device of the same user: for users = 25 and d = 30, those are devices 5,
        // 30, 55 and 80. Each of their record ids must appear in all.
        for (int other = d % users; other < devices; other += users)
            for (int i = 0; i < records; ++i)
                if (!all.contains(QStringLiteral("d%1_s%2").arg(other).arg(i))) ++totals.lost;
    }
    for (const auto &[status, n] : totals.statuses) std::printf("%s: %d requests failed with status %d\n", backend, n, status);
    std::vector<double> everything = totals.pushMs;
    everything.insert(everything.end(), totals.pullMs.begin(), totals.pullMs.end());
    // The request count is the number of timed pushes and pulls. The record count is what the
    // devices pushed.
    return Run{seconds, qint64(everything.size()), totals.records.load(), percentile(everything, 0.99), percentile(everything, 0.5),
               totals.errors.load(), totals.lost.load()};
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int devices = 100, users = 25, records = 5000;
    QString which = QStringLiteral("both");
    const QStringList args = app.arguments();
    // Options are read in flag-value pairs, and unknown flags are skipped together with their
    // value. users is then clamped so it never exceeds devices or drops below one.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--devices") devices = args[i + 1].toInt();
        else if (args[i] == "--users") users = args[i + 1].toInt();
        else if (args[i] == "--records") records = args[i + 1].toInt();
        else if (args[i] == "--database") which = args[i + 1];
    }
    users = std::clamp(users, 1, devices);
    QStringList backends;
    if (which == "both" || which == "sqlite") backends << "sqlite";
    // With both, PostgreSQL is tried only when PgInstance::binDir is non-empty. Asking for
    // postgresql explicitly always tries it.
    if ((which == "both" && !PgInstance::binDir().isEmpty()) || which == "postgresql") backends << "postgresql";

    int failures = 0;
    for (const QString &backend : backends) {
        const QByteArray name = backend.toUtf8();
        // The same record count on one device and one user gives the baseline for the scaling
        // ratio.
        const Run alone = load(name.constData(), 1, 1, records);
        const Run all = load(name.constData(), devices, users, records);
        // The floor of 1e-9 avoids dividing by zero when a run returned zero seconds because its
        // service did not start.
        const double aloneRate = alone.records / std::max(alone.seconds, 1e-9);
        const double allRate = all.records / std::max(all.seconds, 1e-9);
        std::printf("%s: %d devices (%d users) x %d records: %.1f s, %.0f records/s pushed and pulled back, %.0f requests/s, "
                    "p50 %.1f ms, p99 %.1f ms, errors %d, lost records %d\n",
                    name.constData(), devices, users, records, all.seconds, allRate, all.requests / std::max(all.seconds, 1e-9),
                    all.p50, all.p99, all.errors, all.lost);
        std::printf("%s: one device alone: %.0f records/s, p99 %.1f ms\n", name.constData(), aloneRate, alone.p99);
        std::printf("%s: throughput with %d devices / one device alone: %.2f\n", name.constData(), devices, allRate / std::max(aloneRate, 1e-9));
        // A backend fails if either run had errors, including the -1 of a failed start, or lost
        // records. Any failure makes the exit code 1.
        if (all.errors != 0 || all.lost != 0 || alone.errors != 0 || alone.lost != 0) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
