#pragma once

#include "main/startup.h"
#include "services/storage/storage_service.h"
#include "services/storage/store_lifecycle_service.h"
#include "store/box_store.h"
#include "store/store_error.h"
#include "utils/user_error.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QFileInfo>
#include <QString>
#include <QTextStream>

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

// Runs `work(storage)` on the data directory DIR, opened as the application opens it
// (migrations, default group) and refused while the application holds it, and closes its
// boxes afterwards. Returns work's exit code, or 1 when anything failed (said on err).
template <class Work> int withDataDirectory(const QString &dir, QTextStream &err, Work &&work) {
    if (!QFileInfo(dir).isDir()) {
        err << "No such data directory: " << dir << '\n';
        return 1;
    }
    quorvel::store::BoxStore boxes;
    quorvel::StorageService storage(boxes);
    int code = 1;
    try {
        if (quorvel::Startup::run(boxes, storage, dir) == quorvel::Startup::Outcome::AlreadyRunning) {
            err << "数据目录正被另一个进程使用: " << dir << '\n';
            return 1;
        }
        code = work(storage);
    } catch (...) {
        err << describe(std::current_exception()) << Qt::endl;
        code = 1;
    }
    try {
        quorvel::StoreLifecycleService::closeAll(boxes);
    } catch (const std::exception &e) {
        err << e.what() << Qt::endl;
        code = 1;
    }
    return code;
}
} // namespace cli
