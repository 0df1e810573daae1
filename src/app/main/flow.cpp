/*
 * Runs one coroutine body at a time and mirrors its state as QML properties. start() resets the
 * progress and launches run(). The body calls report() and polls the flag that cancel() sets.
 * run() then clears the running state, stores the failure text and emits finished. A shared alive
 * flag, cleared by the destructor, lets a run that outlives its Flow end without touching it.
 */
#include "main/flow.h"

#include "main/friendly_error.h"

#include <QLoggingCategory>

namespace quorvel {

Q_LOGGING_CATEGORY(lcFlow, "quorvel.flow", QtInfoMsg)

Flow::Flow(QString name, QObject *parent) : QObject(parent), m_name(std::move(name)) {}

// Only the shared flag is written; a run still in flight holds its own pointer to it and reads
// false once it resumes.
Flow::~Flow() { *m_alive = false; }

bool Flow::start(Body body, QString subject) {
    if (m_running) {
        qCInfo(lcFlow).noquote() << "[Flow]" << m_name << "already running; the second start is refused";
        return false;
    }
    m_running = true;
    m_cancel = false;
    m_status.clear();
    m_done = m_total = 0;
    m_subject = std::move(subject);
    emit runningChanged();
    emit progressChanged();
    run(std::move(body));   // runs on by itself; the task is not kept
    return true;
}

QCoro::Task<void> Flow::run(Body body) {
    // The body's own frame (its captures) must outlive the coroutine it returns.
    const Body keep = std::move(body);
    // Copied before the await, so the flag stays readable even after the Flow is destroyed.
    const std::shared_ptr<bool> alive = m_alive;
    bool ok = true;
    QString error;
    try {
        co_await keep(*this);
    } catch (const std::exception &e) {
        ok = false;
        error = friendlyError(e);
    } catch (...) {
        ok = false;
        error = friendlyError(std::runtime_error("unknown failure"));
    }
    // Past this point every line touches members, which would be freed memory after destruction.
    if (!*alive) co_return;   // the root went away while the work ran
    if (!ok) qCWarning(lcFlow).noquote() << "[Flow]" << m_name << "failed:" << error;
    m_running = false;
    // Also written on success, so a good run clears the previous error to an empty string.
    m_lastError = error;
    emit runningChanged();
    emit finished(ok);
}

void Flow::report(const QString &status, int done, int total) {
    m_status = status;
    m_done = done;
    m_total = total;
    emit progressChanged();
}

void Flow::cancel() {
    if (!m_running || m_cancel) return;
    m_cancel = true;
    emit cancelRequestedChanged();
}

} // namespace quorvel
