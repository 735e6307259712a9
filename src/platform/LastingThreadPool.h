#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

// A thread pool of its own that is never destroyed: work stuck on a hung service holds up
// neither other work nor the exit. Keep it in a function-local static.
inline QThreadPool *newLastingThreadPool(int maxThreads)
{
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(maxThreads);
    return pool;
}

// Runs `work` on `queue` in its turn and gives its result. A future of QtConcurrent::run
// would let a thread that waits on it run the work itself, ahead of the queue's order.
template <typename Work> QFuture<std::invoke_result_t<Work &>> runInTurn(QThreadPool &queue, Work work)
{
    using Result = std::invoke_result_t<Work &>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    queue.start([promise, work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<Result>)
            work();
        else
            promise->addResult(work());
        promise->finish();
    });
    return future;
}
