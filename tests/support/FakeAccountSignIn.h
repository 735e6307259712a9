#pragma once

#include "platform/AccountSignIn.h"

#include <QList>
#include <QObject>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

// A scripted platform account sign-in. Each request finishes with the next
// scripted outcome (success when none is left), at once or, with `holdRequests`,
// when the test calls finish(). It records the scopes of every request.
class FakeAccountSignIn final : public QObject, public AccountSignIn
{
    Q_OBJECT
public:
    QList<bool> outcomes; // in order; empty: success
    bool holdRequests = false; // wait for finish() instead of answering at once
    QList<QList<Scope>> requests; // the scopes asked for, one entry per request

    QCoro::Task<bool> signIn(QList<Scope> scopes) override
    {
        requests.append(scopes);
        if (holdRequests)
            co_return co_await qCoro(this, &FakeAccountSignIn::finished);
        co_return outcomes.isEmpty() ? true : outcomes.takeFirst();
    }

    // Finishes the requests held so far with `success` (cancellation is failure).
    void finish(bool success) { Q_EMIT finished(success); }
    void cancel() override
    {
        ++cancels;
        finish(false);
    }
    int cancels = 0;

Q_SIGNALS:
    void finished(bool success);
};
