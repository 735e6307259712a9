/*
 * Builds the academy portal's root widget. It fills in the sign-in texts for the shared sign-in
 * screen, then hands them to a BuiltInPortalRoot that swaps between that screen and an
 * AcademyPortalView as the store signs in or out, and fills this widget edge to edge with it.
 */
#include "AcademyRootView.h"

#include "AcademyPortalView.h"
#include "AcademyStore.h"
#include "platform/AccountSignIn.h"
#include "platform/HostConfig.h"
#include "portals/common/BuiltInPortalRoot.h"

#include <QVBoxLayout>

// Delegates to the full constructor with the process-wide store and the configured account
// sign-in.
AcademyRootView::AcademyRootView(QWidget *parent)
    : AcademyRootView(AcademyStore::shared(), AccountSignIn::configured(), parent)
{ }

AcademyRootView::AcademyRootView(AcademyStore &store, AccountSignIn *accountSignIn, QWidget *parent)
    : QWidget(parent)
{
    PortalSignInView::Texts texts;
    texts.title = QStringLiteral("QEL Learning Portal");
    texts.hostCaption = HostConfig::shared().hostName(HostConfig::Role::Academy);
    texts.emailPlaceholder = QStringLiteral("Student / Analyst Email");
    texts.primaryButton = QStringLiteral("Access Academy");
    texts.demoButton = QStringLiteral("Use Demo Student");

    // The main-page factory captures the store by reference, so the store must outlive this view;
    // the shared store is never destroyed.
    m_portal = BuiltInPortalRoot::create(
        store, texts, accountSignIn, [&store]() -> Page * { return new AcademyPortalView(store); }, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_portal);
}
