// I/O faults at every point of a scripted mix of store operations: the run is repeated
// once per fault point, with the n-th write, fsync or rename failing, or with the disk
// full from the n-th byte, for every n until the script runs without meeting the fault.
// After every operation, failed or not, the boxes hold what a fresh load of their files
// gives; once the fault is gone the next operation works.
#include "store/file_util.h"
#include "store/record_edit.h"
#include "support/fresh_load.h"
#include "support/temp_store.h"

#include <QTest>

#include <functional>

using namespace quorvel;
using namespace quorvel::store;

namespace {

std::shared_ptr<Sentence> sentence(int i) {
    return Sentence::create(QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("a"), i * 1000.0,
                            i * 1000.0 + 900, QStringLiteral("Sentence number %1.").arg(i), QStringLiteral("句子"));
}

QString text(int step, int i) { return QStringLiteral("v%1.%2:").arg(step).arg(i) + QString(i % 13, QLatin1Char('x')); }

struct Script {
    BoxStore &store;
    std::shared_ptr<BoxBase> values;
    Box<Sentence> sentences;

    explicit Script(BoxStore &s)
        : store(s), values(s.openBox(QStringLiteral("values"))), sentences(s.openBox<Sentence>(QStringLiteral("sentences"))) {}

    // Each step is one operation as the application makes them; a step may throw.
    std::vector<std::function<void()>> steps() {
        std::vector<std::function<void()>> out;
        for (int i = 0; i < 6; ++i)
            out.push_back([this, i] { values->put(QStringLiteral("k%1").arg(i), Value(text(0, i))); });
        out.push_back([this] {
            std::vector<std::pair<Key, std::shared_ptr<Sentence>>> batch;
            for (int i = 0; i < 12; ++i) batch.emplace_back(sentence(i)->id, sentence(i));
            sentences.putAll(batch);
        });
        // Edits of held records, one and several at a time.
        out.push_back([this] {
            if (auto s = sentences.get(QStringLiteral("s003")))
                editRecord(s, [](Sentence &r) { r.inReviewPool = true; r.interval = 4; });
        });
        out.push_back([this] {
            BoxBatch<Sentence> batch(sentences);
            for (const auto &s : sentences.values())
                if (s->startTime < 6000) batch.edit(s, [](Sentence &r) { r.isDeleted = true; });
            batch.add(QStringLiteral("s100"), sentence(100));
            batch.commit();
        });
        out.push_back([this] { values->deleteKey(QStringLiteral("k2")); });
        out.push_back([this] { values->deleteAll({QStringLiteral("k3"), QStringLiteral("k4"), QStringLiteral("nope")}); });
        out.push_back([this] { values->flush(); sentences.flush(); });
        // Enough overwrites to cross the compaction threshold (more than 60 obsolete
        // frames, more than 15 % of the live entries) several times over.
        for (int round = 1; round <= 3; ++round) {
            for (int i = 0; i < 70; ++i)
                out.push_back([this, round, i] { values->put(QStringLiteral("k%1").arg(i % 8), Value(text(round, i))); });
            out.push_back([this] { values->flush(); });
        }
        out.push_back([this] {
            std::vector<std::pair<Key, Value>> batch;
            for (int i = 0; i < 5; ++i) batch.emplace_back(QStringLiteral("b%1").arg(i), Value(text(9, i)));
            values->putAll(batch);
        });
        out.push_back([this] { sentences.base()->compact(); });
        out.push_back([this] { values->compact(); });
        return out;
    }
};

} // namespace

class TestBoxFaults : public QObject {
    Q_OBJECT

private:
    int m_points = 0;

    // One run of the script with `plan` installed. False when the fault was never met
    // (the run went through clean, so larger n would find nothing more).
    bool runOnce(fileutil::FaultPlan plan, const QString &label, QString *error) {
        TempStore t;
        Script script(*t.store);
        const auto steps = script.steps();
        fileutil::setFaultPlan(&plan);
        struct Lift { ~Lift() { fileutil::setFaultPlan(nullptr); } } lift;
        int failures = 0;
        for (size_t i = 0; i < steps.size(); ++i) {
            try {
                steps[i]();
            } catch (const StoreError &e) {
                ++failures;
                if (e.kind() != StoreError::Kind::Io) {
                    *error = QStringLiteral("%1, step %2: unexpected failure %3").arg(label).arg(i).arg(e.message());
                    return false;
                }
            }
            fileutil::setFaultPlan(nullptr);   // the comparison reads without faults
            const QString diff = differenceFromFreshLoad(*t.store);
            if (!diff.isEmpty()) {
                *error = QStringLiteral("%1, step %2: %3").arg(label).arg(i).arg(diff);
                return false;
            }
            fileutil::setFaultPlan(&plan);
        }
        fileutil::setFaultPlan(nullptr);
        if (!plan.fired) {
            if (failures != 0) *error = QStringLiteral("%1: %2 failures without a fault").arg(label).arg(failures);
            return false;
        }
        ++m_points;
        // The fault is gone: the next operations work, also on a box whose compaction
        // failed half-way.
        script.values->put(QStringLiteral("after"), Value(QStringLiteral("fine")));
        script.sentences.put(QStringLiteral("s200"), sentence(200));
        script.values->flush();
        script.values->compact();
        const QString diff = differenceFromFreshLoad(*t.store);
        if (!diff.isEmpty()) {
            *error = QStringLiteral("%1, after the fault: %2").arg(label, diff);
            return false;
        }
        // And the files open normally (damaged tails cut) with the same content.
        t.reopenStore();
        Script again(*t.store);
        if (!again.values->containsKey(QStringLiteral("after")) || !again.sentences.containsKey(QStringLiteral("s200")))
            *error = QStringLiteral("%1: the writes after the fault did not survive a restart").arg(label);
        return error->isEmpty();
    }

private slots:
    void everyFaultPoint_data() {
        QTest::addColumn<unsigned>("kinds");
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("n-th write fails") << unsigned(fileutil::FaultPlan::Write) << false;
        QTest::newRow("n-th fsync fails") << unsigned(fileutil::FaultPlan::Sync) << false;
        QTest::newRow("n-th rename fails") << unsigned(fileutil::FaultPlan::Rename) << false;
        QTest::newRow("disk full from byte n") << 0u << true;
    }

    void everyFaultPoint() {
        QFETCH(unsigned, kinds);
        QFETCH(bool, diskFull);
        const int before = m_points;
        // Bytes step by a prime so that the cut falls at every offset within a frame
        // over the run, without one run per byte of the script.
        constexpr int kByteStep = 37;
        for (int n = 1;; ++n) {
            fileutil::FaultPlan plan;
            if (diskFull) {
                plan.kinds = 0;
                plan.byteBudget = qint64(n - 1) * kByteStep;
            } else {
                plan.kinds = kinds;
                plan.failAt = n;
            }
            QString error;
            const bool faulted = runOnce(plan, QStringLiteral("%1, n = %2").arg(QString::fromLatin1(QTest::currentDataTag())).arg(n), &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            if (!faulted) break;
            QVERIFY2(n < 100000, "the script never ran clean");
        }
        QVERIFY(m_points > before);
        qInfo("%s: %d fault points", QTest::currentDataTag(), m_points - before);
    }

    void cleanupTestCase() { qInfo("%d fault points in all", m_points); }
};

QTEST_GUILESS_MAIN(TestBoxFaults)
#include "tst_box_faults.moc"
