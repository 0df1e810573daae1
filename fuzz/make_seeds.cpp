// make_fuzz_seeds <target> <dir>: writes a small starting corpus for one fuzz target.
// The seeds are produced by the store itself, so they follow the format of the day and
// never need to be committed. A target without seeds starts from an empty corpus.

#include "models/records.h"
#include "store/box_store.h"
#include "utils/app_date_utils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

using namespace quorvel;
using namespace quorvel::store;

namespace {

// Builds a UTC time from milliseconds since the epoch.
QDateTime at(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

// Throws when the file cannot be opened or is written short. main reports the error and exits with
// 1.
void writeSeed(const QString &dir, const QString &name, const QByteArray &bytes) {
    QFile f(dir + QLatin1Char('/') + name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write seed " + name.toStdString());
}

// Reads the raw "<box>.qbox" file from the store's directory, for use after the box has been
// closed.
QByteArray readBox(const QString &storeDir, const QString &box) {
    QFile f(storeDir + QLatin1Char('/') + box + QStringLiteral(".qbox"));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read box " + box.toStdString());
    return f.readAll();
}

// Box files with every kind of value and record, overwrites and deletions, plus copies
// with the damage a crash or a bad disk leaves behind.
void seedsBoxLoad(const QString &out) {
    // The temporary store directory is removed when tmp goes out of scope at the end of this
    // function, after the box bytes have been copied into the seed files.
    QTemporaryDir tmp;
    if (!tmp.isValid()) throw std::runtime_error("cannot create a temporary directory");
    BoxStore store;
    // The record codecs are registered and the directory is set before any box opens.
    registerRecordCodecs(store);
    store.setStorageDirectory(tmp.path());

    {
        auto box = store.openBox<Sentence>(QStringLiteral("sentences"));
        for (int i = 0; i < 6; ++i) {
            // For i = 0 the id is "s_170000000000_0_ab12cd30". Each sentence spans i*2500 to
            // i*2500 + 1800 and carries an English and a Chinese text.
            auto s = Sentence::create(QStringLiteral("s_17000000000%1_%1_ab12cd3%1").arg(i), QStringLiteral("a_1"),
                                      i * 2500.0, i * 2500.0 + 1800.0,
                                      QStringLiteral("Sentence number %1 of the seed corpus.").arg(i),
                                      QStringLiteral("这是种子语料的第%1句。").arg(i));
            // Only even-numbered sentences are put in the review pool and given a next review
            // time.
            s->inReviewPool = i % 2 == 0;
            if (s->inReviewPool) s->nextReview = at(1700100000000LL + i);
            box.put(s->id, s);
        }
        // This id equals the one given to sentence 2, so this put overwrites it. The deleteKey
        // below removes sentence 4, which leaves stale frames in the file.
        auto again = Sentence::create(QStringLiteral("s_170000000002_2_ab12cd32"), QStringLiteral("a_2"), 1.5, 2.5,
                                      QStringLiteral("Overwritten."), QString());
        box.put(again->id, again);
        box.deleteKey(QStringLiteral("s_170000000004_4_ab12cd34"));
        box.close();
    }

    {
        // An untyped box, so that every kind of value and every record type can share one file.
        auto box = store.openBox(QStringLiteral("values"));
        // Map keys of different kinds: a string and an integer.
        ValueMap map;
        map.emplace_back(Value("k"), Value(1));
        map.emplace_back(Value(2), Value(QStringList{QStringLiteral("x"), QStringLiteral("是")}));
        auto settings = std::make_shared<AppSettings>();
        settings->token = QStringLiteral("t");
        settings->lastSyncAt = QMap<QString, QString>{{QStringLiteral("sentences"), QStringLiteral("2024-01-01")}};
        settings->accountCreatedAt = at(1690000000000LL);
        // Keys 0 to 17 hold one plain value kind each, and the string keys hold one record each.
        std::vector<std::pair<Key, Value>> entries = {
            {Key(0u), Value()},
            {Key(1u), Value(qint64(-42))},
            {Key(2u), Value(3.25)},
            {Key(3u), Value(true)},
            {Key(4u), Value(QStringLiteral("plain ascii"))},
            {Key(5u), Value(QStringLiteral("中文和 emoji 😀"))},
            {Key(6u), Value(QByteArray("\x00\x01\xff", 3))},
            {Key(7u), Value(QList<qint64>{1, -2, 3})},
            {Key(8u), Value(QList<double>{0.5, -1e300})},
            {Key(9u), Value(QList<bool>{true, false})},
            {Key(10u), Value(QStringList{QStringLiteral("a"), QString()})},
            {Key(11u), Value(ValueList{Value(1), Value("two"), Value(ValueList{Value(false)})})},
            {Key(12u), Value(std::move(map))},
            {Key(13u), Value(RefList{QStringLiteral("sentences"), {Key(7u), Key("s_1")}})},
            {Key(14u), Value(LocalDateTime{QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::LocalTime)})},
            {Key(15u), Value(BigIntValue{QByteArray("-123456789012345678901234567890")})},
            {Key(16u), Value(at(1700000000123LL))},
            {Key(17u), Value(EnumValue{EnumTraits<StorageType>::typeId, quint8(StorageType::pending)})},
            {Key("folder"), Value(Folder::create(QStringLiteral("f_1"), QStringLiteral("Folder"), at(1), 3))},
            {Key("audio"), Value(AudioFile::create(QStringLiteral("a_1"), QStringLiteral("f_1"), QStringLiteral("/x/a.mp3"),
                                                   QStringLiteral("a.mp3"), 61000, at(2), 0, true, StorageType::internal,
                                                   at(3), false, QStringLiteral("obj/key")))},
            {Key("word"), Value(Word::create(QStringLiteral("seed"), QStringLiteral("default"), QStringLiteral("种子")))},
            {Key("sentence_word"), Value(SentenceWord::create(QStringLiteral("s_1"), QStringLiteral("seed"), at(4)))},
            {Key("settings"), Value(settings)},
            {Key("history"), Value(ReviewHistory::create(QStringLiteral("sh_1"), QStringLiteral("sentence"),
                                                         QStringLiteral("s_1"), QStringLiteral("good"), at(5), 1, 3,
                                                         2.5, 2.6, QStringLiteral("default")))},
            {Key("group"), Value(Group::defaultGroup())},
            {Key("playback"), Value(PlaybackState::create(QStringLiteral("f_1"), QStringLiteral("a_1"),
                                                          QStringLiteral("a.mp3"), 1234, 61000, at(6)))},
        };
        // Later writes overwrite key 1 and delete key 3 and "word", so the file holds superseded
        // and deleted entries as well as live ones.
        box->putAll(std::move(entries));
        box->put(Key(1u), Value(qint64(43)));
        box->deleteKey(Key(3u));
        box->deleteKey(Key("word"));
        box->close();
    }

    const QByteArray sentences = readBox(tmp.path(), QStringLiteral("sentences"));
    const QByteArray values = readBox(tmp.path(), QStringLiteral("values"));
    writeSeed(out, QStringLiteral("sentences.qbox"), sentences);
    writeSeed(out, QStringLiteral("values.qbox"), values);
    // A crash in the middle of an append, a stray partial header, a flipped bit inside.
    writeSeed(out, QStringLiteral("values-cut.qbox"), values.left(values.size() - 3));
    // Three stray bytes after the last complete frame.
    writeSeed(out, QStringLiteral("sentences-junk.qbox"), sentences + QByteArray("\x07\x00\x00", 3));
    QByteArray flipped = values;
    // Flips one bit in the middle of the file without changing any checksum.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x10);
    writeSeed(out, QStringLiteral("values-flip.qbox"), flipped);
}

// Subtitle files of every format for fuzz_subtitles. Its first input byte picks the format
// (index modulo 6 into srt, vtt, ssa, ass, sub, lrc); with the high bit set the fuzzer
// also compares the scanners with their patterns.
void seedsSubtitles(const QString &out) {
    // Each body pairs a format index with text that has variations the parser must handle: CRLF
    // line ends, one- and two-digit fractions, settings after a timing, an ASS Format line in a
    // different order with an uppercase DIALOGUE, a cue whose end frame comes before its start,
    // and an LRC time tag with no lyric after it.
    const std::pair<int, const char *> seeds[] = {
        {0, "1\r\n00:00:01,000 --> 00:00:02,500 X1:10\r\nHello <i>there</i>\r\n你好\r\n\r\n2\n00:00:03,5 --> 00:00:04,25\nBye\n"},
        {1, "WEBVTT - title\nKind: captions\n\nNOTE x\n\n00:00:01.000 --> 00:00:02.000 align:start\n<v Roger>Hi &amp; bye\n"},
        {2, "[Script Info]\nTitle: x\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
            "Effect, Text\nDialogue: 0,0:00:01.00,0:00:03.50,Default,,0,0,0,,Hi, there\\N{\\i1}You\\n你好\n[Fonts]\n"},
        {3, "[Events]\nFormat: Start, Text, End\nDIALOGUE: 0:00:01.00, {a\\Nb}c ,0:00:02.00\n"},
        {4, "{1}{1}25\n{25}{50}Hello|你好\n{100}{90}back\n{200}{300}{y:i}styled\n"},
        {5, "[ti:Title]\n[offset:-500]\n[00:10.00][00:20.00]Chorus\n[00:15.00]\n[00:12.5]Hello [00:13.123]there\n"},
    };
    int i = 0;
    for (const auto &[format, body] : seeds) {
        // Each body is written twice, as text-0 to text-11: once with its format byte and once
        // with 0x80 added, which also turns on the scanner comparisons.
        writeSeed(out, QStringLiteral("text-%1").arg(i++), QByteArray(1, char(format)) + QByteArray(body));
        writeSeed(out, QStringLiteral("text-%1").arg(i++), QByteArray(1, char(format | 0x80)) + QByteArray(body));
    }
    // The other encodings: GB18030 (GBK bytes for 你好) and UTF-16LE with its mark.
    writeSeed(out, QStringLiteral("gb18030"), QByteArray("\x80" "1\n00:00:01,000 --> 00:00:02,000\nHello\n\xC4\xE3\xBA\xC3\n"));
    // The selector is followed by the UTF-16LE byte-order mark FF FE.
    QByteArray utf16("\x81\xFF\xFE");
    for (QChar c : QStringLiteral("WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHello\n你好\n"))
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    writeSeed(out, QStringLiteral("utf16"), utf16);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <target> <dir>\n");
        // A wrong argument count is a usage error and exits with 2.
        return 2;
    }
    // Maps each target name to the function that writes its seeds into the output directory.
    const std::map<std::string, std::function<void(const QString &)>> generators = {
        {"box_load", seedsBoxLoad},
        {"subtitles", seedsSubtitles},
    };
    auto it = generators.find(argv[1]);
    if (it == generators.end()) {
        std::fprintf(stderr, "make_fuzz_seeds: no seeds for %s; starting from an empty corpus\n", argv[1]);
        // An unknown target still exits with 0, so that target starts from an empty corpus.
        return 0;
    }
    // The clock is fixed before any record is created, so any value taken from the current time is
    // the same on every run.
    AppDateUtils::setFixedNow(QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC));
    const QString dir = QString::fromLocal8Bit(argv[2]);
    try {
        // The result of mkpath is not checked; if the directory is missing, the first writeSeed
        // throws.
        QDir().mkpath(dir);
        it->second(dir);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
