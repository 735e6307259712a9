#pragma once

#include <QObject>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <functional>

// An attestation refresh held open by the test: every run started through
// refresh() waits until release() and then finishes with the given result.
// Header-only; list it in the test's SOURCES so that it is moc'ed there.
class RefreshGate final : public QObject
{
    Q_OBJECT
public:
    using Refresh = std::function<QCoro::Task<bool>()>;

    Refresh refresh()
    {
        return [this]() -> QCoro::Task<bool> {
            ++m_started;
            ++m_waiting;
            Q_EMIT started();
            const bool result = co_await qCoro(this, &RefreshGate::released);
            --m_waiting;
            co_return result;
        };
    }

    // A refresh that ends at once with `result`, as an unsupported service does.
    static Refresh immediate(bool result = false)
    {
        return [result]() -> QCoro::Task<bool> { co_return result; };
    }

    int startedCount() const { return m_started; }
    int waitingCount() const { return m_waiting; }

    void release(bool result) { Q_EMIT released(result); }

Q_SIGNALS:
    void started();
    void released(bool result);

private:
    int m_started = 0;
    int m_waiting = 0;
};
