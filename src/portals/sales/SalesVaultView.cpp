/*
 * Shows a fixed page with no inputs: a gold shield icon, a bold title and a two-line secondary
 * caption, stacked and centred horizontally.
 */
#include "SalesVaultView.h"

#include "SalesStyle.h"
#include "ui/Style.h"
#include "ui/SymbolIcon.h"

#include <QLabel>
#include <QVBoxLayout>

SalesVaultView::SalesVaultView(QWidget *parent)
    : Page(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Style::defaultMargins());
    layout->setSpacing(12);
    // This stretch and the one at the end have equal factors, so the block sits in the vertical
    // middle of the page.
    layout->addStretch(1);
    layout->addWidget(SymbolIcon::label(QStringLiteral("shield.checkered"), SalesStyle::gold(), 48,
                          QStringLiteral("Vault shield"), this),
        0, Qt::AlignHCenter);
    auto *title = Style::label(QStringLiteral("QEL Vault Binding"), Style::TextStyle::Title2, QFont::Bold);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    auto *text = Style::label(
        QStringLiteral("Collateral egress gated through QEL Vault.\nSOC 2 type II verified audit trail."),
        Style::TextStyle::Subheadline, QFont::Normal, Style::secondaryLabel());
    text->setAlignment(Qt::AlignHCenter);
    // Side padding keeps the wrapped caption off the page edges.
    text->setContentsMargins(Style::defaultPadding, 0, Style::defaultPadding, 0);
    layout->addWidget(text);
    layout->addStretch(1);
}
