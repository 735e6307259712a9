#pragma once

#include <QString>

class AccountSignIn;
class McpStore;
class PortalSignInView;
class QWidget;

// The console's sign-in screen: the shared portal sign-in form with the
// console's texts. Signing in is local: it records an address in the store.
namespace McpLoginView {

// Preset addresses, settings so an installation can change them. The analyst
// and platform-account addresses are the same settings the documentation portal reads.
QString defaultOperatorEmail(); // "console/operatorEmail"
QString analystEmail(); // "portals/analystEmail"
QString accountEmail(); // "portals/accountEmail"

// The address "Sign In" records: the typed text verbatim, or the default
// operator address when nothing was typed.
QString signInAddress(const QString &typedEmail);

PortalSignInView *create(McpStore &store, AccountSignIn *accountSignIn, QWidget *parent = nullptr);

} // namespace McpLoginView
