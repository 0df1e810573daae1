// The box's entry map against std::map: the same contents, order and answers after
// every kind of change, including the leaf splits, joins and whole-leaf appends that
// std::map has no counterpart of.
#include "store/sorted_leaves.h"

#include <QTest>

#include <map>
#include <random>
#include <string>

using namespace quorvel::store;

namespace {
using Map = SortedLeaves<int, std::string>;

// Walks both maps forwards and backwards and compares every answer they give.
void checkSame(const Map &m, const std::map<int, std::string> &ref, std::mt19937 &rng) {
    QCOMPARE(m.size(), ref.size());
    QCOMPARE(m.empty(), ref.empty());
    auto r = ref.begin();
    for (auto it = m.begin(); it != m.end(); ++it, ++r) {
        QVERIFY(r != ref.end());
        QCOMPARE(it->first, r->first);
        QCOMPARE(it->second, r->second);
    }
    QVERIFY(r == ref.end());
    auto rr = ref.rbegin();
    for (auto it = m.crbegin(); it != m.crend(); ++it, ++rr) {
        QVERIFY(rr != ref.rend());
        QCOMPARE(it->first, rr->first);
    }
    QVERIFY(rr == ref.rend());
    // Probe keys run from -1000 to 20998, and every stored key is at least 0. Some probes
    // therefore fall below all keys, and lower_bound, count and find are also tried on keys that
    // are absent.
    for (int probe = 0; probe < 20; ++probe) {
        const int key = int(rng() % 22000) - 1000;
        const auto lb = m.lower_bound(key);
        const auto rlb = ref.lower_bound(key);
        QCOMPARE(lb == m.end(), rlb == ref.end());
        if (rlb != ref.end()) QCOMPARE(lb->first, rlb->first);
        QCOMPARE(m.count(key), ref.count(key));
        QCOMPARE(m.find(key) != m.end(), ref.find(key) != ref.end());
    }
}
} // namespace

class TestSortedLeaves : public QObject {
    Q_OBJECT

private slots:
    void behavesLikeStdMap_data() {
        QTest::addColumn<int>("pattern");
        QTest::newRow("random keys") << 0;
        QTest::newRow("ascending keys") << 1;
        QTest::newRow("two interleaved runs") << 2;
        QTest::newRow("descending keys") << 3;
    }
    void behavesLikeStdMap() {
        QFETCH(int, pattern);
        // Each row seeds its generator with 7 + pattern, so a failing row replays the same
        // operations on every run.
        std::mt19937 rng(7 + pattern);
        Map m;
        std::map<int, std::string> ref;
        int next = 0;
        const auto nextKey = [&]() -> int {
            ++next;
            switch (pattern) {
            case 1: return next;
            // Odd counts give the low run next/2 and even counts the high run 10000 + next/2. For
            // example next = 3 gives 1 and next = 4 gives 10002, so inserts alternate between two
            // growing runs.
            case 2: return next % 2 ? next / 2 : 10000 + next / 2;
            case 3: return 20000 - next;
            default: return int(rng() % 20000);
            }
        };
        for (int round = 0; round < 20000; ++round) {
            // op = rng() % 10 chooses the operation: 0–5 insert, 6–7 erase one, and 8 a bulk
            // erase, but only one time in 20. Everything else appends a leaf: 9, the other 8s, and
            // erases attempted while the map is empty.
            const unsigned op = rng() % 10;
            if (op < 6) {
                // Insert or overwrite, at the place lower_bound names.
                const int key = nextKey();
                const std::string value = std::to_string(round);
                auto at = m.lower_bound(key);
                if (at != m.end() && at->first == key) {
                    at->second = value;
                } else {
                    // The lower_bound result is used as the insert position. The returned iterator
                    // must point at the new pair, and stepping it once must reach the same next
                    // key that ref holds.
                    auto it = m.insert(at, key, value);
                    QCOMPARE(it->first, key);
                    QCOMPARE(it->second, value);
                    const auto after = ref.upper_bound(key);
                    QCOMPARE(++it == m.end(), after == ref.end());
                    if (after != ref.end()) QCOMPARE(it->first, after->first);
                }
                ref[key] = value;
            } else if (op < 8 && !ref.empty()) {
                // Erase one; the iterator returned is the next entry.
                auto r = ref.lower_bound(int(rng() % 20000));
                // The entry to erase is chosen by a random key. When that key lies above every
                // stored key, the first entry is used instead.
                if (r == ref.end()) r = ref.begin();
                const auto it = m.erase(m.find(r->first));
                r = ref.erase(r);
                QCOMPARE(it == m.end(), r == ref.end());
                if (r != ref.end()) QCOMPARE(it->first, r->first);
            } else if (op == 8 && !ref.empty() && rng() % 20 == 0) {
                // Erase many at once, given in any order.
                std::vector<Map::const_iterator> at;
                std::vector<int> keys;
                for (auto it = m.cbegin(); it != m.cend(); ++it)
                    if (rng() % 3 == 0) {
                        at.push_back(it);
                        keys.push_back(it->first);
                    }
                std::shuffle(at.begin(), at.end(), rng);
                m.eraseAll(at);
                for (int k : keys) ref.erase(k);
            } else {
                // A run of keys above every key, handed over as a leaf.
                Map::Leaf leaf;
                // Leaf keys start at the current largest key and rise by 1 to 3 each step, so the
                // leaf is sorted and lies wholly above the map. count can be 0, which hands over
                // an empty leaf.
                int key = ref.empty() ? 0 : ref.rbegin()->first;
                const int count = int(rng() % 200);
                for (int i = 0; i < count; ++i) {
                    key += 1 + int(rng() % 3);
                    leaf.emplace_back(key, "leaf");
                    ref[key] = "leaf";
                }
                m.appendLeaf(std::move(leaf));
            }
            // Full comparisons are costly, so they run every 500 rounds and on each of the last 19
            // rounds (19981–19999).
            if (round % 500 == 0 || round > 19980) checkSame(m, ref, rng);
            // A failed QCOMPARE inside checkSame returns only from checkSame. The failure is
            // checked here to stop the loop and report the round.
            if (QTest::currentTestFailed()) {
                qWarning("diverged in round %d", round);
                return;
            }
        }
        // After clear both maps must still agree, including an empty walk in each direction.
        m.clear();
        ref.clear();
        checkSame(m, ref, rng);
    }
};

QTEST_APPLESS_MAIN(TestSortedLeaves)
#include "tst_sorted_leaves.moc"
