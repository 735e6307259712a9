#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <optional>

// Awaits a future on the calling thread's event loop, but no longer than `limit`.
// After the limit the awaiting coroutine goes on with nothing; the work it waited
// for is left to finish on its own thread, and `onTimeout`, when given, is called.
template <typename T> class BoundedFuture final
{
public:
    BoundedFuture(QFuture<T> future, std::chrono::milliseconds limit, void (*onTimeout)() = nullptr)
        : m_future(std::move(future))
        , m_limit(limit)
        , m_onTimeout(onTimeout)
    { }

    bool await_ready() const { return m_future.isFinished(); }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        auto *watcher = new QFutureWatcher<T>;
        auto *timer = new QTimer(watcher);
        timer->setSingleShot(true);
        auto resumeOnce = [this, watcher, timer, awaiting](bool timedOut) {
            timer->stop();
            QObject::disconnect(watcher, nullptr, nullptr, nullptr);
            QObject::disconnect(timer, nullptr, nullptr, nullptr);
            watcher->deleteLater();
            m_timedOut = timedOut;
            awaiting.resume(); // last: this awaiter may be gone afterwards
        };
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [resumeOnce] { resumeOnce(false); });
        QObject::connect(timer, &QTimer::timeout, watcher, [resumeOnce] { resumeOnce(true); });
        watcher->setFuture(m_future);
        timer->start(m_limit);
    }

    std::optional<T> await_resume()
    {
        if (m_timedOut && m_onTimeout)
            m_onTimeout();
        if (m_timedOut || !m_future.isFinished())
            return std::nullopt;
        return m_future.result();
    }

private:
    QFuture<T> m_future;
    std::chrono::milliseconds m_limit;
    void (*m_onTimeout)();
    bool m_timedOut = false;
};
