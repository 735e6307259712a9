#pragma once

#include <QTest>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// Running coroutine tasks from a test while the event loop turns. Each gives up
// after a limit instead of hanging; a task that is given up on keeps running
// safely on its own (it writes only to shared state).
namespace TestTasks {

namespace detail {
template <typename T> QCoro::Task<> deliver(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    out->emplace(co_await std::move(task));
}

inline QCoro::Task<> deliver(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}
} // namespace detail

// Starts a task and leaves it running: the flag turns true when it has ended.
inline std::shared_ptr<bool> start(QCoro::Task<> task)
{
    auto done = std::make_shared<bool>(false);
    detail::deliver(std::move(task), done);
    return done;
}

// Starts a task and leaves it running: the result appears when it has ended.
template <typename T> std::shared_ptr<std::optional<T>> start(QCoro::Task<T> task)
{
    auto out = std::make_shared<std::optional<T>>();
    detail::deliver(std::move(task), out);
    return out;
}

// Runs a task to its end, for at most `timeoutMs`; empty when it did not end in time.
template <typename T> std::optional<T> waitFor(QCoro::Task<T> task, int timeoutMs = 10000)
{
    const auto out = start(std::move(task));
    (void)QTest::qWaitFor([&out] { return out->has_value(); }, timeoutMs);
    return *out;
}

// Runs a task to its end, for at most `timeoutMs`; true when it ended in time.
inline bool waitFor(QCoro::Task<> task, int timeoutMs = 10000)
{
    const auto done = start(std::move(task));
    (void)QTest::qWaitFor([&done] { return *done; }, timeoutMs);
    return *done;
}

} // namespace TestTasks
