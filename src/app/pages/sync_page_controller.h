#pragma once

#include "pages/list_model.h"
#include "pages/screen_controller.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace quorvel {

class AudioFile;
class SyncBoard;

// Lets a frequent report through only when the last one let through is at least
// `intervalMs` old; the first always passes.
class ReportThrottle {
public:
    explicit ReportThrottle(qint64 intervalMs) : m_interval(intervalMs) {}
    bool pass(qint64 nowMs);

private:
    qint64 m_interval;
    qint64 m_last = -1;
};

// The sync tab: sign-in invitation, last sync time, the records waiting to be pushed, a
// run (incremental or full) with the audio uploads offered before it and the downloads
// offered after it. The run itself lives in the root's sync flow and its state on the
// root's sync board, so it goes on, and shows again, when the user comes back to the tab.
class SyncPageController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(QString lastSyncText READ lastSyncText NOTIFY changed)
    Q_PROPERTY(quorvel::ListModel *pending READ pending CONSTANT)
    Q_PROPERTY(bool hasPending READ hasPending NOTIFY changed)
    Q_PROPERTY(quorvel::SyncBoard *board READ board CONSTANT)
    Q_PROPERTY(bool showStats READ showStats WRITE setShowStats NOTIFY changed)
    Q_PROPERTY(QStringList statsLines READ statsLines NOTIFY changed)
public:
    enum Role { Label = Qt::UserRole, CountText };
    Q_ENUM(Role)

    explicit SyncPageController(QObject *parent = nullptr);

    bool signedIn() const { return m_signedIn; }
    QString email() const { return m_email; }
    QString lastSyncText() const { return m_lastSync; }
    ListModel *pending() { return &m_pending; }
    bool hasPending() const { return m_pending.count() > 0; }
    SyncBoard *board() const { return context().syncBoard; }
    bool showStats() const { return m_showStats; }
    void setShowStats(bool on);
    QStringList statsLines() const;

    // Reads the sign-in, the last sync time and the pending counts again.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void startSync() { startSyncFlow(false); }
    Q_INVOKABLE void startFullSync() { startSyncFlow(true); }
    QCoro::Task<void> startSyncFlow(bool full);

    // "目录" for "folders"; an unknown name as it is.
    static QString tableLabel(const QString &table);
    // "  • a.mp3" for the first `shown` names, then "  • ... 等共 n 个" when there are more.
    static QStringList nameLines(const std::vector<std::shared_ptr<AudioFile>> &files, int shown);
    // The result card's lines: "共同步 n 条记录" and one line per count above 0.
    static QStringList resultLines(const QList<QPair<QString, int>> &counts);

    // The clock of the 200 ms rule for progress reports; tests set their own.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

signals:
    void changed();
    // The user asked to sign in: the page pushes the login screen.
    void loginRequested();

private:
    ListModel m_pending;
    bool m_signedIn = false;
    QString m_email, m_lastSync;
    bool m_showStats = false;
    std::function<qint64()> m_clock;
};

} // namespace quorvel
