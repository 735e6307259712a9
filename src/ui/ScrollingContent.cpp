#include "ScrollingContent.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ScrollingContent {

namespace {
const char *const neverStop = "qelNeverTabStop";
}

void neverTabStop(QScrollArea *area)
{
    area->setProperty(neverStop, true);
    area->setFocusPolicy(Qt::NoFocus);
}

QScrollArea *addArea(QWidget *host)
{
    auto *area = new QScrollArea(host);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A Tab stop only while there is something to scroll, so the keyboard can scroll it (and
    // the style sheet rings it); a screen reader needs a name for it.
    area->setAccessibleName(QStringLiteral("Page content"));
    area->setFocusPolicy(Qt::NoFocus);
    QObject::connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, area, [area](int, int maximum) {
        if (!area->property(neverStop).toBool())
            area->setFocusPolicy(maximum > 0 ? Qt::TabFocus : Qt::NoFocus);
    });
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
