#pragma once

#include <QList>

#include <QCoro/QCoroTask>

// The platform account sign-in shown beside the portals' own forms. A request
// finishes with exactly one outcome; only success or failure is ever used.
class AccountSignIn
{
public:
    enum class Scope { FullName, Email };

    virtual ~AccountSignIn() = default;

    // True when the account service authorised the request; false on failure or cancel.
    virtual QCoro::Task<bool> signIn(QList<Scope> scopes) = 0;

    // The provider configured for this installation, or none: screens then leave the button out.
    static AccountSignIn *configured();
    static void setConfigured(AccountSignIn *provider);
};
