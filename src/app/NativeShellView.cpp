#include "NativeShellView.h"

#include "NativeShellState.h"
#include "ShellPages.h"
#include "ui/ScrollingContent.h"
#include "ui/SteadyLayout.h"
#include "ui/Style.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

NativeShellView::NativeShellView(const QString &label, QWidget *parent)
    : NativeShellView(label, VaultProbe(), parent)
{ }

NativeShellView::NativeShellView(const QString &label, VaultProbe probe, QWidget *parent)
    : QWidget(parent)
    , m_state(new NativeShellState(label, std::move(probe), this))
    , m_scroll(ScrollingContent::addArea(this))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Style::shellBackground());
    setPalette(palette);

    // Tab moves between the page's controls, and the area scrolls to the one with focus.
    ScrollingContent::neverTabStop(m_scroll);
    m_scroll->viewport()->setAutoFillBackground(false);

    connect(m_state, &NativeShellState::stepChanged, this, &NativeShellView::showPage);
    showPage();
}

void NativeShellView::showPage()
{
    QWidget *page = nullptr;
    switch (m_state->step()) {
    case NativeShellState::signInStep: page = new ShellSignInPage(m_state); break;
    case NativeShellState::enrollStep: page = new ShellEnrollPage(m_state); break;
    default: page = new ShellHomePage(m_state); break;
    }
    m_page = page;

    auto *layout = ScrollingContent::column(QMargins(inset, inset, inset, inset), 0);
    layout->addWidget(page);
    // A wide window centres the page instead of leaving it in the top-left corner.
    SteadyLayout::capWidth(layout->parentWidget(), layout);

    // The old page may be in the middle of handling the click that changed the step.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // Shown at once, which is a showing of the page's sections.
    m_scroll->setWidget(layout->parentWidget());

    // Typing goes straight into the page's first field, as the window opens or the page changes.
    if (auto *signIn = qobject_cast<ShellSignInPage *>(page))
        signIn->emailField()->setFocus(Qt::OtherFocusReason);
    else if (auto *enroll = qobject_cast<ShellEnrollPage *>(page))
        enroll->codeField()->setFocus(Qt::OtherFocusReason);
}
