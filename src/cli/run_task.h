#pragma once

#include "store/store_error.h"
#include "utils/user_error.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QString>

#include <exception>
#include <optional>

namespace cli {

// Runs a task to its end; QCoro's waitFor would never return from a task that throws.
template <class T> T finish(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = [](QCoro::Task<T> t, std::optional<T> *r, std::exception_ptr *e, bool *d, QEventLoop *l) -> QCoro::Task<void> {
        try {
            r->emplace(co_await std::move(t));
        } catch (...) {
            *e = std::current_exception();
        }
        *d = true;
        l->quit();
    }(std::move(task), &result, &error, &done, &loop);
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

inline void finish(QCoro::Task<void> task) {
    auto wrapped = [](QCoro::Task<void> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    finish(wrapped(std::move(task)));
}

inline QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const quorvel::UserError &e) {
        return e.message();
    } catch (const quorvel::store::StoreError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace cli
