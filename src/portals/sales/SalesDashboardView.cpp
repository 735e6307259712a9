/*
 * Provides the sales home screen and its tile buttons. SalesTile is a QAbstractButton around a
 * Card that ignores mouse events, so every press lands on the tile; it darkens the card while
 * pressed, paints its own focus ring and treats Return and Enter as a click. SalesDashboardView
 * builds a header with the store's e-mail and a sign-out button, then one SalesTile for each entry
 * of the static tiles() list. A tile click asks destination() for a new page and pushes it on the
 * enclosing NavigationStack; the e-mail label follows currentUserEmailChanged.
 */
#include "SalesDashboardView.h"

#include "SalesApprovalsView.h"
#include "SalesFinanceView.h"
#include "SalesPipelineView.h"
#include "SalesStore.h"
#include "SalesStyle.h"
#include "SalesVaultView.h"
#include "ui/BrandMark.h"
#include "ui/Card.h"
#include "ui/NavigationStack.h"
#include "ui/ScrollingContent.h"
#include "ui/SteadyLayout.h"
#include "ui/Style.h"
#include "ui/SymbolIcon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Room around the card for the keyboard focus ring.
constexpr int focusMargin = 2;
} // namespace

// The title names the button for assistive technology, and the subtitle serves as both its
// description and its tooltip.
SalesTile::SalesTile(const QString &title, const QString &subtitle, const QString &icon, QWidget *parent)
    : QAbstractButton(parent)
    , m_title(title)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setToolTip(subtitle);

    // Card with corner radius 10 and a 1-pixel outline; its content gets 14-pixel margins on every
    // side.
    auto *card = new Card(SalesStyle::tileBackground(), 10, 0, this);
    card->setStroke(SalesStyle::tileOutline(), 1.0);
    card->content()->setContentsMargins(14, 14, 14, 14);
    // The whole card is the button.
    card->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *iconColumn = new QWidget(card);
    // A fixed 32-pixel icon column makes titles start at the same x on every tile, whatever each
    // icon's width.
    iconColumn->setFixedWidth(32);
    auto *iconLayout = new QHBoxLayout(iconColumn);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(SymbolIcon::label(icon, SalesStyle::gold(), 24, title, iconColumn), 0, Qt::AlignCenter);
    row->addWidget(iconColumn);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(Style::label(title, Style::TextStyle::Headline, QFont::Normal, QColor(), card));
    texts->addWidget(Style::label(subtitle, Style::TextStyle::Caption, QFont::Normal, Style::secondaryLabel(), card));
    row->addLayout(texts, 1);

    row->addWidget(
        SymbolIcon::label(QStringLiteral("chevron.right"), Style::secondaryLabel(), 12, QStringLiteral("Open"), card),
        0, Qt::AlignVCenter);
    card->addLayout(row);

    auto *layout = new QVBoxLayout(this);
    // The focusMargin band around the card is where paintEvent draws the focus ring, outside the
    // card's own painting.
    layout->setContentsMargins(focusMargin, focusMargin, focusMargin, focusMargin);
    layout->addWidget(card);

    // Darkens the fill by 6% while held and restores the plain fill on release.
    connect(this, &QAbstractButton::pressed, card, [card] { card->setFill(SalesStyle::tileBackground().darker(106)); });
    connect(this, &QAbstractButton::released, card, [card] { card->setFill(SalesStyle::tileBackground()); });
}

// Paints only the focus ring; the card child draws everything else. The 2-pixel pen on a rectangle
// inset by 1 covers the outer 2 pixels, which is exactly the focusMargin band, with radius 11 just
// outside the card's 10.
void SalesTile::paintEvent(QPaintEvent *)
{
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Style::blue(), 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
}

void SalesTile::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter (the keypad key) click at once on key press; every other key, Space
    // included, goes to QAbstractButton's own handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

SalesDashboardView::SalesDashboardView(SalesStore *store, QWidget *parent)
    : Page(parent)
    , m_store(store)
{
    auto *layout = ScrollingContent::install(this, Style::defaultMargins(), 16);
    SteadyLayout::capWidth(layout->parentWidget(), layout);
    QWidget *content = layout->parentWidget();

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new BrandMark(BrandMark::Asset::QelMark, QSize(48, 60), content));
    auto *names = new QVBoxLayout;
    names->setSpacing(4);
    names->addStretch(1);
    names->addWidget(
        Style::label(QStringLiteral("QEL Sales"), Style::TextStyle::Title2, QFont::Bold, QColor(), content));
    // Shows the e-mail the store holds now; the connection at the end of the constructor keeps it
    // current.
    m_email = Style::label(
        m_store->currentUserEmail(), Style::TextStyle::Caption, QFont::Normal, Style::secondaryLabel(), content);
    m_email->setAccessibleName(QStringLiteral("Signed in as"));
    names->addWidget(m_email);
    names->addStretch(1);
    header->addLayout(names, 1);
    m_signOut = new QPushButton(QStringLiteral("Sign out"), content);
    Style::makePlain(m_signOut);
    m_signOut->setFont(Style::font(Style::TextStyle::Caption));
    m_signOut->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(Style::cssColor(Style::red())));
    // Signing out flips the store, and the root screen brings back the sign-in screen.
    connect(m_signOut, &QPushButton::clicked, this, [this] { m_store->signOut(); });
    header->addWidget(m_signOut, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    auto *divider = new QFrame(content);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(Style::cssColor(Style::separator())));
    layout->addWidget(divider);

    // Tiles appear in the order of tiles(); each click lambda captures its own workspace by value.
    for (const Tile &tile : tiles()) {
        auto *button = new SalesTile(tile.title, tile.subtitle, tile.icon, content);
        connect(button, &QAbstractButton::clicked, this, [this, workspace = tile.workspace] { open(workspace); });
        layout->addWidget(button);
        m_tiles.append(button);
    }
    layout->addStretch(1);

    connect(
        m_store, &SalesStore::currentUserEmailChanged, this, [this] { m_email->setText(m_store->currentUserEmail()); });
}

// A function-local static, built on the first call and shared by every caller through the returned
// reference.
const QList<SalesDashboardView::Tile> &SalesDashboardView::tiles()
{
    static const QList<Tile> list {
        {Workspace::Pipeline, QStringLiteral("Pipeline"), QStringLiteral("Ruri riravi from register to paid."),
            QStringLiteral("list.bullet.rectangle")},
        {Workspace::Legal, QStringLiteral("Legal"), QStringLiteral("Contracts gated on sign-off."),
            QStringLiteral("signature")},
        {Workspace::Finance, QStringLiteral("Finance"), QStringLiteral("AR, invoices, renewals."),
            QStringLiteral("dollarsign.circle")},
        {Workspace::VaultBind, QStringLiteral("Vault bind"), QStringLiteral("Collateral leaves through QEL Vault."),
            QStringLiteral("shield.lefthalf.filled")},
    };
    return list;
}

// Builds a new page each call, with no parent, for the navigation stack to take. VaultBind breaks
// out of the switch to the final return, which is also where any value outside the listed cases
// ends; only the vault page is built without the store.
Page *SalesDashboardView::destination(Workspace workspace, SalesStore *store)
{
    switch (workspace) {
    case Workspace::Pipeline: return new SalesPipelineView(store);
    case Workspace::Legal: return new SalesApprovalsView(store);
    case Workspace::Finance: return new SalesFinanceView(store);
    case Workspace::VaultBind: break;
    }
    return new SalesVaultView;
}

void SalesDashboardView::open(Workspace workspace)
{
    // destination runs only when a stack encloses this view, so without one no page is created and
    // the click does nothing.
    if (NavigationStack *stack = NavigationStack::of(this))
        stack->push(destination(workspace, m_store));
}
