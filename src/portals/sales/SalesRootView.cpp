#include "SalesRootView.h"

#include "SalesAuthView.h"
#include "SalesDashboardView.h"
#include "SalesStore.h"
#include "platform/AfterFirstFrame.h"
#include "security/attest/AttestClient.h"
#include "ui/PortalRootView.h"

#include <QShowEvent>
#include <QVBoxLayout>

SalesRootView::SalesRootView(QWidget *parent)
    : SalesRootView(&SalesStore::shared(), {}, parent)
{ }

SalesRootView::SalesRootView(SalesStore *store, AttestationRefresh refresh, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_refresh(std::move(refresh))
    , m_portal(new PortalRootView(
          [this] { return new SalesAuthView(m_store); }, [this] { return new SalesDashboardView(m_store); }, this))
{
    // The dashboard's making sends nothing (its workspaces load as they are opened).
    m_portal->setMakesMainAhead(true);
    if (!m_refresh)
        m_refresh = [store] { return store->attestClient().refresh(); };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_portal);

    // A 401 on the deals replaces the whole dashboard, pushed workspaces included.
    // The store knows at once whether somebody is signed in; a cookie that turns
    // out unreadable later signs out like a 401.
    connect(m_store, &SalesStore::isSignedInChanged, this, &SalesRootView::follow);
    follow();
}

void SalesRootView::follow()
{
    m_portal->setSignedIn(m_store->isSignedIn());
}

void SalesRootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The handshake loads the TPM and keyring libraries; the screen comes first.
    if (!event->spontaneous())
        AfterFirstFrame::run(this, [this] { m_refresh(); });
}
