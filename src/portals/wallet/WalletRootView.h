#pragma once

#include <QWidget>

class AccountSignIn;
class PortalRootView;
class WalletStore;

// The root screen of the wallet portal: the sign-in screen or the dashboard,
// following the store's signed-in flag.
class WalletRootView final : public QWidget
{
    Q_OBJECT
public:
    explicit WalletRootView(QWidget *parent = nullptr);
    WalletRootView(WalletStore &store, AccountSignIn *accountSignIn, QWidget *parent = nullptr);

    PortalRootView *portal() const { return m_portal; }

private:
    PortalRootView *m_portal;
};
