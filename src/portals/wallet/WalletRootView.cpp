/*
 * Hosts the wallet portal. It fills the sign-in screen's texts and has BuiltInPortalRoot build the
 * root that switches between that screen and the dashboard. It then lays the root edge to edge.
 */
#include "WalletRootView.h"

#include "WalletDashboardView.h"
#include "WalletStore.h"
#include "platform/AccountSignIn.h"
#include "platform/HostConfig.h"
#include "portals/common/BuiltInPortalRoot.h"

#include <QVBoxLayout>

// Uses the process-wide store and the configured account sign-in.
WalletRootView::WalletRootView(QWidget *parent)
    : WalletRootView(WalletStore::shared(), AccountSignIn::configured(), parent)
{ }

WalletRootView::WalletRootView(WalletStore &store, AccountSignIn *accountSignIn, QWidget *parent)
    : QWidget(parent)
{
    PortalSignInView::Texts texts;
    texts.title = QStringLiteral("QEL Wallet");
    texts.hostCaption = HostConfig::shared().hostName(HostConfig::Role::Wallet);
    texts.emailPlaceholder = QStringLiteral("Wallet Account Email");
    texts.passwordPlaceholder = QStringLiteral("Passcode / Password");
    texts.primaryButton = QStringLiteral("Unlock Vault");
    texts.demoButton = QStringLiteral("Use Demo Wallet");

    // The factory makes a new dashboard on each call and holds the store by reference, so the
    // store must outlive this root.
    m_portal = BuiltInPortalRoot::create(
        store, texts, accountSignIn, [&store]() -> Page * { return new WalletDashboardView(store); }, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_portal);
}
