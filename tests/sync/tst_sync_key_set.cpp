// The key set the sync's removals ask once per record: it must answer as QSet does
// through any mix of inserts and removals (removal moves keys back along their probe
// runs), for keys of any length, ones differing only in their last unit included.
#include "services/sync/key_set.h"

#include <QRandomGenerator>
#include <QTest>

using namespace quorvel;

class TestSyncKeySet : public QObject {
    Q_OBJECT
private slots:
    void answersAsQSet_data() {
        QTest::addColumn<int>("universe");   // distinct keys drawn from
        QTest::addColumn<int>("steps");
        QTest::newRow("few keys, many collisions of runs") << 40 << 4000;
        QTest::newRow("grows and shrinks") << 3000 << 40000;
    }
    void answersAsQSet() {
        QFETCH(int, universe);
        QFETCH(int, steps);
        QRandomGenerator random(7);
        QStringList pool;
        for (int i = 0; i < universe; ++i) {
            // Lengths 0 to 40, shared prefixes, non-ASCII units.
            QString key = QStringLiteral("s_%1").arg(i, 6, 10, QLatin1Char('0')).left(i % 9);
            key += QString(random.bounded(34), QChar(0x4e00 + i % 7));
            key += QChar(u'a' + i % 26);
            pool << key;
        }
        pool << QString() << QStringLiteral("s_");
        KeySet set;
        QSet<QString> expected;
        for (int step = 0; step < steps; ++step) {
            const QString &key = pool[random.bounded(int(pool.size()))];
            // Inserts win early, removals late: the set fills, then empties.
            const bool insert = random.bounded(steps) > step / 2 + (step > steps * 3 / 4 ? steps / 3 : 0);
            if (insert) QCOMPARE(set.insert(key), !expected.contains(key));
            else {
                set.remove(key);
                expected.remove(key);
            }
            if (insert) expected.insert(key);
            QCOMPARE(set.size(), expected.size());
            if (step % 97 == 0 || step == steps - 1)
                for (const QString &k : std::as_const(pool)) QCOMPARE(set.contains(k), expected.contains(k));
        }
        QCOMPARE(set.toSet(), expected);
    }
};

QTEST_GUILESS_MAIN(TestSyncKeySet)
#include "tst_sync_key_set.moc"
