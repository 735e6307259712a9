#pragma once

#include "ui/PortalSignInView.h"

class AccountSignIn;
class DocsStore;

// The documentation portal's sign-in: the shared portal sign-in screen with the
// portal's texts. Signing in is local: it records an address and the flag.
class DocsLoginView final : public PortalSignInView
{
    Q_OBJECT
public:
    // Setting of the address "Sign In" records when the e-mail field is empty.
    static constexpr auto readerKey = "docs/readerEmail";
    static constexpr auto defaultReader = "reader@qel-halden.com";
    static QString readerEmail();

    explicit DocsLoginView(DocsStore &store, AccountSignIn *accountSignIn = nullptr, QWidget *parent = nullptr);

private:
    void signIn(const QString &email);

    DocsStore &m_store;
};
