// What reaches the disk: frames, key and value encodings, loading and tail recovery.
#include "support/frames.h"
#include "support/temp_store.h"

#include <QStringDecoder>
#include <QTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

using namespace quorvel;
using namespace quorvel::store;

// Registers Value with Qt's metatype system so that it can serve as a QTest data column in
// valuesSurviveRestart_data.
Q_DECLARE_METATYPE(quorvel::store::Value)

namespace {
// Encodes a value exactly as the store would, using the store's type registry, and returns the
// bytes; the tests compare against these instead of comparing Value objects.
QByteArray encoded(const Value &v, const TypeRegistry &types) {
    ByteWriter w;
    encodeValue(w, v, types);
    return w.take();
}
// Four bytes of an unsigned integer as ByteWriter writes them; used here for frame length fields
// and string lengths.
QByteArray le32(quint32 v) {
    ByteWriter w;
    w.u32(v);
    return w.take();
}
// The bytes ByteWriter produces for a double; integers and dates in the expected encodings are
// built from these.
QByteArray f64(double d) {
    ByteWriter w;
    w.f64(d);
    return w.take();
}
} // namespace

// Tests pin down the bytes the store writes and how it reads them back, including files built by
// hand that hold fractions, stray bytes, broken checksums or undecodable content.
class TestBoxFormat : public QObject {
    Q_OBJECT

private slots:
    void frameLayoutIsExact() {
        TempStore t;
        auto box = t.store->openBox(QStringLiteral("plain"));
        box->put(QStringLiteral("a"), Value(qint64(5)));
        box->deleteKey(QStringLiteral("a"));
        // The put frame's body: the key's bytes, then type byte 1 (int in the table of
        // valuesSurviveRestart_data) and the integer 5 written as a double.
        const QByteArray body = QByteArray("\x01\x01" "a", 3) + QByteArray(1, '\x01') + f64(5.0);
        // The length field counts the whole frame: 4 bytes for itself, the body and 4 bytes of
        // checksum, so a 12-byte body gives a length of 20.
        QByteArray put = le32(quint32(body.size() + 8)) + body;
        // The checksum covers the length field and the body, which is why it is computed over
        // everything written so far.
        put += le32(crc32Of(put.constData(), put.size()));
        // A deletion frame holds the key and no value: 4 + 3 + 4 = 11 bytes in all.
        QByteArray del = le32(11) + QByteArray("\x01\x01" "a", 3);
        del += le32(crc32Of(del.constData(), del.size()));
        // The file is nothing but the two frames back to back, with no header before them.
        QCOMPARE(readFileBytes(t.path("plain.qbox")), put + del);
        QCOMPARE(crc32Of("123456789", 9), 0xCBF43926u);  // the common CRC-32 check value
    }

    // Each row pairs a value with the first byte its encoding must start with.
    void valuesSurviveRestart_data() {
        QTest::addColumn<Value>("value");
        QTest::addColumn<int>("typeByte");
        QTest::newRow("null") << Value() << 0;
        QTest::newRow("int") << Value(qint64(-42)) << 1;
        QTest::newRow("double") << Value(3.25) << 2;
        QTest::newRow("bool") << Value(true) << 3;
        QTest::newRow("string") << Value(QStringLiteral("听力 😀 café")) << 4;
        QTest::newRow("empty string") << Value(QString()) << 4;
        QTest::newRow("bytes") << Value(QByteArray("\x00\xff\x10", 3)) << 5;
        QTest::newRow("int list") << Value(QList<qint64>{1, -2, 3}) << 6;
        QTest::newRow("double list") << Value(QList<double>{0.5, -1.25}) << 7;
        QTest::newRow("bool list") << Value(QList<bool>{true, false}) << 8;
        QTest::newRow("string list") << Value(QStringList{QStringLiteral("a"), QStringLiteral("句子")}) << 9;
        QTest::newRow("any list") << Value(ValueList{Value(qint64(1)), Value(QStringLiteral("x")), Value()}) << 10;
        QTest::newRow("map") << Value(ValueMap{{Value(QStringLiteral("k")), Value(QStringLiteral("v"))},
                                               {Value(qint64(2)), Value(false)}}) << 11;
        QTest::newRow("refs") << Value(RefList{QStringLiteral("words"), {Key(QStringLiteral("w")), Key(quint32(7))}}) << 12;
        // The LocalDateTime wrapper has its own type byte 16, while a plain local QDateTime below
        // uses 18 like a UTC one.
        QTest::newRow("local date 16") << Value(LocalDateTime{QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::LocalTime)}) << 16;
        QTest::newRow("big int") << Value(BigIntValue{"123456789012345678901234567890"}) << 17;
        QTest::newRow("utc date") << Value(QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC)) << 18;
        // One day and one millisecond before the epoch: a negative timestamp that is not a whole
        // number of seconds.
        QTest::newRow("local date") << Value(QDateTime::fromMSecsSinceEpoch(-86400001, Qt::LocalTime)) << 18;
        // Type byte 39 is 32 + 7, the same offset of 32 that the unregistered-type row of
        // undecodableFrameFailsOpen_data shows for type id 100.
        QTest::newRow("enum") << Value(EnumValue{7, 2}) << 39;
    }
    void valuesSurviveRestart() {
        QFETCH(Value, value);
        QFETCH(int, typeByte);
        TempStore t;
        const QByteArray before = encoded(value, t.store->types());
        // Checks the type byte before any disk round trip, so a wrong encoding fails here rather
        // than after the reload.
        QCOMPARE(int(quint8(before[0])), typeByte);
        t.store->openBox(QStringLiteral("v"))->put(QStringLiteral("k"), value);
        t.reopenStore();
        const Value back = t.store->openBox(QStringLiteral("v"))->get(QStringLiteral("k"));
        // Comparing encodings makes equal-looking values of different types, such as an int and a
        // double, count as different.
        QCOMPARE(encoded(back, t.store->types()), before);
        // The time spec is checked on its own, on top of the encoded bytes, so a local time that
        // came back as UTC fails.
        if (value.is<QDateTime>()) QCOMPARE(back.as<QDateTime>().timeSpec(), value.as<QDateTime>().timeSpec());
    }

    void integersTravelAsDoubles() {
        TempStore t;
        auto box = t.store->openBox(QStringLiteral("n"));
        // 2^53 + 1 = 9007199254740993 has no exact double, so after the round trip it reads back
        // as 9007199254740992.
        box->put(QStringLiteral("big"), Value(qint64((1LL << 53) + 1)));
        // -2^40 fits a double exactly and must come back unchanged.
        box->put(QStringLiteral("neg"), Value(qint64(-(1LL << 40))));
        t.reopenStore();
        box = t.store->openBox(QStringLiteral("n"));
        QCOMPARE(box->get(QStringLiteral("big")).as<qint64>(), qint64(1LL << 53));
        QCOMPARE(box->get(QStringLiteral("neg")).as<qint64>(), -(qint64(1) << 40));
        // A stored fraction under an integer type byte truncates toward zero.
        writeFileBytes(t.path("m.qbox"), frames::frame(frames::keyBytes("x") + QByteArray(1, '\x01') + f64(-2.75)));
        // -2.75 read as an integer gives -2, not -3.
        QCOMPARE(t.store->openBox(QStringLiteral("m"))->get(QStringLiteral("x")).as<qint64>(), qint64(-2));
    }

    void subMillisecondsAreDroppedTowardThePast() {
        TempStore t;
        // A file written elsewhere may hold fractions of a millisecond.
        const QByteArray body = frames::keyBytes("d") + QByteArray(1, '\x12') + f64(-1.5) + QByteArray(1, '\x01');
        writeFileBytes(t.path("d.qbox"), frames::frame(body));
        const Value v = t.store->openBox(QStringLiteral("d"))->get(QStringLiteral("d"));
        // -1.5 ms becomes -2 ms, the earlier instant; plain truncation would give -1.
        QCOMPARE(v.as<QDateTime>().toMSecsSinceEpoch(), qint64(-2));
        // With this trailing byte the date loads as UTC.
        QCOMPARE(v.as<QDateTime>().timeSpec(), Qt::UTC);
    }

    void leadingByteOrderMarkIsText() {
        TempStore t;
        auto box = t.store->openBox(QStringLiteral("bom"));
        // A key that starts with U+FEFF must stay a different key from "x"; the length of 3 after
        // the reload shows that neither was stripped.
        const QString marked = QString(QChar(0xFEFF)) + QStringLiteral("x");
        // Two marks in a row: an open must not drop the first as a byte-order mark and keep only
        // the second.
        const QString twice = QString(2, QChar(0xFEFF)) + QStringLiteral("是");
        box->put(QStringLiteral("twice"), Value(twice));
        box->put(marked, Value(marked + QStringLiteral("值")));
        box->put(QStringLiteral("x"), Value(QStringLiteral("plain")));
        t.reopenStore();
        box = t.store->openBox(QStringLiteral("bom"));
        QCOMPARE(box->length(), 3);
        QCOMPARE(box->get(marked).as<QString>(), marked + QStringLiteral("值"));
        QCOMPARE(box->get(QStringLiteral("twice")).as<QString>(), twice);
        QCOMPARE(box->get(QStringLiteral("x")).as<QString>(), QStringLiteral("plain"));
    }

    void deepNestingIsAnErrorNotACrash() {
        TempStore t;
        // 100 000 nested one-element lists: a valid checksum, an absurd value.
        QByteArray deep;
        // Each repeat is type byte 10 (the any-list type) and, per the comment above, a count of
        // one element.
        for (int i = 0; i < 100000; ++i) deep += QByteArray("\x0a\x01\x00\x00\x00", 5);
        // The innermost value is a null (type byte 0), so the value would be complete if the depth
        // were allowed.
        deep += QByteArray(1, '\x00');
        writeFileBytes(t.path("deep.qbox"), frames::frame(frames::keyBytes("k") + deep));
        try {
            t.store->openBox(QStringLiteral("deep"));
            QFAIL("open should fail");
        } catch (const StoreError &e) {
            // The open reports Corrupt instead of recursing until the stack runs out.
            QCOMPARE(e.kind(), StoreError::Kind::Corrupt);
        }
        // Nesting that reading would refuse is refused when writing too.
        Value v(qint64(1));
        // 100 levels of nesting are more than the reader accepts, so put has to throw before
        // writing anything.
        for (int i = 0; i < 100; ++i) v = Value(ValueList{v});
        auto box = t.store->openBox(QStringLiteral("ok"));
        QVERIFY_THROWS_EXCEPTION(StoreError, box->put(QStringLiteral("k"), v));
        // The failed put left neither an entry in memory nor, as the reload below shows, a frame
        // in the file.
        QCOMPARE(box->length(), 0);
        Value shallow(qint64(1));
        // 40 levels lie within the limit, so the limit falls somewhere between 41 and 101 levels
        // counting the inner integer.
        for (int i = 0; i < 40; ++i) shallow = Value(ValueList{shallow});
        box->put(QStringLiteral("k"), shallow);
        t.reopenStore();
        // Only the shallow value was stored, and it survives a restart.
        QCOMPARE(t.store->openBox(QStringLiteral("ok"))->length(), 1);
    }

    void keysOrderIntegersThenUtf16() {
        TempStore t;
        auto box = t.store->openBox(QStringLiteral("order"));
        box->put(QString::fromUtf8("\xEF\xBC\x81"), Value(qint64(1)));  // U+FF01
        box->put(QString::fromUtf8("\xF0\x9F\x98\x80"), Value(qint64(2)));  // U+1F600 (surrogates D83D DE00)
        // Integer keys sort numerically and before all strings: 2 comes first, then 4000000000,
        // which is beyond the signed 32-bit range.
        box->put(quint32(4000000000u), Value(qint64(3)));
        box->put(quint32(2), Value(qint64(4)));
        box->put(QStringLiteral("Z"), Value(qint64(5)));
        box->put(QStringLiteral("a"), Value(qint64(6)));
        t.reopenStore();
        box = t.store->openBox(QStringLiteral("order"));
        QStringList order;
        for (const Key &k : box->keys()) order << k.display();
        // Strings sort by UTF-16 code unit: Z (0x5A) < a (0x61) < D83D (the emoji's first
        // surrogate) < FF01, so the emoji comes before U+FF01 although its code point is higher.
        QCOMPARE(order, (QStringList{"2", "4000000000", "Z", "a", QString::fromUtf8("\xF0\x9F\x98\x80"),
                                     QString::fromUtf8("\xEF\xBC\x81")}));
    }

    // A damaged tail is cut at the start of the first bad frame; the next put goes
    // directly after the last good frame.
    // The fast check an open runs over every stored string must take exactly the UTF-8
    // the strict decoder takes within U+0000..U+EFFF, wherever a sequence falls in the
    // 16-byte blocks it works in.
    void commonUtf8CheckAgreesWithTheStrictDecoder() {
        // The reference answer: a strict, stateless decode that keeps an initial U+FEFF as a
        // character, rejecting any input that decodes to U+F000 or above or to surrogates, since
        // four-byte forms become surrogate pairs.
        const auto expected = [](const QByteArray &b) {
            QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            const QString s = dec.decode(b);
            if (dec.hasError()) return false;
            return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0xF000 && !c.isSurrogate(); });
        };
        // Any disagreement fails the test and prints the input as hex.
        const auto check = [&](const QByteArray &b) {
            const bool got = isCommonUtf8(reinterpret_cast<const unsigned char *>(b.constData()), b.size());
            if (got != expected(b)) QFAIL(qPrintable(QStringLiteral("disagrees on %1").arg(QString::fromLatin1(b.toHex(' ')))));
        };
        const QByteArray ascii("The quick brown fox jumps over the lazy dog.");
        const QByteArray cjk = QStringLiteral("这是一个例子，我们在听英语。").toUtf8();
        // Replacement bytes tried at every position of the longer text further down.
        const QByteArray seconds("\x00\x41\x7f\x80\x8f\x9f\xa0\xbf\xc0\xc2\xe0\xed\xef\xf0\xff", 15);
        // Every non-ASCII lead byte, with every possible second byte and a few choices of third
        // byte or none.
        for (int lead = 0x80; lead <= 0xFF; ++lead) {
            for (int second = 0; second <= 0xFF; ++second) {
                for (int third : {-1, 0x41, 0x80, 0xbf, 0xc0}) {
                    QByteArray seq(1, char(lead));
                    seq += char(second);
                    if (third >= 0) seq += char(third);
                    // Lead bytes from 0xE0 are only tried with a third byte.
                    if (lead >= 0xE0 && third < 0) continue;
                    // Before, across and at the end of a block; after ASCII and after CJK.
                    for (const int at : {0, 14, 15, 16, 29}) {
                        // The filler alternates with the parity of the second byte, so each
                        // sequence is tried both after ASCII and after multi-byte CJK text.
                        const QByteArray &filler = second % 2 ? ascii : cjk;
                        check(filler.left(at) + seq + filler.mid(at, 40));
                        // The sequence also ends the input, so a sequence cut off at the very end
                        // of the buffer is checked too.
                        check(ascii.left(at) + seq);
                    }
                }
            }
        }
        // Cut sequences and stray bytes anywhere in longer text.
        QByteArray text;
        // CJK text followed by ASCII prefixes of growing length, so the multi-byte characters fall
        // at shifting offsets relative to the 16-byte blocks.
        for (int i = 0; i < 6; ++i) text += cjk + ascii.left(i * 3);
        check(text);
        for (int i = 0; i < text.size(); ++i) {
            // Every prefix of the text, many of which end in the middle of a CJK character.
            check(text.left(i));
            for (char c : seconds) {
                QByteArray changed = text;
                // Each byte of the text is overwritten in turn by each replacement byte, giving
                // stray continuation bytes, bad lead bytes and lost continuations.
                changed[i] = c;
                check(changed);
            }
        }
    }

    // Each row names one way of damaging the file of three valid frames built below.
    void damagedTailIsCut_data() {
        QTest::addColumn<int>("damage");
        QTest::newRow("last frame cut short") << 0;
        QTest::newRow("byte flipped in second frame") << 1;
        QTest::newRow("length below 8") << 2;
        QTest::newRow("length past the end") << 3;
        QTest::newRow("three stray bytes") << 4;
    }
    void damagedTailIsCut() {
        QFETCH(int, damage);
        TempStore t;
        const TypeRegistry &types = t.store->types();
        const QByteArray f1 = frames::valueFrame("one", Value(QStringLiteral("first")), types);
        const QByteArray f2 = frames::valueFrame("two", Value(QStringLiteral("second")), types);
        const QByteArray f3 = frames::valueFrame("three", Value(QStringLiteral("third")), types);
        QByteArray file = f1 + f2 + f3;
        qint64 cutAt = 0;
        QStringList survivors;
        switch (damage) {
        // The last three bytes of the third frame are gone, so its checksum is incomplete and the
        // cut falls at the start of that frame.
        case 0: file.chop(3); cutAt = f1.size() + f2.size(); survivors = {"one", "two"}; break;
        // Flipping a bit inside the second frame breaks its checksum; the intact third frame after
        // it is lost as well, since everything from the first bad frame on is cut.
        case 1: file[f1.size() + 9] = char(file[f1.size() + 9] ^ 0x01); cutAt = f1.size(); survivors = {"one"}; break;
        // No frame can be shorter than 8 bytes (its length field and checksum), so a length of 7
        // marks the damage.
        case 2: file = f1 + le32(7) + f2; cutAt = f1.size(); survivors = {"one"}; break;
        // A length of 1000 runs past the end of the file.
        case 3: file = f1 + le32(1000) + f2; cutAt = f1.size(); survivors = {"one"}; break;
        // Three bytes are too few for any frame; the survivors are listed in key order, which puts
        // three before two.
        case 4: file = f1 + f2 + f3 + QByteArray("\x10\x00\x00", 3); cutAt = file.size() - 3; survivors = {"one", "three", "two"}; break;
        }
        writeFileBytes(t.path("dmg.qbox"), file);
        auto box = t.store->openBox(QStringLiteral("dmg"));
        QStringList keys;
        // keys() comes back in key order, so survivors is sorted to match.
        for (const Key &k : box->keys()) keys << k.toString();
        survivors.sort();
        QCOMPARE(keys, survivors);
        QVERIFY(box->recoveredDamagedTail());
        QCOMPARE(box->damagedTailOffset(), cutAt);
        // The file on disk is truncated to the cut, not merely ignored past it.
        QCOMPARE(QFileInfo(t.path("dmg.qbox")).size(), cutAt);
        box->put(QStringLiteral("next"), Value(true));
        const QByteArray after = readFileBytes(t.path("dmg.qbox"));
        QCOMPARE(after.left(cutAt), file.left(cutAt));
        // The new frame starts exactly where the last good frame ended.
        QCOMPARE(after.mid(cutAt), frames::valueFrame("next", Value(true), types));
        t.reopenStore();
        box = t.store->openBox(QStringLiteral("dmg"));
        // The cut file is now clean, so the next open finds nothing to recover.
        QVERIFY(!box->recoveredDamagedTail());
        QCOMPARE(box->length(), survivors.size() + 1);
    }

    // A frame whose checksum is right but whose content cannot be decoded is a real
    // fault: the open fails and the file stays exactly as it was.
    void undecodableFrameFailsOpen_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // Type byte 132 is 32 + 100, a type id nothing registered; the message names the id 100.
        QTest::newRow("unregistered type") << (frames::keyBytes("k") + QByteArray(1, char(32 + 100)) + QByteArray(4, 'x'))
                                           << "unknown typeId: 100";
        QTest::newRow("key kind 5") << QByteArray("\x05\x01\x02\x03", 4) << "Unsupported key type. Frame might be corrupted.";
        // The string claims 50 bytes but only 3 follow before the end of the frame.
        QTest::newRow("string past frame") << (frames::keyBytes("k") + QByteArray(1, '\x04') + le32(50) + "abc")
                                           << "Not enough bytes available.";
        // 0xC3 needs a continuation byte and 0x28 is not one, so this is malformed UTF-8.
        QTest::newRow("malformed utf-8") << (frames::keyBytes("k") + QByteArray(1, '\x04') + le32(2) + QByteArray("\xC3\x28", 2))
                                         << "Malformed UTF-8";
        // 13 lies between the list types (up to 12) and 16, among the type bytes no value kind
        // uses.
        QTest::newRow("unassigned type byte 13") << (frames::keyBytes("k") + QByteArray(1, '\x0d')) << "unknown typeId";
    }
    void undecodableFrameFailsOpen() {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        TempStore t;
        const QByteArray file = frames::valueFrame("ok", Value(qint64(1)), t.store->types()) + frames::frame(body);
        writeFileBytes(t.path("bad.qbox"), file);
        try {
            t.store->openBox(QStringLiteral("bad"));
            QFAIL("open should fail");
        } catch (const StoreError &e) {
            QCOMPARE(e.kind(), StoreError::Kind::Corrupt);
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // A failed open leaves the file byte for byte as it was, without cutting or rewriting it.
        QCOMPARE(readFileBytes(t.path("bad.qbox")), file);
        QVERIFY(!QFileInfo::exists(t.path("bad.lock")));
        // No lock file is left behind and the box is not registered as open, so the open can be
        // retried.
        QVERIFY(!t.store->isBoxOpen(QStringLiteral("bad")));
    }

    // The same for a record: an open checks every record it leaves undecoded, so a record
    // that could not be read later fails the open now, with the reader's own message.
    void undecodableRecordFailsOpen_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("malformed utf-8 in a field") << "utf8" << "Malformed UTF-8";
        QTest::newRow("text running past the frame") << "short" << "Not enough bytes available.";
        QTest::newRow("required field missing") << "missing" << "englishText";
    }
    void undecodableRecordFailsOpen() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        TempStore t;
        const auto &types = t.store->types();
        const auto good = Sentence::create(QStringLiteral("s1"), QStringLiteral("a1"), 0, 1000, QStringLiteral("Hello there."),
                                           QStringLiteral("你好。"));
        QByteArray bad;
        if (fault == QLatin1String("missing")) {
            // A record frame given field by field: field 4 is left out, and the expected message
            // names englishText.
            bad = frames::recordFrame(QStringLiteral("s2"), Sentence::kTypeId,
                                      {{0, Value(QStringLiteral("s2"))}, {1, Value(QStringLiteral("a1"))},
                                       {2, Value(0.0)}, {3, Value(1.0)}, {5, Value(QStringLiteral("你好。"))}},
                                      types);
        } else {
            const QByteArray frame = frames::valueFrame(QStringLiteral("s2"), Value(good), types);
            // Drops the 4-byte length field at the front and the 4-byte checksum at the end,
            // leaving the body.
            QByteArray body = frame.mid(4, frame.size() - 8);
            // 0xFF never occurs in UTF-8, so the first byte of "Hello" becomes undecodable.
            if (fault == QLatin1String("utf8")) body[body.indexOf("Hello")] = char(0xFF);
            else body.chop(3);
            // frame() computes a fresh checksum, so the frame is intact and only decoding the
            // record can fail.
            bad = frames::frame(body);
        }
        const QByteArray file = frames::valueFrame(QStringLiteral("s1"), Value(good), types) + bad;
        writeFileBytes(t.path("bad.qbox"), file);
        try {
            // Opened as a Sentence box, so the open has to check the records it leaves undecoded.
            t.store->openBox<Sentence>(QStringLiteral("bad"));
            QFAIL("open should fail");
        } catch (const StoreError &e) {
            QCOMPARE(e.kind(), StoreError::Kind::Corrupt);
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // As with plain values, the failed open changes nothing in the file.
        QCOMPARE(readFileBytes(t.path("bad.qbox")), file);
    }

    // A write of several frames cut short at any byte (a crash, a full disk) loads as if
    // it never happened; complete, it loads whole. One frame alone needs no marker.
    void severalFrameWriteIsAllOrNothing() {
        TempStore t;
        auto box = t.store->openBox(QStringLiteral("batch"));
        box->put(QStringLiteral("before"), Value(QStringLiteral("kept")));
        // Offset where the batch starts: the end of the single "before" frame.
        const qint64 start = box->writeOffset();
        std::vector<std::pair<Key, Value>> batch;
        for (int i = 0; i < 5; ++i) batch.emplace_back(QStringLiteral("k%1").arg(i), Value(QString(i * 30, QLatin1Char('x'))));
        // The batch also overwrites an existing key, so a partly applied batch would show up as a
        // changed "before".
        batch.emplace_back(QStringLiteral("before"), Value(QStringLiteral("replaced")));
        box->putAll(batch);
        box->put(QStringLiteral("single"), Value(true));
        // End of the batch, found by subtracting the size of the single frame written after it.
        const qint64 batchEnd = box->writeOffset() - frames::valueFrame("single", Value(true), t.store->types()).size();
        t.store->closeAll();
        const QByteArray whole = readFileBytes(t.path("batch.qbox"));
        QCOMPARE(qint64(whole.size()), box->writeOffset());
        // Every cut from the start of the batch to the end of the file, one byte at a time.
        for (qint64 cut = start; cut <= whole.size(); ++cut) {
            writeFileBytes(t.path("batch.qbox"), whole.left(cut));
            t.reopenStore();
            auto b = t.store->openBox(QStringLiteral("batch"));
            // The batch counts only when every one of its bytes is present.
            const bool taken = cut >= batchEnd;
            QVERIFY2(b->containsKey(QStringLiteral("k0")) == taken, qPrintable(QStringLiteral("cut at %1").arg(cut)));
            // 7 = before + k0..k4 + single; 6 when the single frame is cut; 1 when the batch is
            // dropped and only "before" is left.
            QCOMPARE(b->length(), taken ? (cut == whole.size() ? 7 : 6) : 1);
            QCOMPARE(b->get(QStringLiteral("before")).as<QString>(), taken ? QStringLiteral("replaced") : QStringLiteral("kept"));
            // The next write goes after the last complete write: the file's end, the batch's end
            // when the single frame is cut, or the batch's start when the batch is cut.
            QCOMPARE(b->writeOffset(), taken ? (cut == whole.size() ? cut : batchEnd) : start);
        }
    }

    // Large files are checked and decoded on several threads, a window of frames at a
    // time; they load exactly as small ones do: the same entries, the same cut at the
    // first damaged write (a batch as a whole), the same undecodable frames.
    void largeFilesLoadLikeSmallOnes_data() {
        QTest::addColumn<QString>("damage");
        // Together with the damage kind, picks which write is damaged, for example 0.7 of 300
        // writes gives write 210 or the next write of the wanted kind.
        QTest::addColumn<double>("where");   // fraction of the writes before the damaged one
        QTest::addColumn<bool>("records");       // Sentence records instead of strings
        QTest::addColumn<bool>("interleaved");   // new keys alternating between two runs
        QTest::newRow("intact") << "none" << 0.0 << false << false;
        QTest::newRow("single frame early") << "single" << 0.1 << false << false;
        QTest::newRow("single frame late") << "single" << 0.8 << false << false;
        QTest::newRow("batch late") << "batch" << 0.7 << false << false;
        QTest::newRow("undecodable frame late") << "undecodable" << 0.75 << false << false;
        QTest::newRow("records in key order, batch late") << "batch" << 0.6 << true << false;
        QTest::newRow("records in interleaved runs, intact") << "none" << 0.0 << true << true;
        QTest::newRow("records in interleaved runs, batch late") << "batch" << 0.6 << true << true;
        QTest::newRow("records in interleaved runs, single frame early") << "single" << 0.2 << true << true;
    }
    void largeFilesLoadLikeSmallOnes() {
        QFETCH(QString, damage);
        QFETCH(double, where);
        QFETCH(bool, records);
        QFETCH(bool, interleaved);
        TempStore t;
        // Texts of every UTF-8 length, a byte-order mark and U+FFFD among them.
        const QString texts[] = {QStringLiteral("plain ascii text of a sentence"), QStringLiteral("café naïve Æsir"),
                                 QStringLiteral("每天早上听力练习。"), QStringLiteral("emoji 😀 and 𝄞"),
                                 QString(QChar(0xFEFF)) + QStringLiteral("marked"), QStringLiteral("\uFFFD replaced"),
                                 QString()};
        struct Write {
            // The key-value changes one write made, in order, so the expected contents can be
            // replayed up to any write.
            std::vector<std::pair<QString, std::optional<QString>>> ops;   // nullopt: deletion
            qint64 start = 0, end = 0;
        };
        std::vector<Write> writes;
        auto box = t.store->openBox(QStringLiteral("large"));
        int fresh = 0;   // keys k0 .. k<fresh - 1> have been written
        // Interleaved keys alternate between an s run and a w run, so new keys are not appended in
        // key order.
        const auto keyOf = [interleaved](int i) {
            if (interleaved) return QStringLiteral("%1%2").arg(QLatin1Char(i % 2 ? 'w' : 's')).arg(i / 2, 6, 10, QLatin1Char('0'));
            return QStringLiteral("k%1").arg(i, 6, 10, QLatin1Char('0'));
        };
        // Writes keep coming until the file reaches 1500 KiB (1 536 000 bytes), large enough for
        // the several-thread load.
        for (int w = 0; box->writeOffset() < 1500 * 1024; ++w) {
            Write write;
            write.start = box->writeOffset();
            // Deletions now and then, so that some chunks of frames hold none.
            const int kind = w % 32 == 31 ? 3 : w % 4 == 0 ? 0 : 1;
            if (kind == 3) {   // deletions, some of keys already gone
                // Keys are picked by position among those written so far; some were deleted
                // before, and the model simply erases nothing for them.
                std::vector<Key> keys{keyOf((w * 37) % fresh), keyOf((w * 101) % fresh)};
                box->deleteAll(keys);
                for (const Key &k : keys) write.ops.emplace_back(k.toString(), std::nullopt);
            } else {
                std::vector<std::pair<Key, Value>> puts;
                // A single put writes one frame, and a batch of 40 makes a write of several
                // frames.
                const int n = kind == 0 ? 1 : 40;   // single frames and batches
                for (int i = 0; i < n; ++i) {
                    // Mostly new keys, now and then one written before.
                    const QString key = i % 20 == 19 && fresh > 0 ? keyOf((w * 53 + i) % fresh) : keyOf(fresh++);
                    // The texts only Qt's decoder takes (four-byte forms, U+F000 and up) in some
                    // writes only: records of the others are left undecoded at open.
                    const int pick = w % 64 == 0 ? (w + i) % 7 : std::array{0, 1, 2, 6}[size_t((w + i) % 4)];
                    const QString value = texts[pick] + QString::number(w);
                    // An open leaves records undecoded, and decodes plain values.
                    if (records) puts.emplace_back(key, Value(Sentence::create(key, QStringLiteral("a"), 0, 1, value, QString())));
                    else puts.emplace_back(key, Value(value));
                    write.ops.emplace_back(key, value);
                }
                box->putAll(puts);
            }
            write.end = box->writeOffset();
            QVERIFY(writes.empty() || write.start == writes.back().end);   // no compaction in between
            // A deletion of keys that are all gone already writes nothing, so it is not recorded
            // as a write.
            if (write.end > write.start) writes.push_back(std::move(write));
        }
        QVERIFY(writes.size() > 100);
        t.store->closeAll();
        QByteArray file = readFileBytes(t.path("large.qbox"));

        // The damaged write: a single put or a batch, as the row asks.
        size_t damaged = writes.size();
        if (damage != QLatin1String("none")) {
            // The write at that fraction, then moved forward to the first write of the wanted
            // kind.
            damaged = size_t(where * double(writes.size()));
            const bool wantBatch = damage == QLatin1String("batch");
            while (damaged < writes.size() && (writes[damaged].ops.size() > 1) != wantBatch) ++damaged;
            QVERIFY(damaged < writes.size());
        }
        const auto modelUpTo = [&](size_t count) {
            std::map<QString, QString> model;
            for (size_t w = 0; w < count; ++w)
                for (const auto &[key, value] : writes[w].ops) {
                    // Replays the writes in order: a value sets its key and nullopt removes it.
                    if (value) model[key] = *value;
                    else model.erase(key);
                }
            return model;
        };
        // For a damaged write, only the writes before it may survive.
        std::map<QString, QString> expected = modelUpTo(damaged);
        qint64 cutAt = -1;
        qint64 badFrameAt = -1;
        if (damage == QLatin1String("undecodable")) {
            // A frame with a right checksum and malformed UTF-8, between two writes.
            badFrameAt = writes[damaged].start;
            file.insert(badFrameAt, frames::frame(frames::keyBytes("bad") + QByteArray(1, '\x04') + le32(2) + QByteArray("\xC3\x28", 2)));
            // The bad frame sits between writes and breaks no checksum, so every write still
            // counts.
            expected = modelUpTo(writes.size());
        } else if (damage != QLatin1String("none")) {
            const qint64 at = (writes[damaged].start + writes[damaged].end) / 2;
            // Flipping one bit in the middle of the damaged write breaks a checksum; the cut goes
            // at the write's start, so a batch is dropped whole and every later write is lost too.
            file[at] = char(file[at] ^ 0x20);
            cutAt = writes[damaged].start;
        }
        writeFileBytes(t.path("large.qbox"), file);
        const auto contents = [](const BoxBase &b) {
            std::map<QString, QString> out;
            // entries() with valueOf yields plain values as strings and records decoded, so both
            // row kinds compare by text.
            for (const auto &[k, e] : b.entries()) {
                const Value &v = b.valueOf(k, e);
                out[k.toString()] = v.is<QString>() ? v.as<QString>() : std::dynamic_pointer_cast<Sentence>(v.record())->englishText;
            }
            return out;
        };

        if (badFrameAt >= 0) {
            try {
                // One undecodable frame anywhere in a large file fails the open, just as in a
                // small one.
                t.store->openBox(QStringLiteral("large"));
                QFAIL("open should fail");
            } catch (const StoreError &e) {
                QVERIFY2(e.message().contains(QStringLiteral("Malformed UTF-8")), qPrintable(e.message()));
            }
            QCOMPARE(readFileBytes(t.path("large.qbox")), file);
            // readFile gives a view of the file that keeps the decodable entries and lists each
            // undecodable frame with its offset and key.
            const auto salvaged = t.store->readFile(t.path("large.qbox"));
            QCOMPARE(int(salvaged->undecodable().size()), 1);
            QCOMPARE(salvaged->undecodable().front().offset, badFrameAt);
            QCOMPARE(salvaged->undecodable().front().key, QStringLiteral("bad"));
            // The salvaged contents equal every write applied, the bad frame excepted.
            QVERIFY(contents(*salvaged) == expected);
            return;
        }
        auto loaded = t.store->openBox(QStringLiteral("large"));
        QCOMPARE(loaded->length(), int(expected.size()));
        QVERIFY(contents(*loaded) == expected);
        // A damaged tail is reported only when damage was made.
        QCOMPARE(loaded->recoveredDamagedTail(), cutAt >= 0);
        QCOMPARE(loaded->damagedTailOffset(), cutAt);
        // A cut file is truncated on disk; an intact one keeps its size.
        QCOMPARE(QFileInfo(t.path("large.qbox")).size(), cutAt >= 0 ? cutAt : qint64(file.size()));
        // Every entry remembers the frame that holds it: compaction copies those bytes.
        loaded->compact();
        t.reopenStore();
        QVERIFY(contents(*t.store->openBox(QStringLiteral("large"))) == expected);
    }

    void bytesBeforeChecksumAreSkipped() {
        TempStore t;
        QByteArray body = frames::keyBytes("k");
        ByteWriter v;
        encodeValue(v, Value(QStringLiteral("value")), t.store->types());
        // The bytes after the value and before the checksum belong to no field; the frame loads
        // and no damage is reported.
        body += v.take() + QByteArray("pad", 3);
        writeFileBytes(t.path("pad.qbox"), frames::frame(body));
        auto box = t.store->openBox(QStringLiteral("pad"));
        QCOMPARE(box->get(QStringLiteral("k")).as<QString>(), QStringLiteral("value"));
        QVERIFY(!box->recoveredDamagedTail());
    }

    void emptyAndMissingFilesOpenEmpty() {
        TempStore t;
        QVERIFY(!QFileInfo::exists(t.path("fresh.qbox")));
        QCOMPARE(t.store->openBox(QStringLiteral("fresh"))->length(), 0);
        // Opening a box that has no file creates the file.
        QVERIFY(QFileInfo::exists(t.path("fresh.qbox")));
        // A zero-byte file holds no frames and opens as an empty box.
        writeFileBytes(t.path("empty.qbox"), {});
        QCOMPARE(t.store->openBox(QStringLiteral("empty"))->length(), 0);
    }

    void replacedAndDeletedFramesCountAsObsolete() {
        TempStore t;
        auto box = t.store->openBox(QStringLiteral("c"));
        box->put(QStringLiteral("k"), Value(qint64(1)));
        box->put(QStringLiteral("k"), Value(qint64(2)));
        // Deleting a key that is not there writes no frame.
        box->deleteKey(QStringLiteral("absent"));
        box->put(QStringLiteral("gone"), Value(qint64(3)));
        box->deleteKey(QStringLiteral("gone"));
        const qint64 size = QFileInfo(t.path("c.qbox")).size();
        box->deleteAll({QStringLiteral("absent"), QStringLiteral("gone")});
        // deleteAll of keys that are absent, one never present and one already deleted, leaves the
        // file untouched.
        QCOMPARE(QFileInfo(t.path("c.qbox")).size(), size);  // nothing written for absent keys
        t.reopenStore();
        box = t.store->openBox(QStringLiteral("c"));
        QCOMPARE(box->get(QStringLiteral("k")).as<qint64>(), qint64(2));
        QVERIFY(!box->containsKey(QStringLiteral("gone")));
        // The file holds k=1, k=2, gone=3 and the deletion of gone, with k=2 the only live entry;
        // the count reloaded from the file is 2.
        QCOMPARE(box->deletedEntries(), 2);
    }
};

QTEST_GUILESS_MAIN(TestBoxFormat)
#include "tst_box_format.moc"
