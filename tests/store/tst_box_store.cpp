// Behaviour of open boxes: writes, compaction, locking, closing, stored objects.
#include "support/frames.h"
#include "support/temp_store.h"

#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::store;

namespace {

// Child mode: hold box "shared" open until stdin closes.
int holdLock(const char *dir) {
    // Runs as a separate process so the box is held by a different process than the test. It opens
    // box "shared" in the given directory and puts one value, so the data file exists and the box
    // is open before "ready" is printed.
    BoxStore s;
    s.setStorageDirectory(QString::fromLocal8Bit(dir));
    s.openBox(QStringLiteral("shared"))->put(QStringLiteral("k"), Value(QStringLiteral("held")));
    // std::endl flushes the output, so the parent's waitForReadyRead sees the line while this
    // process keeps the box open.
    std::cout << "ready" << std::endl;
    std::string line;
    // Blocks until the parent closes its write channel. Returning then destroys the store, and
    // lockHeldByAnotherProcess expects that to remove shared.lock.
    while (std::getline(std::cin, line)) {}
    return 0;
}

// The frames that carry entries (puts and deletions), with their offsets. The marker a
// write of several frames starts with (a deletion of a key beginning with U+0000) is
// the store's own and is left out.
std::vector<std::pair<qint64, QByteArray>> framesOf(const QByteArray &file) {
    std::vector<std::pair<qint64, QByteArray>> out;
    qint64 pos = 0;
    // A frame is read only when its four-byte length prefix fits inside the file, so a short tail
    // ends the walk.
    while (pos + 4 <= file.size()) {
        ByteReader r(file.constData() + pos, file.constData() + file.size());
        // The length counts the whole frame, including these four bytes: the frame is taken as len
        // bytes from pos, and pos then moves past it by len.
        const quint32 len = r.u32();
        const bool marker = len > 10 && file[pos + 4] == 1 && file[pos + 6] == 0;   // string key, first byte NUL
        // The offset recorded is where the frame starts. compactionCopiesLiveFramesInFileOrder
        // matches these offsets against the entry offsets the box keeps.
        if (!marker) out.emplace_back(pos, file.mid(pos, len));
        pos += len;
    }
    return out;
}

// Runs `write` with the file size limited to `limit` bytes (none when negative), like a
// full disk, and tells whether it failed with an I/O error. The limit is lifted whatever
// happens.
template <class Write> bool failsWithIoError(qint64 limit, Write write) {
    // SIGXFSZ is ignored so that going past the limit makes the write call return an error instead
    // of killing the test process. The store is then expected to report that error as a StoreError
    // of kind Io.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // The destructor puts back the saved limit on every exit: the normal return, the return inside
    // the catch, or an exception of another type escaping from write.
    struct Restore {
        rlimit r;
        ~Restore() { setrlimit(RLIMIT_FSIZE, &r); }
    } restore{saved};
    if (limit >= 0) {
        rlimit tight = saved;
        // Only the soft limit is lowered and the hard limit is kept, so restoring the saved soft
        // limit is allowed. For example, a limit equal to the current file size lets no further
        // byte be written.
        tight.rlim_cur = rlim_t(limit);
        setrlimit(RLIMIT_FSIZE, &tight);
    }
    // Returns false when write finishes or throws a StoreError of another kind. Exceptions of
    // other types are not caught here.
    try {
        write();
    } catch (const StoreError &e) {
        return e.kind() == StoreError::Kind::Io;
    }
    return false;
}

// Builds a sentence with a fixed audio id, times 0 and 1000, and a fixed last text.
// recordsDecodedOnFirstUse checks that last text back as chineseText.
std::shared_ptr<Sentence> sentence(const QString &id, const QString &text = QStringLiteral("Hello there.")) {
    return Sentence::create(id, QStringLiteral("audio"), 0, 1000, text, QStringLiteral("你好。"));
}

} // namespace

// Every slot except filesArePrivate works in a fresh TempStore. The store is reopened through
// reopenStore to see what is actually on disk.
class TestBoxStore : public QObject {
    Q_OBJECT

private slots:
    // The two rows pin the boundary. With 100 live keys, 60 overwritten keys leave the file
    // uncompacted, and 61 make it compact.
    void compactionRule_data() {
        QTest::addColumn<int>("obsolete");
        QTest::addColumn<bool>("compacts");
        QTest::newRow("60 obsolete of 100") << 60 << false;
        QTest::newRow("61 obsolete of 100") << 61 << true;
    }
    void compactionRule() {
        QFETCH(int, obsolete);
        QFETCH(bool, compacts);
        TempStore t;
        auto box = t.store->openBox(QStringLiteral("c"));
        std::vector<std::pair<Key, Value>> all;
        // Keys are zero-padded to three digits, so 7 becomes k007 and key order matches numeric
        // order.
        for (int i = 0; i < 100; ++i) all.emplace_back(QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')), Value(qint64(i)));
        box->putAll(all);
        // Each overwrite leaves the key's earlier frame obsolete. For example, 61 overwrites of
        // the first 61 keys leave 61 obsolete frames unless compaction drops them.
        for (int i = 0; i < obsolete; ++i) box->put(QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')), Value(qint64(1000 + i)));
        // Compaction resets the obsolete count to zero. Without it, the count equals the number of
        // overwrites.
        QCOMPARE(box->deletedEntries(), compacts ? 0 : obsolete);
        const auto fileFrames = framesOf(readFileBytes(t.path("c.qbox")));
        // An uncompacted file holds the 100 first frames plus one frame per overwrite (160 in the
        // first row). A compacted file holds only the 100 live frames.
        QCOMPARE(int(fileFrames.size()), compacts ? 100 : 100 + obsolete);
        // After compaction the next append must land at the new end of the file, so writeOffset
        // has to track the file size in both rows.
        QCOMPARE(box->writeOffset(), QFileInfo(t.path("c.qbox")).size());
        t.reopenStore();
        box = t.store->openBox(QStringLiteral("c"));
        QCOMPARE(box->length(), 100);
        QCOMPARE(box->get(QStringLiteral("k000")).as<qint64>(), qint64(1000));
        // Neither row overwrites k099 (obsolete never exceeds 99), so it keeps 99, while k000 is
        // overwritten in both rows.
        QCOMPARE(box->get(QStringLiteral("k099")).as<qint64>(), qint64(obsolete > 99 ? 1099 : 99));
    }

    void compactionCopiesLiveFramesInFileOrder() {
        TempStore t;
        auto box = t.store->openBox(QStringLiteral("c"));
        // Keys written in an order unlike key order, then some replaced and deleted.
        for (int i = 0; i < 50; ++i) box->put(QStringLiteral("z%1").arg(49 - i), Value(QStringLiteral("v%1").arg(i)));
        // Replacing z10 makes its first frame obsolete. Only the frame written here stays live.
        box->put(QStringLiteral("z10"), Value(QStringLiteral("replaced")));
        box->deleteAll({QStringLiteral("z3"), QStringLiteral("z4")});
        const QByteArray before = readFileBytes(t.path("c.qbox"));
        std::vector<QByteArray> expected;
        // Walking framesOf in file order and keeping each frame whose start is an entry's offset
        // gives the live frames in file order. Deletion frames and obsolete frames match no
        // offset.
        for (const auto &[pos, bytes] : framesOf(before)) {
            // Live frames are those at the offsets the box remembers.
            for (const auto &[k, e] : box->entries())
                if (e.offset == pos) expected.push_back(bytes);
        }
        // 50 keys minus the two deleted gives 48. The replaced z10 contributes only its newer
        // frame.
        QCOMPARE(int(expected.size()), 48);
        box->compact();
        QCOMPARE(box->deletedEntries(), 0);
        const QByteArray after = readFileBytes(t.path("c.qbox"));
        QByteArray joined;
        for (const QByteArray &b : expected) joined += b;
        // The compacted file must equal the live frames joined in their earlier file order, with
        // nothing added between them.
        QCOMPARE(after, joined);
        // c.qboxc is where compaction writes, and it must be gone once compaction ends.
        QVERIFY(!QFileInfo::exists(t.path("c.qboxc")));
        // Offsets are right after compaction: the next compaction copies the same bytes.
        box->put(QStringLiteral("z20"), Value(QStringLiteral("again")));
        box->compact();
        t.reopenStore();
        box = t.store->openBox(QStringLiteral("c"));
        // Reopening reads the twice-compacted file from scratch, so wrong offsets after the first
        // compaction would show up here as missing or wrong values.
        QCOMPARE(box->length(), 48);
        QCOMPARE(box->get(QStringLiteral("z10")).as<QString>(), QStringLiteral("replaced"));
        QCOMPARE(box->get(QStringLiteral("z20")).as<QString>(), QStringLiteral("again"));
        QCOMPARE(box->deletedEntries(), 0);
    }

    // Repeated and missing keys: one deletion frame per key present, whether the list is
    // in key order (neighbours compared) or not (keys remembered).
    void deleteAllWritesEachKeyOnce_data() {
        QTest::addColumn<QStringList>("keys");
        // Keys x and d are never in the box's list of deletable keys from this list: x was never
        // put, and d is never listed.
        QTest::newRow("ordered") << QStringList{"a", "a", "b", "c", "c", "c", "x", "x"};
        QTest::newRow("unordered") << QStringList{"c", "a", "x", "c", "b", "a", "c", "x"};
        // This row repeats a key that is not adjacent to its twin. Present is {a, b}, so exactly
        // two deletion frames are expected.
        QTest::newRow("repeats apart in order") << QStringList{"a", "b", "a"};
    }
    void deleteAllWritesEachKeyOnce() {
        QFETCH(QStringList, keys);
        TempStore t;
        auto box = t.store->openBox(QStringLiteral("d"));
        // Puts a, b, c and d, one frame each, before any deletion.
        for (const char *k : {"a", "b", "c", "d"}) box->put(QString::fromLatin1(k), Value(QStringLiteral("v")));
        // framesOf leaves out the store's marker frames, so only the put and deletion frames are
        // counted.
        const int framesBefore = int(framesOf(readFileBytes(t.path("d.qbox"))).size());
        std::vector<Key> list;
        for (const QString &k : keys) list.emplace_back(k);
        box->deleteAll(list);
        QSet<QString> present;
        // Collects the listed keys that exist in the box. The ordered row gives {a, b, c}, so
        // three frames are added and one key (d) remains.
        for (const QString &k : keys)
            if (k != QStringLiteral("x") && k != QStringLiteral("d")) present.insert(k);
        const auto frames = framesOf(readFileBytes(t.path("d.qbox")));
        QCOMPARE(int(frames.size()), framesBefore + int(present.size()));
        QCOMPARE(box->keys().size(), 4 - present.size());
        QVERIFY(box->containsKey(QStringLiteral("d")));
        t.reopenStore();
        box = t.store->openBox(QStringLiteral("d"));
        // After reopening, the deletions are read back from the file rather than from memory, and
        // the count must still match.
        QCOMPARE(box->keys().size(), 4 - present.size());
        for (const QString &k : present) QVERIFY(!box->containsKey(k));
    }

    // Deleting by a test on the records: the entries it takes go, with one deletion frame
    // each; when the append fails, every entry and record is back as it was.
    void deleteWhere_data() {
        QTest::addColumn<bool>("appendFails");
        QTest::newRow("written") << false;
        QTest::newRow("append fails") << true;
    }
    void deleteWhere() {
        QFETCH(bool, appendFails);
        TempStore t;
        auto box = t.store->openBox<Sentence>(QStringLiteral("w"));
        std::vector<std::shared_ptr<Sentence>> all;
        // Six sentences, where odd indices get "gone". The predicate therefore matches s1, s3 and
        // s5.
        for (int i = 0; i < 6; ++i) {
            auto s = sentence(QStringLiteral("s%1").arg(i));
            s->audioFileId = i % 2 ? QStringLiteral("gone") : QStringLiteral("kept");
            box.put(s->id, s);
            all.push_back(s);
        }
        // A plain string value "gone" under a key of its own shows that the predicate is only
        // given Sentence records.
        box.base()->put(QStringLiteral("not a sentence"), Value(QStringLiteral("gone")));
        // With the limit set to this size, no byte can be appended, so the first deletion frame
        // already fails.
        const qint64 size = box.base()->writeOffset();
        const int framesBefore = int(framesOf(readFileBytes(t.path("w.qbox"))).size());

        // A limit of -1 leaves the file size unlimited, so the deletion is written.
        const bool failed = failsWithIoError(appendFails ? size : -1, [&] {
            box.deleteWhere([](const Sentence &s) { return s.audioFileId == QStringLiteral("gone"); });
        });
        QCOMPARE(failed, appendFails);

        // Three sentences remain after a written deletion and all six after a failed one. The
        // plain value adds one to either count.
        const int left = appendFails ? 6 : 3;
        QCOMPARE(box.length(), left + 1);   // the value of another type is never taken
        for (int i = 0; i < 6; ++i) {
            const bool stays = appendFails || i % 2 == 0;
            // get returns the very objects that were put, compared by pointer, and returns nullptr
            // for removed keys.
            QCOMPARE(box.get(all[size_t(i)]->id), stays ? all[size_t(i)] : nullptr);
            // Removed records report that they are no longer in a box. After the failed append,
            // all six still report that they are.
            QCOMPARE(all[size_t(i)]->isInBox(), stays);
        }
        // The three deletions make three entries obsolete. A failed append leaves the count at
        // zero.
        QCOMPARE(box.base()->deletedEntries(), appendFails ? 0 : 3);
        // A failed append adds no frame to the file. A written one adds three deletion frames.
        QCOMPARE(int(framesOf(readFileBytes(t.path("w.qbox"))).size()), framesBefore + (appendFails ? 0 : 3));
        t.reopenStore();
        box = t.store->openBox<Sentence>(QStringLiteral("w"));
        QCOMPARE(box.length(), left + 1);
        // s1 has an odd index, so it survives only when the append failed. s2 has an even index
        // and survives in both rows.
        QCOMPARE(box.containsKey(QStringLiteral("s1")), appendFails);
        QVERIFY(box.containsKey(QStringLiteral("s2")));
    }

    void leftoverCompactionFile_data() {
        QTest::addColumn<bool>("dataPresent");
        QTest::newRow("only the compaction file") << false;
        QTest::newRow("both files") << true;
    }
    void leftoverCompactionFile() {
        QFETCH(bool, dataPresent);
        TempStore t;
        const auto &types = t.store->types();
        // Both files hold one frame for the same key "from", so the value read back tells which
        // file was used.
        const QByteArray data = frames::valueFrame("from", Value(QStringLiteral("data")), types);
        const QByteArray compacted = frames::valueFrame("from", Value(QStringLiteral("compaction")), types);
        if (dataPresent) writeFileBytes(t.path("x.qbox"), data);
        writeFileBytes(t.path("x.qboxc"), compacted);
        auto box = t.store->openBox(QStringLiteral("x"));
        // When the data file exists, its content wins and the .qboxc file is discarded. When only
        // .qboxc exists, its content becomes the box.
        QCOMPARE(box->get(QStringLiteral("from")).as<QString>(), dataPresent ? QStringLiteral("data") : QStringLiteral("compaction"));
        QVERIFY(!QFileInfo::exists(t.path("x.qboxc")));
        // The data file left behind has exactly the bytes of the chosen frame.
        QCOMPARE(readFileBytes(t.path("x.qbox")), dataPresent ? data : compacted);
    }

    void lockHeldByAnotherProcess() {
        TempStore t;
        QProcess child;
        // Starts this same test binary with --hold-lock and the store directory. main sends that
        // call to holdLock.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-lock"), t.dir.path()});
        // Waits up to ten seconds for the child's "ready", which it prints only after opening the
        // box.
        QVERIFY(child.waitForReadyRead(10000));
        QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));
        const QByteArray before = readFileBytes(t.path("shared.qbox"));
        // Both spellings must be refused, since box names match case-insensitively, as
        // openCloseAndNames also shows.
        for (const QString &name : {QStringLiteral("shared"), QStringLiteral("SHARED")}) {
            try {
                t.store->openBox(name);
                QFAIL("open must fail while another process holds the box");
            } catch (const StoreError &e) {
                QCOMPARE(e.kind(), StoreError::Kind::Locked);
            }
        }
        try {
            // Deleting from disk is refused as well while another process holds the box.
            t.store->deleteBoxFromDisk(QStringLiteral("shared"));
            QFAIL("deleting a box another process has open must fail");
        } catch (const StoreError &e) {
            QCOMPARE(e.kind(), StoreError::Kind::Locked);
        }
        // Neither refused call changed the data file.
        QCOMPARE(readFileBytes(t.path("shared.qbox")), before);
        QVERIFY(QFileInfo::exists(t.path("shared.lock")));
        // Closing the child's stdin ends its read loop, so it exits and releases the box.
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(10000));
        // The lock file goes away once the holding process has ended.
        QVERIFY(!QFileInfo::exists(t.path("shared.lock")));
        // The box now opens here, and the value the child wrote is readable.
        QCOMPARE(t.store->openBox(QStringLiteral("shared"))->get(QStringLiteral("k")).as<QString>(), QStringLiteral("held"));
    }

    void failedAppendRollsBack() {
        TempStore t;
        auto box = t.store->openBox(QStringLiteral("f"));
        auto kept = sentence(QStringLiteral("kept"));
        // Stores the sentence inside an untyped Value. Box<Sentence> later reads it back as the
        // same object.
        box->put(QStringLiteral("kept"), Value(kept));
        box->put(QStringLiteral("old"), Value(QStringLiteral("old value")));
        // Remembers the end of the file before the failing write.
        const qint64 size = box->writeOffset();

        // The append fails part way.
        auto replacement = sentence(QStringLiteral("kept"), QStringLiteral("Replacement text that does not fit."));
        // Allowing only ten bytes past the current end makes the three-entry write fail part way
        // through.
        QVERIFY(failsWithIoError(size + 10, [&] {
            box->putAll({{QStringLiteral("kept"), Value(replacement)},
                         {QStringLiteral("old"), Value(QStringLiteral("new value"))},
                         {QStringLiteral("added"), Value(QString(200, QLatin1Char('x')))}});
        }));
        // None of the three puts took effect: still two entries, the old value intact, and no
        // "added".
        QCOMPARE(box->length(), 2);
        QCOMPARE(box->get(QStringLiteral("old")).as<QString>(), QStringLiteral("old value"));
        // Wrapping the untyped box as Box<Sentence> returns the original kept object, not the
        // replacement.
        QCOMPARE(Box<Sentence>(box).get(QStringLiteral("kept")), kept);
        QVERIFY(kept->isInBox());
        QVERIFY(!replacement->isInBox());
        QCOMPARE(box->deletedEntries(), 0);
        // The write position is back where the failed write began.
        QCOMPARE(box->writeOffset(), size);

        // A save after the failure must yield a file that reopens cleanly, with no damaged tail,
        // the edited text, and no trace of "added".
        kept->englishText = QStringLiteral("Edited after the failure.");
        kept->save();
        t.reopenStore();
        auto reopened = t.store->openBox<Sentence>(QStringLiteral("f"));
        QVERIFY(!reopened.base()->recoveredDamagedTail());
        QCOMPARE(reopened.get(QStringLiteral("kept"))->englishText, QStringLiteral("Edited after the failure."));
        QVERIFY(!reopened.containsKey(QStringLiteral("added")));
    }

    // Records read from the file are decoded when first used; whatever happens to the
    // box in between (writes over them, a failed write, a compaction that replaces the
    // file), each reads back as it was stored.
    void recordsDecodedOnFirstUse_data() {
        QTest::addColumn<QString>("walk");
        QTest::newRow("one by one") << "get";
        QTest::newRow("all at once") << "forEach";   // on every core
        QTest::newRow("from the end, a batch at a time") << "descending";
    }
    void recordsDecodedOnFirstUse() {
        QFETCH(QString, walk);
        TempStore t;
        // Three thousand records, so there are many undecoded records to walk through.
        constexpr int kCount = 3000;
        {
            auto box = t.store->openBox<Sentence>(QStringLiteral("sentences"));
            std::vector<std::pair<Key, std::shared_ptr<Sentence>>> batch;
            for (int i = 0; i < kCount; ++i) {
                // Ids run from s00000 to s02999. Zero padding makes key order equal numeric order.
                const QString id = QStringLiteral("s%1").arg(i, 5, 10, QLatin1Char('0'));
                batch.emplace_back(id, sentence(id, QStringLiteral("Sentence %1, 第%1句。").arg(i)));
            }
            // The batch is written by a single putAll. The inner scope ends before reopenStore is
            // called.
            box.putAll(batch);
        }
        t.reopenStore();
        auto box = t.store->openBox<Sentence>(QStringLiteral("sentences"));
        BoxBase *base = box.base();
        // Right after reopening, no record has been decoded yet.
        QCOMPARE(base->undecodedEntries(), size_t(kCount));

        auto first = box.get(QStringLiteral("s00000"));
        QVERIFY(first && first->isInBox());
        QCOMPARE(first->key().toString(), QStringLiteral("s00000"));
        // A second get returns the same object, so the record is decoded only once.
        QCOMPARE(box.get(QStringLiteral("s00000")), first);   // decoded once, the same object after
        QCOMPARE(base->undecodedEntries(), size_t(kCount - 1));

        // Replacing s00001 and deleting s00002 each remove one undecoded record: 3000 minus the
        // three touched so far leaves 2997.
        box.put(QStringLiteral("s00001"), sentence(QStringLiteral("s00001"), QStringLiteral("Replaced.")));
        box.deleteKey(QStringLiteral("s00002"));
        QCOMPARE(base->undecodedEntries(), size_t(kCount - 3));
        // Ten bytes past the end make this two-record putAll fail part way.
        QVERIFY(failsWithIoError(base->writeOffset() + 10, [&] {
            box.putAll({{QStringLiteral("s00003"), sentence(QStringLiteral("s00003"), QStringLiteral("Lost."))},
                        {QStringLiteral("s00004"), sentence(QStringLiteral("s00004"), QString(300, QLatin1Char('x')))}});
        }));
        // The failure leaves s00003 and s00004 undecoded, just as they were before it.
        QCOMPARE(base->undecodedEntries(), size_t(kCount - 3));
        base->compact();   // the data file is replaced; undecoded records still read the old one

        const auto check = [&](int i, const Sentence &s) {
            const QString id = QStringLiteral("s%1").arg(i, 5, 10, QLatin1Char('0'));
            QCOMPARE(s.id, id);
            // Only s00001 reads back as replaced. s00003 and s00004 keep their first text, so the
            // failed write left nothing behind.
            QCOMPARE(s.englishText, i == 1 ? QStringLiteral("Replaced.") : QStringLiteral("Sentence %1, 第%1句。").arg(i));
            QCOMPARE(s.chineseText, QStringLiteral("你好。"));
            QVERIFY(s.isInBox());
            QCOMPARE(s.key().toString(), id);
        };
        // Both walk modes use visit, which always returns true, so forEachDescendingWhile never
        // stops early.
        if (walk != QLatin1String("get")) {
            std::vector<int> seen;
            const auto visit = [&](const Sentence &s) {
                // Recovers the number from the id. For example, "s00042".mid(1) is "00042", which
                // gives 42.
                seen.push_back(s.id.mid(1).toInt());
                check(seen.back(), s);
                return true;
            };
            if (walk == QLatin1String("forEach")) box.forEach(visit);
            else box.forEachDescendingWhile(visit);
            std::vector<int> expected;
            for (int i = 0; i < kCount; ++i)
                if (i != 2) expected.push_back(i);
            if (walk == QLatin1String("descending")) std::reverse(expected.begin(), expected.end());
            // Every id except 2 must be seen, in ascending order for forEach and in descending
            // order for the other walk.
            QCOMPARE(seen, expected);
        } else {
            for (int i = 0; i < kCount; ++i) {
                if (i == 2) continue;
                auto s = box.get(QStringLiteral("s%1").arg(i, 5, 10, QLatin1Char('0')));
                QVERIFY(s);
                check(i, *s);
            }
            QVERIFY(!box.get(QStringLiteral("s00002")));
        }
        // Each remaining record has now been decoded.
        QCOMPARE(base->undecodedEntries(), size_t(0));

        // What was written after the compaction, read by a new process.
        box.get(QStringLiteral("s00005"))->save();
        t.reopenStore();
        QCOMPARE(t.store->openBox<Sentence>(QStringLiteral("sentences")).length(), kCount - 1);
    }

    void openCloseAndNames() {
        TempStore t;
        auto a = t.store->openBox<Sentence>(QStringLiteral("Sentences"));
        // Names match case-insensitively: "SENTENCES" returns the same open box, and the files are
        // named in lower case.
        QCOMPARE(t.store->openBox<Sentence>(QStringLiteral("SENTENCES")).base(), a.base());
        QVERIFY(QFileInfo::exists(t.path("sentences.qbox")));
        QVERIFY(QFileInfo::exists(t.path("sentences.lock")));
        // box() looks up an already open box by name without opening it.
        QCOMPARE(t.store->box(QStringLiteral("sentences")).get(), a.base());
        try {
            // The box is already open for Sentence, so opening it for Word is refused. The error
            // message names the box.
            t.store->openBox<Word>(QStringLiteral("sentences"));
            QFAIL("reopening as another record type must fail");
        } catch (const StoreError &e) {
            QCOMPARE(e.kind(), StoreError::Kind::TypeMismatch);
            QVERIFY(e.message().contains(QStringLiteral("sentences")));
        }
        // Closing removes the lock file and unregisters the box from the store.
        a.close();
        QVERIFY(!QFileInfo::exists(t.path("sentences.lock")));
        QVERIFY(!t.store->isBoxOpen(QStringLiteral("sentences")));
        try {
            a.put(QStringLiteral("x"), sentence(QStringLiteral("x")));
            QFAIL("a closed box accepts nothing");
        } catch (const StoreError &e) {
            QCOMPARE(e.message(), QStringLiteral("Box has already been closed."));
        }
        // box() throws for a name that is no longer open.
        QVERIFY_THROWS_EXCEPTION(StoreError, t.store->box(QStringLiteral("sentences")));
    }

    void oversizedKeyWritesNothing() {
        TempStore t;
        auto box = t.store->openBox(QStringLiteral("k"));
        // 255 ASCII characters is exactly 255 UTF-8 bytes, the most a key may have.
        const QString fits(255, QLatin1Char('a'));
        const QString tooLong = QString(85, QChar(0x4E2D)) + QLatin1Char('a');  // 256 UTF-8 bytes
        box->put(fits, Value(true));
        const qint64 size = box->writeOffset();
        try {
            // The valid key comes first in the batch, yet it must not be written either.
            box->putAll({{QStringLiteral("ok"), Value(true)}, {tooLong, Value(true)}});
            QFAIL("a key over 255 UTF-8 bytes must be refused");
        } catch (const StoreError &e) {
            QCOMPARE(e.kind(), StoreError::Kind::InvalidKey);
        }
        // The whole batch is refused before anything is written: the file size is unchanged and
        // "ok" is absent.
        QCOMPARE(QFileInfo(t.path("k.qbox")).size(), size);
        QVERIFY(!box->containsKey(QStringLiteral("ok")));
        QVERIFY(box->containsKey(fits));
    }

    void storedObjectsRememberTheirBox() {
        TempStore t;
        auto box = t.store->openBox<Sentence>(QStringLiteral("sentences"));
        auto s = sentence(QStringLiteral("s1"));
        // A record that was never put has no box, so save throws.
        QVERIFY_THROWS_EXCEPTION(StoreError, s->save());
        box.put(QStringLiteral("s1"), s);
        // Putting the record attaches it to the box under its key.
        QCOMPARE(s->key().toString(), QStringLiteral("s1"));
        s->englishText = QStringLiteral("Saved again.");
        const qint64 size = box.base()->writeOffset();
        s->save();
        // save appends a new frame for the record.
        QVERIFY(box.base()->writeOffset() > size);
        // A record already in a box cannot be put under another key or into another box.
        QVERIFY_THROWS_EXCEPTION(StoreError, box.put(QStringLiteral("other key"), s));
        auto other = t.store->openBox<Sentence>(QStringLiteral("other"));
        QVERIFY_THROWS_EXCEPTION(StoreError, other.put(QStringLiteral("s1"), s));

        auto replacement = sentence(QStringLiteral("s1"));
        // Putting a different object under the same key detaches s, so s can no longer save.
        box.put(QStringLiteral("s1"), replacement);
        try {
            s->save();
            QFAIL("a replaced record is no longer in a box");
        } catch (const StoreError &e) {
            QCOMPARE(e.message(), QStringLiteral("This object is currently not in a box."));
        }
        // Deleting the key detaches the object stored under it.
        box.deleteKey(QStringLiteral("s1"));
        QVERIFY(!replacement->isInBox());

        // Read back in a new process: records know their box and key again.
        box.put(QStringLiteral("s2"), sentence(QStringLiteral("s2")));
        t.reopenStore();
        auto reopened = t.store->openBox<Sentence>(QStringLiteral("sentences"));
        auto s2 = reopened.get(QStringLiteral("s2"));
        QVERIFY(s2 && s2->isInBox());
        // A record read back after reopening can save, and the change persists across another
        // reopen.
        s2->inReviewPool = true;
        s2->save();
        t.reopenStore();
        QVERIFY(t.store->openBox<Sentence>(QStringLiteral("sentences")).get(QStringLiteral("s2"))->inReviewPool);
    }

    void deleteFromDisk() {
        TempStore t;
        auto box = t.store->openBox(QStringLiteral("gone"));
        box->put(QStringLiteral("k"), Value(true));
        // The upper-case name matches the open box "gone", which is closed and has its data and
        // lock files removed.
        t.store->deleteBoxFromDisk(QStringLiteral("GONE"));
        QVERIFY(!box->isOpen());
        QVERIFY(!QFileInfo::exists(t.path("gone.qbox")));
        QVERIFY(!QFileInfo::exists(t.path("gone.lock")));
        // Box "shut" was never opened. Deleting it removes both files without reading their
        // content.
        writeFileBytes(t.path("shut.qbox"), "junk");
        writeFileBytes(t.path("shut.qboxc"), "junk");
        t.store->deleteBoxFromDisk(QStringLiteral("shut"));
        QVERIFY(!QFileInfo::exists(t.path("shut.qbox")));
        QVERIFY(!QFileInfo::exists(t.path("shut.qboxc")));
        // A box of the same name opens again afterwards, empty.
        QCOMPARE(t.store->openBox(QStringLiteral("gone"))->length(), 0);
    }

    void filesArePrivate() {
        QTemporaryDir parent;
        // The path has a trailing slash and two directory levels that do not exist yet.
        const QString dir = parent.path() + QStringLiteral("/data/nested/");
        BoxStore s;
        s.setStorageDirectory(dir);
        // The stored directory drops the trailing slash.
        QCOMPARE(s.storageDirectory(), parent.path() + QStringLiteral("/data/nested"));
        // Opening and writing a box creates the missing directories.
        s.openBox(QStringLiteral("p"))->put(QStringLiteral("k"), Value(true));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(s.storageDirectory()).constData(), &st), 0);
        // The mask 0777 keeps only the permission bits. The directory must be 0700 and the data
        // file 0600.
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(::stat(QFile::encodeName(s.storageDirectory() + QStringLiteral("/p.qbox")).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }
};

int main(int argc, char *argv[]) {
    // Child mode is chosen before QCoreApplication is built. argv[2] is the store directory that
    // the parent passes in.
    if (argc >= 3 && std::strcmp(argv[1], "--hold-lock") == 0) return holdLock(argv[2]);
    QCoreApplication app(argc, argv);
    TestBoxStore tc;
    // Otherwise the test slots run.
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_box_store.moc"
