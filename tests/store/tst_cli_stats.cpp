// `quorvel-cli stats` on a directory written by the application: right numbers, no writes.
#include "support/app_fixture.h"
#include "utils/app_date_utils.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace quorvel;

namespace {
// Maps each file directly inside dir to an MD5 of its bytes; subdirectories are not entered. Two
// snapshots are equal only if no file was added, removed or changed.
QMap<QString, QByteArray> snapshot(const QString &dir) {
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files);
    while (it.hasNext()) {
        const QString p = it.next();
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        files.insert(QFileInfo(p).fileName(), QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5));
    }
    return files;
}
} // namespace

class TestCliStats : public QObject {
    Q_OBJECT

private slots:
    void statsOfAnAppDirectory() {
        AppFixture app;
        app.start();
        auto &s = *app.storage;
        const QDateTime now = AppDateUtils::now();
        // Three reviews on today and the two days before give a streak of 3, one review today, and
        // a heatmap count of 1 for today's local date.
        for (int d = 0; d < 3; ++d)
            s.addReviewHistory(ReviewHistory::create(QStringLiteral("sh_%1").arg(d), "sentence", "x", "good",
                                                     now.addDays(-d), 1, 3, 2.5, 2.5, "default"));
        // One word was due yesterday and counts as due. The other is due in two days with a 30-day
        // interval. The expected mature count of 1 out of 2 words gives wordMatureRate 0.5.
        auto w = Word::create("due", "default");
        w->nextReview = now.addDays(-1);
        s.addWord(w);
        auto later = Word::create("later", "default");
        later->nextReview = now.addDays(2);
        later->interval = 30;
        s.addWord(later);
        app.store->closeAll();  // as after quitting
        const auto before = snapshot(app.dir.path());

        QProcess p;
        p.start(QString::fromLocal8Bit(qgetenv("QUORVEL_CLI")), {"stats", app.dir.path()});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QJsonObject out = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        const QJsonObject overview = out["overview"].toObject();
        QCOMPARE(overview.size(), 7);
        QCOMPARE(overview["streak"].toInt(), 3);
        QCOMPARE(overview["todayReviewCount"].toInt(), 1);
        QCOMPARE(overview["dueCount"].toInt(), 1);
        QCOMPARE(overview["totalWords"].toInt(), 2);
        QCOMPARE(overview["wordMatureRate"].toDouble(), 0.5);
        QCOMPARE(out["memory"].toObject()["word"].toObject()["mature"].toInt(), 1);
        // The forecast has seven keys, each a local ISO date. The later word falls on the date two
        // days ahead, converted through toLocalDate as the tool does.
        const QJsonObject forecast = out["forecast"].toObject();
        QCOMPARE(forecast.size(), 7);
        const QString inTwoDays = AppDateUtils::toLocalDate(now.addDays(2)).date().toString(Qt::ISODate);
        QCOMPARE(forecast[inTwoDays].toInt(), 1);
        const QJsonObject heatmap = out["heatmap"].toObject();
        // The heatmap has one key per local day, 90 in all.
        QCOMPARE(heatmap.size(), 90);
        QCOMPARE(heatmap[AppDateUtils::localNow().date().toString(Qt::ISODate)].toInt(), 1);
        // The stats run must leave every file byte-for-byte as it was before.
        QCOMPARE(snapshot(app.dir.path()), before);
    }
};

QTEST_GUILESS_MAIN(TestCliStats)
#include "tst_cli_stats.moc"
