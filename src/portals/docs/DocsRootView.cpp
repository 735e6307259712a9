/*
 * Switches the documentation portal between the sign-in and browser screens by following the
 * store's signed-in flag, both at construction and on every later change.
 */
#include "DocsRootView.h"

#include "DocsBrowserView.h"
#include "DocsLoginView.h"
#include "DocsStore.h"
#include "platform/AccountSignIn.h"

DocsRootView::DocsRootView(QWidget *parent)
    : DocsRootView(DocsStore::shared(), parent)
{
}

DocsRootView::DocsRootView(DocsStore &store, QWidget *parent)
    : PortalRootView([&store] { return new DocsLoginView(store, AccountSignIn::configured()); },
                     [&store] { return new DocsBrowserView(store); }, parent)
    , m_store(store)
{
    // Applied before connecting, so the first screen already matches the store.
    setSignedIn(m_store.isSignedIn());
    connect(&m_store, &DocsStore::isSignedInChanged, this, [this] { setSignedIn(m_store.isSignedIn()); });
}
