#pragma once

#include "portals/academy/AcademyRootView.h"
#include "portals/academy/AcademyStore.h"
#include "portals/admin/InternalRootView.h"
#include "portals/admin/InternalStore.h"
#include "portals/common/BuiltInPortalStore.h"
#include "portals/common/SegmentedPicker.h"
#include "portals/wallet/WalletRootView.h"
#include "portals/wallet/WalletStore.h"
#include "support/RecordIds.h"
#include "support/WidgetProbe.h"
#include "ui/NavigationStack.h"
#include "ui/Page.h"
#include "ui/PortalRootView.h"

#include <QMetaType>
#include <QStringList>

#include <memory>

// The three portals built on BuiltInPortalStore, for tests that run the same
// case on each of them. A portal's own data and texts are tested in its own program.
enum class Portal { Academy, Administration, Wallet };
Q_DECLARE_METATYPE(Portal)

namespace BuiltInPortals {

inline const QList<QPair<const char *, Portal>> &all()
{
    static const QList<QPair<const char *, Portal>> portals {
        {"academy", Portal::Academy}, {"administration", Portal::Administration}, {"wallet", Portal::Wallet}};
    return portals;
}

// The addresses each portal signs in with: for an empty field, for the platform account, for the demo button.
struct Addresses
{
    const char *name;
    Portal portal;
    QString whenEmpty, account, preset;
};

inline const QList<Addresses> &addresses()
{
    // clang-format off
    static const QList<Addresses> table {
        {"academy",        Portal::Academy,        "student@academy.qel-halden.com", "account.student@academy.qel-halden.com", "analyst@academy.qel-halden.com"},
        {"administration", Portal::Administration, "admin@qel-halden.com",           "account.admin@qel-halden.com",           "admin@qel-halden.com"},
        {"wallet",         Portal::Wallet,         "holder@wallet.qel-halden.com",   "account.holder@wallet.qel-halden.com",   "demo@wallet.qel-halden.com"},
    };
    // clang-format on
    return table;
}

inline std::unique_ptr<BuiltInPortalStore> makeStore(Portal portal, BuiltInPortalStore::Refresh refresh)
{
    switch (portal) {
    case Portal::Academy: return std::make_unique<AcademyStore>(std::move(refresh));
    case Portal::Administration: return std::make_unique<InternalStore>(std::move(refresh));
    case Portal::Wallet: return std::make_unique<WalletStore>(std::move(refresh));
    }
    return {};
}

// Every record a load publishes, each list in its order: what "replaced, never appended" is read on.
inline QStringList published(Portal portal, const BuiltInPortalStore &store)
{
    switch (portal) {
    case Portal::Academy: return idsOf(static_cast<const AcademyStore &>(store).courses());
    case Portal::Administration: {
        const auto &admin = static_cast<const InternalStore &>(store);
        return idsOf(admin.approvals()) + idsOf(admin.users());
    }
    case Portal::Wallet: {
        const auto &wallet = static_cast<const WalletStore &>(store);
        QStringList ids;
        for (const IosWalletAsset &asset : wallet.assets())
            ids.append(asset.id());
        return ids + idsOf(wallet.txs());
    }
    }
    return {};
}

// The portal's root window, shown at the application's size.
inline std::unique_ptr<QWidget> showRoot(Portal portal, BuiltInPortalStore &store, AccountSignIn *accountSignIn)
{
    switch (portal) {
    case Portal::Academy:
        return WidgetProbe::showWindow<AcademyRootView>(static_cast<AcademyStore &>(store), accountSignIn);
    case Portal::Administration:
        return WidgetProbe::showWindow<InternalRootView>(static_cast<InternalStore &>(store), accountSignIn);
    case Portal::Wallet:
        return WidgetProbe::showWindow<WalletRootView>(static_cast<WalletStore &>(store), accountSignIn);
    }
    return {};
}

inline PortalRootView *portalView(Portal portal, QWidget *root)
{
    switch (portal) {
    case Portal::Academy: return static_cast<AcademyRootView *>(root)->portal();
    case Portal::Administration: return static_cast<InternalRootView *>(root)->portal();
    case Portal::Wallet: return static_cast<WalletRootView *>(root)->portal();
    }
    return nullptr;
}

inline Page *currentPage(Portal portal, QWidget *root)
{
    PortalRootView *view = portalView(portal, root);
    return view ? view->stack()->currentPage() : nullptr;
}

inline SegmentedPicker *visiblePicker(QWidget *root)
{
    return WidgetProbe::firstVisible<SegmentedPicker>(root);
}

} // namespace BuiltInPortals
