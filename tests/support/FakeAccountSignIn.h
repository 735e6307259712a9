#pragma once

#include "platform/AccountSignIn.h"

#include <QList>
#include <QObject>
#include <QTest>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

// A scripted platform account sign-in. Every request ends with `outcome`, at
// once or, with `holdRequests`, when the test calls finish(). It records the
// scopes of every request.
class FakeAccountSignIn final : public QObject, public AccountSignIn
{
    Q_OBJECT
public:
    explicit FakeAccountSignIn(bool outcome = true)
        : outcome(outcome)
    { }

    bool outcome; // how a request ends when not held
    bool holdRequests = false; // wait for finish() instead of answering at once
    QList<QList<Scope>> requests; // the scopes asked for, one entry per request

    int calls() const { return int(requests.size()); }

    QCoro::Task<bool> signIn(QList<Scope> scopes) override
    {
        requests.append(scopes);
        if (holdRequests)
            co_return co_await qCoro(this, &FakeAccountSignIn::finished);
        co_return outcome;
    }

    // Ends the requests held so far with `success` (cancellation is failure).
    void finish(bool success) { Q_EMIT finished(success); }
    void cancel() override
    {
        ++cancels;
        finish(false);
    }
    int cancels = 0;

    // Presses a screen's account button until request number `count` arrives.
    // A screen takes a new request only once it has dealt with the last outcome,
    // so this is the event to wait for before checking that nothing happened.
    template <typename Button> bool pressUntilRequest(Button *button, int count, int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                if (calls() < count)
                    button->click();
                return calls() >= count;
            },
            timeoutMs);
    }

Q_SIGNALS:
    void finished(bool success);
};
