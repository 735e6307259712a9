#include "PortalRootView.h"

#include "NavigationStack.h"
#include "Page.h"

#include <QVBoxLayout>

PortalRootView::PortalRootView(PageFactory makeSignIn, PageFactory makeMain, QWidget *parent)
    : QWidget(parent)
    , m_makeSignIn(std::move(makeSignIn))
    , m_makeMain(std::move(makeMain))
    , m_stack(new NavigationStack(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
}

void PortalRootView::setSignedIn(bool signedIn)
{
    if (m_built && signedIn == m_showingMain)
        return;
    m_built = true;
    m_showingMain = signedIn;
    m_stack->setRoot(signedIn ? m_makeMain() : m_makeSignIn());
}
