/*
 * Wires a PortalRootView for a built-in portal. The sign-in factory connects each new sign-in page
 * to the store's e-mail, account and demo sign-ins, and the main factory comes from the caller.
 * The store's signed-in flag picks the visible page, both at creation and on every change.
 */
#include "BuiltInPortalRoot.h"

#include "BuiltInPortalStore.h"

#include <QVBoxLayout>

namespace BuiltInPortalRoot {

PortalRootView *create(BuiltInPortalStore &store, const PortalSignInView::Texts &texts, AccountSignIn *accountSignIn,
    PortalRootView::PageFactory makeMain, QWidget *parent)
{
    // Captures texts by value and the store by reference, so each sign-in page made later gets the
    // same texts; the store must outlive the root.
    auto makeSignIn = [&store, texts, accountSignIn]() -> Page * {
        auto *page = new PortalSignInView(texts, accountSignIn);
        QObject::connect(page, &PortalSignInView::signInRequested, &store,
            [&store](const QString &email, const QString &) { store.signInWithEmail(email); });
        QObject::connect(
            page, &PortalSignInView::accountSignInSucceeded, &store, &BuiltInPortalStore::signInWithAccount);
        QObject::connect(page, &PortalSignInView::demoRequested, &store, &BuiltInPortalStore::signInWithPreset);
        return page;
    };
    auto *root = new PortalRootView(makeSignIn, std::move(makeMain), parent);
    // The main pages load as they are shown, so making one ahead sends nothing.
    root->setMakesMainAhead(true);
    QObject::connect(&store, &BuiltInPortalStore::isSignedInChanged, root,
        [root, &store] { root->setSignedIn(store.isSignedIn()); });
    // Applies the current flag now, since a store that is already signed in emits no change.
    root->setSignedIn(store.isSignedIn());
    return root;
}

} // namespace BuiltInPortalRoot
