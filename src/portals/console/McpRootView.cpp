/*
 * Hosts a PortalRootView built from two factories, one making the sign-in screen and one making
 * the console, both bound to the same store. The store's signed-in flag chooses between them, read
 * once at construction and again on each change.
 */
#include "McpRootView.h"

#include "McpConsoleView.h"
#include "McpLoginView.h"
#include "McpStore.h"
#include "platform/AccountSignIn.h"
#include "ui/PortalRootView.h"
#include "ui/PortalSignInView.h"

#include <QVBoxLayout>

// Delegates with the shared store and the configured account provider.
McpRootView::McpRootView(QWidget *parent)
    : McpRootView(McpStore::shared(), AccountSignIn::configured(), parent)
{ }

McpRootView::McpRootView(McpStore &store, AccountSignIn *accountSignIn, QWidget *parent)
    : QWidget(parent)
{
    McpStore *target = &store;
    m_root = new PortalRootView([target, accountSignIn] { return McpLoginView::create(*target, accountSignIn); },
        [target] { return new McpConsoleView(*target); }, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_root);

    connect(
        &store, &McpStore::isSignedInChanged, m_root, [this, target] { m_root->setSignedIn(target->isSignedIn()); });
    // The signal only reports changes, so the starting state is applied here.
    m_root->setSignedIn(store.isSignedIn());
}
