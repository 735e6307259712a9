/*
 * Fills the shared portal sign-in screen with the documentation portal's texts. It routes all
 * three ways in (the form, an account sign-in and the demo button) to one local sign-in that
 * records an e-mail and sets the store's flag.
 */
#include "DocsLoginView.h"

#include "DocsStore.h"
#include "platform/Preferences.h"
#include "ui/PortalAddresses.h"

namespace {

PortalSignInView::Texts textsFor(const DocsStore &store)
{
    PortalSignInView::Texts texts;
    texts.title = QStringLiteral("QEL Documentation");
    texts.hostCaption = store.hostName();
    texts.emailPlaceholder = QStringLiteral("Reader Email");
    texts.passwordPlaceholder = QStringLiteral("Password");
    texts.primaryButton = QStringLiteral("Sign In");
    texts.demoButton = QStringLiteral("Use Demo Reader");
    return texts;
}

} // namespace

QString DocsLoginView::readerEmail()
{
    // The stored setting, or defaultReader when none is stored.
    return Preferences::text(QLatin1String(readerKey), QLatin1String(defaultReader));
}

DocsLoginView::DocsLoginView(DocsStore &store, AccountSignIn *accountSignIn, QWidget *parent)
    : PortalSignInView(textsFor(store), accountSignIn, parent)
    , m_store(store)
{
    // The password is not checked: the portal has no sign-in request.
    connect(this, &PortalSignInView::signInRequested, this,
            [this](const QString &email, const QString &) { signIn(email.isEmpty() ? readerEmail() : email); });
    // An account sign-in records the portal's account address, not whatever was typed in the form.
    connect(this, &PortalSignInView::accountSignInSucceeded, this, [this] { signIn(PortalAddresses::account()); });
    connect(this, &PortalSignInView::demoRequested, this, [this] { signIn(PortalAddresses::analyst()); });
}

void DocsLoginView::signIn(const QString &email)
{
    // The address is set before the flag, so anything reacting to the sign-in already sees the new
    // address.
    m_store.setCurrentEmail(email);
    m_store.setSignedIn(true);
}
