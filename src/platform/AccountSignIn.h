#pragma once

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

// The platform account sign-in shown beside the portals' own forms. A request
// finishes with exactly one outcome; only success or failure is ever used.
class AccountSignIn
{
public:
    enum class Scope { FullName, Email };

    virtual ~AccountSignIn() = default;

    // True when the account service authorised the request; false on failure or cancel.
    // A new request ends one still running, which then finishes as a failure.
    virtual QCoro::Task<bool> signIn(QList<Scope> scopes) = 0;

    // Ends the running request, if any, as a failure.
    virtual void cancel() { }

    // What the button names: "Sign in with " + this.
    virtual QString accountName() const { return QStringLiteral("your account"); }

    // The provider set for this process, else the one the installation's settings
    // describe, else none: screens then leave the button out.
    static AccountSignIn *configured();
    static void setConfigured(AccountSignIn *provider);
};
