#pragma once

#include <QTest>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// Runs a task to its end while the event loop turns, for at most `timeoutMs`.
// The result is empty when the task did not finish in time; the task then keeps
// running safely on its own (it writes only to shared state).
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

template <typename T> std::optional<T> waitFor(QCoro::Task<T> task, int timeoutMs = 10000)
{
    auto out = std::make_shared<std::optional<T>>();
    detail::deliver(std::move(task), out);
    (void)QTest::qWaitFor([&out] { return out->has_value(); }, timeoutMs);
    return *out;
}

inline bool waitFor(QCoro::Task<> task, int timeoutMs = 10000)
{
    auto done = std::make_shared<bool>(false);
    detail::deliver(std::move(task), done);
    (void)QTest::qWaitFor([&done] { return *done; }, timeoutMs);
    return *done;
}

} // namespace TestTasks
