/*
 * Lays out a plain-text label's text with QTextLayout, breaking at words where possible and
 * anywhere otherwise, and reports its height for a given width. layOut both measures and paints
 * with the same line breaking, so the height from heightForWidth matches what paintEvent draws.
 * sizeHint caps the width at 400 and takes its height from heightForWidth.
 */
#include "WrappingLabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

WrappingLabel::WrappingLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // With height-for-width set, layouts ask heightForWidth for this label's height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappingLabel::layOut(int width, QPainter *painter) const
{
    QString shown = text();
    // "\r\n" is replaced first so it becomes one separator, not two. Each line break in the text
    // then becomes a forced break inside one layout.
    shown.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    shown.replace(u'\n', QChar::LineSeparator);
    shown.replace(u'\r', QChar::LineSeparator);

    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextLayout layout(shown, font());
    layout.setTextOption(option);
    const QFontMetricsF metrics(font());
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width is at least 1, so a width of zero or below, when the margins exceed it, still
        // lays the text out.
        line.setLineWidth(qMax(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    if (painter)
        layout.draw(painter, QPointF(contentsRect().topLeft()));
    // The result is never less than one font line, so empty text keeps a row's height. Rounding up
    // keeps a fractional last line from being clipped.
    return int(std::ceil(qMax(y, metrics.height())));
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // The width inside the margins is laid out, then the top and bottom margins are added back.
    return layOut(width - margins.left() - margins.right()) + margins.top() + margins.bottom();
}

QSize WrappingLabel::sizeHint() const
{
    // As wide as the text wants on one line, but never a reason to widen a page.
    const QFontMetrics metrics(font());
    const int natural = metrics.horizontalAdvance(text()) + 1;
    // Text 600 px wide on one line asks for 400 and the matching wrapped height.
    const int width = qMin(natural, 400);
    return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const
{
    // Four average characters wide and one line high.
    return {QFontMetrics(font()).averageCharWidth() * 4, QFontMetrics(font()).height()};
}

void WrappingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    layOut(contentsRect().width(), &painter);
}

void WrappingLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A new font changes the line heights, so the layout is asked to query the size again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}
