#pragma once

#include "main/ui_host.h"

#include <QObject>
#include <QStringList>

namespace quorvel {

// What the gallery's request buttons call: it asks the UI host for files exactly as a
// screen controller does and keeps the answer as text, so the picker can be tried, and
// road-tested, without a library (quorvel --gallery).
class GalleryRequests : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString pickedText READ pickedText NOTIFY pickedTextChanged)
public:
    GalleryRequests(UiHost &host, QObject *parent = nullptr) : QObject(parent), m_host(host) {}

    QString pickedText() const { return m_pickedText; }
    Q_INVOKABLE void pickAudioFiles();

signals:
    void pickedTextChanged();

private:
    QCoro::Task<> pick();
    UiHost &m_host;
    QString m_pickedText;
};

} // namespace quorvel
