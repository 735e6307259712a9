#include "WalletRootView.h"

#include "ui/Style.h"

#include <QLabel>
#include <QVBoxLayout>

WalletRootView::WalletRootView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *label = Style::label(QStringLiteral("This window will be the wallet portal."), Style::TextStyle::Title2);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
