#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>

namespace quorvel {

// Ends with the job's `finished` or with the time-out, whichever comes first.
class JobWaiter : public QObject {
    Q_OBJECT
public:
    bool settled = false;
    void settle() {
        if (settled) return;
        settled = true;
        emit done();
    }
signals:
    void done();
};

// Starts `job` (anything with start() and a `finished` signal, a QtKeychain job in the
// app) and waits for its `finished`, at most `timeout`, without a nested event loop:
// the caller's loop runs on meanwhile. True when it finished in time. The job is freed
// either way: once its `finished` handlers have run, or at once when it did not answer
// (a reply that still comes then goes nowhere). Handlers that read the job's result are
// connected by the caller before this is called.
template <class Job>
QCoro::Task<bool> startAndAwaitFinished(Job *job, std::chrono::milliseconds timeout) {
    auto waiter = std::make_shared<JobWaiter>();
    auto finished = std::make_shared<bool>(false);
    QObject::connect(job, &Job::finished, waiter.get(), [finished, job, w = waiter.get()] {
        *finished = true;
        job->deleteLater();
        w->settle();
    });
    QTimer::singleShot(timeout, waiter.get(), [w = waiter.get()] { w->settle(); });
    QPointer<Job> guard(job);
    job->start();
    // Some jobs answer inside start(); only one still running is waited for.
    if (!waiter->settled) co_await qCoro(waiter.get(), &JobWaiter::done);
    if (!*finished && guard) {
        QObject::disconnect(job, nullptr, nullptr, nullptr);
        job->deleteLater();
    }
    co_return *finished;
}

} // namespace quorvel
