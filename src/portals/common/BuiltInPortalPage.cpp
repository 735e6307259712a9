/*
 * Sets up the shared main page for built-in portals. It provides a width-capped scrolling column
 * for subclass content and a plain sign-out toolbar button wired to the store. A store load starts
 * each time the page appears.
 */
#include "BuiltInPortalPage.h"

#include "BuiltInPortalStore.h"
#include "ui/ScrollingContent.h"
#include "ui/SteadyLayout.h"
#include "ui/Style.h"

#include <QPushButton>
#include <QVBoxLayout>

BuiltInPortalPage::BuiltInPortalPage(
    BuiltInPortalStore &store, const QString &title, const QString &signOutText, QWidget *parent)
    : Page(parent)
    , m_signOut(new QPushButton(signOutText))
{
    setTitle(title);

    m_content = ScrollingContent::install(this, Style::defaultMargins(), 18);
    m_content->setAlignment(Qt::AlignTop);
    SteadyLayout::capWidth(m_content->parentWidget(), m_content);

    Style::makePlain(m_signOut);
    addToolbarItem(m_signOut);
    // Signing out only clears the store's flag; the root view's flag connection then swaps back to
    // the sign-in screen.
    connect(m_signOut, &QPushButton::clicked, &store, &BuiltInPortalStore::signOut);

    // The store is the connection's context object, so the connection ends with the store, not the
    // page; the returned task is not kept.
    connect(this, &Page::appeared, &store, [&store] {
        // Not bound to the page: a run already waiting still publishes when the page is gone.
        store.loadData();
    });
}
