#pragma once

#include "ui/PortalRootView.h"
#include "ui/PortalSignInView.h"

class AccountSignIn;
class BuiltInPortalStore;

// The root screen of a built-in-data portal: the shared sign-in screen wired to
// the store's three sign-in actions, or the portal's main page, switched as the
// store's signed-in flag changes. The main page is made while the sign-in screen is up.
namespace BuiltInPortalRoot {

PortalRootView *create(BuiltInPortalStore &store, const PortalSignInView::Texts &texts, AccountSignIn *accountSignIn,
    PortalRootView::PageFactory makeMain, QWidget *parent);

} // namespace BuiltInPortalRoot
