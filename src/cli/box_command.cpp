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

int fail(const QString &message) {
    QTextStream(stderr) << message << '\n';
    return 1;
}

QJsonValue keyJson(const Key &k) { return k.isInt() ? QJsonValue(qint64(k.toInt())) : QJsonValue(k.toString()); }

} // namespace

int runBoxCommand(const QStringList &args) {
    if (args.size() != 3) {
        QTextStream(stderr) << "Usage: quorvel-cli box dump|verify|compact DIR NAME\n";
        return 2;
    }
    const QString &action = args[0];
    const QString dir = args[1];
    const QString name = args[2].toLower();
    if (action != QLatin1String("dump") && action != QLatin1String("verify") && action != QLatin1String("compact")) {
        QTextStream(stderr) << "Unknown box action: " << action << '\n';
        return 2;
    }
    if (!QFileInfo(dir).isDir()) return fail(QStringLiteral("No such data directory: %1").arg(dir));
    const QString base = dir + QLatin1Char('/') + name;
    // Inspecting must not invent boxes: only existing ones are opened.
    if (!fileutil::exists(base + QStringLiteral(".qbox")) && !fileutil::exists(base + QStringLiteral(".qboxc")))
        return fail(QStringLiteral("No box named \"%1\" in %2").arg(name, dir));

    BoxStore store;
    std::shared_ptr<BoxBase> box;
    try {
        store.setStorageDirectory(dir);
        registerRecordCodecs(store);
        box = store.openBox(name);
    } catch (const StoreError &e) {
        return fail(e.message());
    }

    QTextStream out(stdout);
    if (action == QLatin1String("dump")) {
        for (const auto &[key, entry] : box->entries()) {
            const QJsonObject line{{QStringLiteral("key"), keyJson(key)},
                                   {QStringLiteral("value"), valueToJson(entry.value, store.types())}};
            out << QJsonDocument(line).toJson(QJsonDocument::Compact) << '\n';
        }
    } else if (action == QLatin1String("verify")) {
        const QJsonObject report{{QStringLiteral("entries"), box->length()},
                                 {QStringLiteral("deletedEntries"), box->deletedEntries()},
                                 {QStringLiteral("damagedTailCut"), box->recoveredDamagedTail()},
                                 {QStringLiteral("damagedTailOffset"), box->damagedTailOffset()},
                                 {QStringLiteral("fileSize"), box->writeOffset()}};
        out << QJsonDocument(report).toJson(QJsonDocument::Compact) << '\n';
    } else {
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
    store.closeAll();
    return 0;
}
