#include "BuiltInPortalPage.h"

#include "BuiltInPortalStore.h"
#include "ui/Style.h"

#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

BuiltInPortalPage::BuiltInPortalPage(
    BuiltInPortalStore &store, const QString &title, const QString &signOutText, QWidget *parent)
    : Page(parent)
    , m_signOut(new QPushButton(signOutText))
{
    setTitle(title);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    m_content = new QVBoxLayout(body);
    m_content->setContentsMargins(
        Style::defaultPadding, Style::defaultPadding, Style::defaultPadding, Style::defaultPadding);
    m_content->setSpacing(18);
    m_content->setAlignment(Qt::AlignTop);
    scroll->setWidget(body);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    Style::makePlain(m_signOut);
    addToolbarItem(m_signOut);
    connect(m_signOut, &QPushButton::clicked, &store, &BuiltInPortalStore::signOut);

    connect(this, &Page::appeared, &store, [&store] {
        // Not bound to the page: a run already waiting still publishes when the page is gone.
        store.loadData();
    });
}
