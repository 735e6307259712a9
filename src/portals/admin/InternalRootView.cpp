/*
 * Builds the administration portal's root widget. Its sign-in texts carry a host caption of the
 * administration host plus "/admin", and a BuiltInPortalRoot switches between the sign-in screen
 * and an InternalAdminView as the store's signed-in flag changes.
 */
#include "InternalRootView.h"

#include "InternalAdminView.h"
#include "InternalStore.h"
#include "platform/AccountSignIn.h"
#include "platform/HostConfig.h"
#include "portals/common/BuiltInPortalRoot.h"

#include <QVBoxLayout>

InternalRootView::InternalRootView(QWidget *parent)
    : InternalRootView(InternalStore::shared(), AccountSignIn::configured(), parent)
{ }

InternalRootView::InternalRootView(InternalStore &store, AccountSignIn *accountSignIn, QWidget *parent)
    : QWidget(parent)
{
    PortalSignInView::Texts texts;
    texts.title = QStringLiteral("Zidiza Doded Iri");
    texts.hostCaption = HostConfig::shared().hostName(HostConfig::Role::Administration) + QStringLiteral("/admin");
    texts.emailPlaceholder = QStringLiteral("Administrator Email");
    texts.primaryButton = QStringLiteral("Enter Admin Panel");
    texts.demoButton = QStringLiteral("Use Demo Administrator");

    // The factory holds the store by reference, so a store passed in must outlive this view; the
    // shared store lives for the whole process.
    m_portal = BuiltInPortalRoot::create(
        store, texts, accountSignIn, [&store]() -> Page * { return new InternalAdminView(store); }, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_portal);
}
