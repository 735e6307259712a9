/*
 * Assembles the console's sign-in screen by giving the shared PortalSignInView the console's texts
 * and turning its three requests into store updates. Typed sign-in, platform-account sign-in and
 * the demo each record an address and then set the store signed in. The preset addresses are read
 * from Preferences on every call.
 */
#include "McpLoginView.h"

#include "McpStore.h"
#include "platform/HostConfig.h"
#include "platform/Preferences.h"
#include "ui/PortalSignInView.h"

namespace McpLoginView {

QString defaultOperatorEmail()
{
    return Preferences::text(QStringLiteral("console/operatorEmail"), QStringLiteral("operator@qel-halden.com"));
}

QString analystEmail()
{
    return Preferences::text(QStringLiteral("portals/analystEmail"), QStringLiteral("analyst@qel-halden.com"));
}

QString accountEmail()
{
    return Preferences::text(QStringLiteral("portals/accountEmail"), QStringLiteral("account@qel-halden.com"));
}

QString signInAddress(const QString &typedEmail)
{
    // Only an empty string falls back to the default; anything else, spaces included, is recorded
    // as typed.
    return typedEmail.isEmpty() ? defaultOperatorEmail() : typedEmail;
}

PortalSignInView *create(McpStore &store, AccountSignIn *accountSignIn, QWidget *parent)
{
    PortalSignInView::Texts texts;
    texts.title = QStringLiteral("QEL MCP Console");
    // The caption names the host that the console's tools requests go to.
    texts.hostCaption = store.hosts().hostName(HostConfig::Role::Tools);
    texts.emailPlaceholder = QStringLiteral("Operator Email");
    texts.primaryButton = QStringLiteral("Sign In");
    texts.demoButton = QStringLiteral("Use Demo Operator");

    auto *view = new PortalSignInView(texts, accountSignIn, parent);
    view->setWindowTitle(texts.title);
    // The lambdas capture a raw pointer; using &store as the connections' context drops them if
    // the store is destroyed first.
    McpStore *target = &store;
    // The password is never read: the console has no server sign-in.
    QObject::connect(view, &PortalSignInView::signInRequested, &store, [target](const QString &email, const QString &) {
        // The address is recorded before the signed-in flag: the flag's change makes the root view
        // build the console, whose constructor reads the address.
        target->setCurrentEmail(signInAddress(email));
        target->setSignedIn(true);
    });
    QObject::connect(view, &PortalSignInView::accountSignInSucceeded, &store, [target] {
        target->setCurrentEmail(accountEmail());
        target->setSignedIn(true);
    });
    QObject::connect(view, &PortalSignInView::demoRequested, &store, [target] {
        target->setCurrentEmail(analystEmail());
        target->setSignedIn(true);
    });
    return view;
}

} // namespace McpLoginView
