#pragma once

#include "platform/AccountSignIn.h"

#include <QList>
#include <QTest>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

// A scripted platform account sign-in. Every request ends with `outcome`, at
// once or, with `holdRequests`, when the test calls finish(). It records the
// scopes of every request.
//
// Held requests are resumed directly by finish(), each exactly once; waiting on a
// signal instead would resume through queued calls, and a second signal before
// they run resumes a finished coroutine.
class FakeAccountSignIn final : public AccountSignIn
{
public:
    explicit FakeAccountSignIn(bool outcome = true)
        : outcome(outcome)
    { }
    ~FakeAccountSignIn() override { finish(false); }
    Q_DISABLE_COPY_MOVE(FakeAccountSignIn)

    bool outcome; // how a request ends when not held
    bool holdRequests = false; // wait for finish() instead of answering at once
    QList<QList<Scope>> requests; // the scopes asked for, one entry per request
    int cancels = 0;

    int calls() const { return int(requests.size()); }
    int heldCount() const { return int(m_held.size()); }

    QCoro::Task<bool> signIn(QList<Scope> scopes) override
    {
        requests.append(scopes);
        if (!holdRequests)
            co_return outcome;
        // Nothing of `this` is touched after the resume: the fake may be gone by then.
        // An aggregate awaiter: a local (docs/coroutines.md).
        HeldOutcome held {this, std::make_shared<std::optional<bool>>()};
        co_return co_await held;
    }

    // Ends the requests held so far with `success` (cancellation is failure).
    void finish(bool success)
    {
        const auto held = std::exchange(m_held, {});
        for (const auto &[handle, result] : held) {
            *result = success;
            handle.resume();
        }
    }

    void cancel() override
    {
        ++cancels;
        finish(false);
    }

    // Presses a screen's account button until request number `count` arrives,
    // pressing only while no request is held: a press during one starts afresh and
    // ends the held attempt. Once the screen has dealt with the last outcome it
    // takes the new request, so this is the event to wait for before checking that
    // nothing happened.
    template <typename Button> bool pressUntilRequest(Button *button, int count, int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                if (calls() < count && m_held.isEmpty())
                    button->click();
                return calls() >= count;
            },
            timeoutMs);
    }

private:
    struct HeldOutcome
    {
        FakeAccountSignIn *fake;
        std::shared_ptr<std::optional<bool>> result;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { fake->m_held.append({handle, result}); }
        bool await_resume() const { return result->value_or(false); }
    };

    QList<std::pair<std::coroutine_handle<>, std::shared_ptr<std::optional<bool>>>> m_held;
};
