#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

// What the sync screen shows of a run and of its uploads and downloads. A run goes on
// while another tab is shown, and the screen is rebuilt when its tab comes back, so the
// state lives here, with the root, rather than in the screen.
class SyncBoard : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool syncing MEMBER syncing NOTIFY changed)
    Q_PROPERTY(bool hasProgress MEMBER hasProgress NOTIFY changed)
    Q_PROPERTY(QString progressTitle MEMBER progressTitle NOTIFY changed)   // "上传中: 目录"
    Q_PROPERTY(double progressValue MEMBER progressValue NOTIFY changed)
    Q_PROPERTY(QString progressCount MEMBER progressCount NOTIFY changed)   // "3 / 10", "50 / ..."
    Q_PROPERTY(bool hasResult MEMBER hasResult NOTIFY changed)
    Q_PROPERTY(bool resultSuccess MEMBER resultSuccess NOTIFY changed)
    Q_PROPERTY(QStringList resultLines MEMBER resultLines NOTIFY changed)
    Q_PROPERTY(QString errorText MEMBER errorText NOTIFY changed)
    Q_PROPERTY(bool transferActive MEMBER transferActive NOTIFY changed)
    Q_PROPERTY(QString transferStatus MEMBER transferStatus NOTIFY changed)
    Q_PROPERTY(QString transferFile MEMBER transferFile NOTIFY changed)
    Q_PROPERTY(int transferCurrent MEMBER transferCurrent NOTIFY changed)
    Q_PROPERTY(int transferTotal MEMBER transferTotal NOTIFY changed)
public:
    using QObject::QObject;

    bool busy() const { return syncing || transferActive; }
    // After fields were changed directly.
    void notify() { emit changed(); }

    bool syncing = false;
    bool hasProgress = false;
    QString progressTitle;
    double progressValue = 0;
    QString progressCount;
    bool hasResult = false;
    bool resultSuccess = false;
    QStringList resultLines;   // "共同步 5 条记录", then "上传 复习分组: 3 条"...
    QString errorText;
    bool transferActive = false;
    QString transferStatus;
    QString transferFile;
    int transferCurrent = 0;
    int transferTotal = 0;

signals:
    void changed();
};

} // namespace quorvel
