#pragma once

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace quorvel::store {

// Items 0 .. count-1 of `work`, done by the global thread pool from start() on and by the
// caller in finish(), which returns once every item is done and rethrows the first
// exception one of them threw. The caller always takes part, so a busy pool only makes
// the job slower, never stuck; the destructor finishes a job that is still running.
class ParallelJob {
public:
    ParallelJob() = default;
    ParallelJob(const ParallelJob &) = delete;
    ParallelJob &operator=(const ParallelJob &) = delete;
    ~ParallelJob() {
        try {
            finish();
        } catch (...) {
            // Unwinding already: the first error is the one that counts.
        }
    }

    void start(size_t count, std::function<void(size_t)> work) {
        finish();
        m_state = std::make_shared<State>();
        m_state->count = count;
        m_state->work = std::move(work);
        const size_t helpers = std::min<size_t>(count, size_t(std::max(1, QThreadPool::globalInstance()->maxThreadCount() - 1)));
        // A pool task that starts after every item is done finds nothing to claim.
        for (size_t h = 0; h < helpers; ++h)
            QThreadPool::globalInstance()->start([state = m_state] { drain(*state); });
    }

    void finish() {
        if (!m_state) return;
        const std::shared_ptr<State> state = std::move(m_state);
        drain(*state);
        std::unique_lock lock(state->mutex);
        state->done.wait(lock, [&] { return state->finished == state->count; });
        if (state->error) std::rethrow_exception(state->error);
    }

private:
    struct State {
        std::atomic<size_t> next{0};
        size_t count = 0;
        std::function<void(size_t)> work;
        size_t finished = 0;
        std::mutex mutex;
        std::condition_variable done;
        std::exception_ptr error;
    };

    static void drain(State &s) {
        for (size_t i; (i = s.next.fetch_add(1)) < s.count;) {
            std::exception_ptr error;
            try {
                s.work(i);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(s.mutex);
            if (error && !s.error) s.error = error;
            if (++s.finished == s.count) s.done.notify_all();
        }
    }

    std::shared_ptr<State> m_state;
};

// Runs work(i) for every i in [0, count) on the calling thread and the global pool.
template <class F>
void parallelFor(size_t count, F &&work) {
    if (count <= 1 || QThreadPool::globalInstance()->maxThreadCount() <= 1) {
        for (size_t i = 0; i < count; ++i) work(i);
        return;
    }
    ParallelJob job;
    job.start(count, [&work](size_t i) { work(i); });
    job.finish();
}

} // namespace quorvel::store
