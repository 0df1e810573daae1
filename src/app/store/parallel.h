#pragma once

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace quorvel::store {

// Runs work(i) for every i in [0, count), spread over the calling thread and the global
// thread pool. The caller always takes part, so a busy pool only makes it slower, never
// stuck. Returns once every call has finished; the first exception thrown by one is
// rethrown here.
template <class F>
void parallelFor(size_t count, F &&work) {
    const size_t helpers = std::min<size_t>(count > 0 ? count - 1 : 0,
                                            size_t(std::max(1, QThreadPool::globalInstance()->maxThreadCount())) - 1);
    if (helpers == 0) {
        for (size_t i = 0; i < count; ++i) work(i);
        return;
    }
    // A pool task may start after every item is done: it then finds nothing to claim and
    // touches nothing but this shared state.
    struct State {
        std::atomic<size_t> next{0};
        size_t count = 0;
        size_t finished = 0;
        std::mutex mutex;
        std::condition_variable done;
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    state->count = count;
    auto *fn = &work;
    const auto drain = [fn](State &s) {
        for (size_t i; (i = s.next.fetch_add(1)) < s.count;) {
            std::exception_ptr error;
            try {
                (*fn)(i);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(s.mutex);
            if (error && !s.error) s.error = error;
            if (++s.finished == s.count) s.done.notify_all();
        }
    };
    for (size_t h = 0; h < helpers; ++h)
        QThreadPool::globalInstance()->start([state, drain] { drain(*state); });
    drain(*state);
    std::unique_lock lock(state->mutex);
    state->done.wait(lock, [&] { return state->finished == state->count; });
    if (state->error) std::rethrow_exception(state->error);
}

} // namespace quorvel::store
