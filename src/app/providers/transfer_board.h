#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace quorvel {

// The audio files with a single upload or download running, and the text each row shows
// meanwhile ("上传中 42%"). It outlives the file list screen, which is rebuilt on every
// visit, so a transfer still running keeps its row locked when the user comes back.
class TransferBoard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isBusy(const QString &fileId) const { return m_texts.contains(fileId); }
    QString text(const QString &fileId) const { return m_texts.value(fileId); }
    // False when the file is busy already: a second transfer of it is refused.
    bool begin(const QString &fileId, const QString &text);
    void update(const QString &fileId, const QString &text);
    void end(const QString &fileId);

signals:
    void changed(const QString &fileId);

private:
    QHash<QString, QString> m_texts;
};

} // namespace quorvel
