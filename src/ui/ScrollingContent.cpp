#include "ScrollingContent.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace ScrollingContent {

QScrollArea *addArea(QWidget *host)
{
    auto *area = new QScrollArea(host);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab stops on it so the keyboard can scroll; a screen reader needs a name for it.
    area->setAccessibleName(QStringLiteral("Page content"));
    auto *outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(area);
    return area;
}

QVBoxLayout *column(const QMargins &margins, int spacing)
{
    auto *layout = new QVBoxLayout(new QWidget);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

QVBoxLayout *install(QWidget *host, const QMargins &margins, int spacing)
{
    QVBoxLayout *layout = column(margins, spacing);
    addArea(host)->setWidget(layout->parentWidget());
    return layout;
}

} // namespace ScrollingContent
