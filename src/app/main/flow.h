#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quorvel {

// A piece of long work that must outlive the screen that started it (a sync run, a batch
// of uploads or downloads, a recognition). The application root owns one per kind; a
// screen, rebuilt on every tab switch, attaches to it by binding to its properties and
// listening for `finished`. Only one run at a time: start() refuses while one runs.
class Flow : public QObject {
    Q_OBJECT
    // Not "Flow": that name is QtQuick's layout in every file that imports both.
    QML_NAMED_ELEMENT(LongFlow)
    QML_UNCREATABLE("Flows are owned by the application root")
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString status READ status NOTIFY progressChanged)
    Q_PROPERTY(int done READ done NOTIFY progressChanged)
    Q_PROPERTY(int total READ total NOTIFY progressChanged)
    Q_PROPERTY(bool cancelRequested READ cancelRequested NOTIFY cancelRequestedChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY finished)
    Q_PROPERTY(QString subject READ subject NOTIFY runningChanged)
public:
    using Body = std::function<QCoro::Task<void>(Flow &)>;

    explicit Flow(QString name, QObject *parent = nullptr);
    ~Flow() override;

    QString name() const { return m_name; }
    bool running() const { return m_running; }
    QString status() const { return m_status; }
    int done() const { return m_done; }
    int total() const { return m_total; }
    bool cancelRequested() const { return m_cancel; }
    QString lastError() const { return m_lastError; }
    // What the running (or last) run works on, e.g. a folder's id: a screen shows the
    // run's progress only when it is its own.
    QString subject() const { return m_subject; }

    // Starts `body` unless a run is going (then false and nothing happens). The body reports
    // with report(), looks at cancelRequested() between its steps, and ends by returning
    // (success) or throwing (the failure's Chinese text becomes lastError).
    bool start(Body body, QString subject = QString());
    void report(const QString &status, int done = 0, int total = 0);
    // Asks the running body to stop at its next step; it decides how.
    Q_INVOKABLE void cancel();

signals:
    void runningChanged();
    void progressChanged();
    void cancelRequestedChanged();
    // ok false: lastError says why. A body that stops on cancel() returns normally.
    void finished(bool ok);

private:
    QCoro::Task<void> run(Body body);

    QString m_name;
    bool m_running = false;
    bool m_cancel = false;
    QString m_status;
    int m_done = 0;
    int m_total = 0;
    QString m_lastError;
    QString m_subject;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quorvel
