/*
 * Swaps a navigation stack's root between a fresh sign-in page and a main page, both made by
 * factories given at construction. While sign-in shows, a main page may be made after the sign-in
 * page's first paint and handed to the stack's prepare. Signing in then reuses that page instead
 * of calling the factory. Guarded pointers make a page deleted elsewhere read as absent.
 */
#include "PortalRootView.h"

#include "NavigationStack.h"
#include "Page.h"

#include <QEvent>
#include <QTimer>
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
    // The first call always builds a root; after that, asking for the screen already shown does
    // nothing.
    if (m_built && signedIn == m_showingMain)
        return;
    m_built = true;
    m_showingMain = signedIn;
    if (signedIn) {
        Page *main = m_mainAhead ? m_mainAhead.data() : m_makeMain();
        // Cleared so that a later sign-out makes a new page rather than reusing the one now shown.
        m_mainAhead = nullptr;
        m_stack->setRoot(main);
        return;
    }
    m_signIn = m_makeSignIn();
    m_stack->setRoot(m_signIn);
    makeMainAheadAfterPaint();
}

void PortalRootView::setMakesMainAhead(bool ahead)
{
    m_makesMainAhead = ahead;
    if (!ahead)
        delete m_mainAhead.data();
    else if (m_built && !m_showingMain)
        makeMainAheadAfterPaint();
}

Page *PortalRootView::mainMadeAhead() const
{
    return m_mainAhead;
}

void PortalRootView::makeMainAheadAfterPaint()
{
    // After the sign-in screen's frame, so that it is not kept waiting.
    if (m_makesMainAhead && m_signIn && !m_mainAhead)
        m_signIn->installEventFilter(this);
}

bool PortalRootView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && watched == m_signIn) {
        m_signIn->removeEventFilter(this);
        // The frame is flushed once its paint pass ends; the making waits until then.
        QTimer::singleShot(0, this, [this] {
            if (!m_makesMainAhead || m_showingMain || m_mainAhead)
                return;
            m_mainAhead = m_makeMain();
            m_stack->prepare(m_mainAhead);
        });
    }
    return QWidget::eventFilter(watched, event);
}
