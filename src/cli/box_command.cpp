/*
 * Implements the box sub-command, which prints a box's entries as JSON lines, reports its state,
 * or compacts it. The one-argument form reads a single file through readFile, changes nothing, and
 * also lists the frames it could not decode. The directory form opens an existing box by name
 * through openBox. Both forms register the record codecs before reading, so that values can be
 * turned into JSON. Only the directory form closes the store, and it does so after its output.
 */
#include "commands.h"

#include "models/records.h"
#include "store/box_store.h"
#include "store/file_util.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

using namespace quorvel;
using namespace quorvel::store;

namespace {

// Writes the message to stderr and returns 1, so callers can return its result directly as the
// exit code.
int fail(const QString &message) {
    QTextStream(stderr) << message << '\n';
    return 1;
}

// Integer keys become JSON numbers through qint64, and every other key becomes a JSON string.
QJsonValue keyJson(const Key &k) { return k.isInt() ? QJsonValue(qint64(k.toInt())) : QJsonValue(k.toString()); }

} // namespace

// One JSON object per entry, in key order.
void dumpEntries(const BoxBase &box, const BoxStore &store, QTextStream &out) {
    const auto &entries = box.entries();
    // All entries are decoded up front, before the loop asks valueOf for each key.
    box.decodeAll();
    for (const auto &[key, entry] : entries) {
        const QJsonObject line{{QStringLiteral("key"), keyJson(key)},
                               {QStringLiteral("value"), valueToJson(box.valueOf(key, entry), store.types())}};
        out << QJsonDocument(line).toJson(QJsonDocument::Compact) << '\n';
    }
}

// dump / verify of one file (a box set aside as "<box>.qbox.damaged-<ms>", or any box
// file): read as it is, nothing changed; frames that cannot be decoded (a newer version's
// record type, a damaged record) are reported instead of ending the read.
int inspectFile(const QString &action, const QString &file) {
    // This is checked before any store object exists, so a wrong path gives a plain message rather
    // than a store error.
    if (!QFileInfo(file).isFile()) return fail(QStringLiteral("No such box file: %1").arg(file));
    BoxStore store;
    std::shared_ptr<BoxBase> box;
    try {
        // Codec registration sits in the same try as the read, so a failure in either one ends
        // with exit code 1.
        registerRecordCodecs(store);
        box = store.readFile(file);
    } catch (const StoreError &e) {
        return fail(e.message());
    }
    QTextStream out(stdout);
    if (action == QLatin1String("dump")) {
        dumpEntries(*box, store, out);
        // After the entries, each frame that could not be decoded gets its own line with its key,
        // error text and byte offset. A dump of a damaged file therefore still accounts for what
        // it could not read.
        for (const auto &u : box->undecodable()) {
            const QJsonObject line{{QStringLiteral("key"), u.key},
                                   {QStringLiteral("undecodable"), u.error},
                                   {QStringLiteral("offset"), u.offset}};
            out << QJsonDocument(line).toJson(QJsonDocument::Compact) << '\n';
        }
    } else {
        // The file report adds the count of undecodable frames and takes fileSize from the file
        // system. The directory report instead uses writeOffset and names the flag damagedTailCut.
        const QJsonObject report{{QStringLiteral("entries"), box->length()},
                                 {QStringLiteral("deletedEntries"), box->deletedEntries()},
                                 {QStringLiteral("undecodableFrames"), qint64(box->undecodable().size())},
                                 {QStringLiteral("damagedTail"), box->recoveredDamagedTail()},
                                 {QStringLiteral("damagedTailOffset"), box->damagedTailOffset()},
                                 {QStringLiteral("fileSize"), QFileInfo(file).size()}};
        out << QJsonDocument(report).toJson(QJsonDocument::Compact) << '\n';
    }
    out.flush();
    return 0;
}

int runBoxCommand(const QStringList &args) {
    // Two arguments starting with dump or verify are taken as a file path. compact has no file
    // form, so "compact FILE" falls through to the usage text with exit code 2.
    if (args.size() == 2 && (args[0] == QLatin1String("dump") || args[0] == QLatin1String("verify")))
        return inspectFile(args[0], args[1]);
    if (args.size() != 3) {
        QTextStream(stderr) << "Usage: quorvel-cli box dump|verify|compact DIR NAME\n"
                               "       quorvel-cli box dump|verify FILE\n";
        return 2;
    }
    const QString &action = args[0];
    const QString dir = args[1];
    // The name is lower-cased before it becomes a path, so "Words" and "words" open the same box
    // file.
    const QString name = args[2].toLower();
    if (action != QLatin1String("dump") && action != QLatin1String("verify") && action != QLatin1String("compact")) {
        QTextStream(stderr) << "Unknown box action: " << action << '\n';
        return 2;
    }
    if (!QFileInfo(dir).isDir()) return fail(QStringLiteral("No such data directory: %1").arg(dir));
    // base has no extension; the box counts as present when either its .qbox or its .qboxc file
    // exists.
    const QString base = dir + QLatin1Char('/') + name;
    // Inspecting must not invent boxes: only existing ones are opened.
    if (!fileutil::exists(base + QStringLiteral(".qbox")) && !fileutil::exists(base + QStringLiteral(".qboxc")))
        return fail(QStringLiteral("No box named \"%1\" in %2").arg(name, dir));

    BoxStore store;
    std::shared_ptr<BoxBase> box;
    try {
        // The directory must be set before the codecs are registered and the box is opened. All
        // three steps share one try, so a StoreError from any of them gives exit code 1.
        store.setStorageDirectory(dir);
        registerRecordCodecs(store);
        box = store.openBox(name);
    } catch (const StoreError &e) {
        return fail(e.message());
    }

    QTextStream out(stdout);
    if (action == QLatin1String("dump")) {
        dumpEntries(*box, store, out);
    } else if (action == QLatin1String("verify")) {
        const QJsonObject report{{QStringLiteral("entries"), box->length()},
                                 {QStringLiteral("deletedEntries"), box->deletedEntries()},
                                 {QStringLiteral("damagedTailCut"), box->recoveredDamagedTail()},
                                 {QStringLiteral("damagedTailOffset"), box->damagedTailOffset()},
                                 {QStringLiteral("fileSize"), box->writeOffset()}};
        out << QJsonDocument(report).toJson(QJsonDocument::Compact) << '\n';
    } else {
        // writeOffset is read before and after compact, so the report gives the size the rewrite
        // started from and the size it ended at.
        const qint64 before = box->writeOffset();
        try {
            box->compact();
        } catch (const StoreError &e) {
            return fail(e.message());
        }
        const QJsonObject report{{QStringLiteral("sizeBefore"), before}, {QStringLiteral("sizeAfter"), box->writeOffset()},
                                 {QStringLiteral("entries"), box->length()}};
        out << QJsonDocument(report).toJson(QJsonDocument::Compact) << '\n';
    }
    out.flush();
    // Boxes are closed only after the report has been flushed to stdout.
    store.closeAll();
    return 0;
}
