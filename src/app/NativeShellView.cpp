#include "NativeShellView.h"

#include "ui/BrandMark.h"
#include "ui/Style.h"

#include <QVBoxLayout>

NativeShellView::NativeShellView(const QString &label, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Style::shellBackground());
    setPalette(palette);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(16);
    layout->addWidget(BrandMark::forProduct(label, this), 0, Qt::AlignLeft);
    layout->addWidget(Style::label(label, Style::TextStyle::LargeTitle, QFont::DemiBold));
    layout->addStretch();
}
