/*
 * Whole-file helpers: a file that cannot be opened reads as empty, and a write to such a file is
 * skipped without any report.
 */
#include "support/temp_store.h"

#include <QFile>

QByteArray readFileBytes(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void writeFileBytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}
