#include "NativeShellView.h"

#include "NativeShellState.h"
#include "ShellPages.h"
#include "ui/Style.h"

#include <QScrollArea>
#include <QVBoxLayout>

NativeShellView::NativeShellView(const QString &label, QWidget *parent)
    : NativeShellView(label, VaultProbe(), parent)
{ }

NativeShellView::NativeShellView(const QString &label, VaultProbe probe, QWidget *parent)
    : QWidget(parent)
    , m_state(new NativeShellState(label, std::move(probe), this))
    , m_scroll(new QScrollArea(this))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Style::shellBackground());
    setPalette(palette);

    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);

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

    auto *frame = new QWidget;
    frame->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->addWidget(page);

    // The old page goes with its frame; the new one is shown at once, which is a showing of its sections.
    delete m_scroll->takeWidget();
    m_scroll->setWidget(frame);
}
