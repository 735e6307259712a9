/*
 * Implements a QLabel that answers height-for-width questions from a four-slot ring of remembered
 * widths, cleared whenever the label's Shape, style or font changes. Verbatim labels bypass
 * QLabel's own layout: heightForWidth, sizeHint and paintEvent all go through layOutVerbatim, so
 * the measured height and the drawn text come from the same QTextLayout settings.
 */
#include "TextLabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

TextLabel::TextLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{ }

// Plain text and word wrap are set so that they enter the Shape compared by heightForWidth. The
// height-for-width policy makes layouts ask for heights at all.
TextLabel *TextLabel::verbatim(const QString &text, QWidget *parent)
{
    auto *label = new TextLabel(text, parent);
    label->m_verbatim = true;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

TextLabel::Shape TextLabel::shape() const
{
    return Shape {text(), font(), contentsMargins(), margin(), indent(), alignment(), textFormat(), wordWrap()};
}

int TextLabel::layOutVerbatim(int width, QPainter *painter) const
{
    QString shown = text();
    // CRLF is replaced first so that it becomes one break, not two. Each break becomes a Unicode
    // line separator, which QTextLayout breaks at inside a single paragraph.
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
        // qMax keeps the width at 1 or more for a label squeezed to nothing.
        line.setLineWidth(qMax(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    if (painter)
        layout.draw(painter, QPointF(contentsRect().topLeft()));
    // Empty text still reports one line of the font's height, rounded up to whole pixels.
    return int(std::ceil(qMax(y, metrics.height())));
}

bool TextLabel::hasHeightForWidth() const
{
    return m_verbatim || QLabel::hasHeightForWidth();
}

int TextLabel::heightForWidth(int width) const
{
    // Setters of QLabel are not virtual, so each question compares what the height
    // depends on; that is far cheaper than laying the text out again.
    Shape now = shape();
    if (now != m_shape) {
        m_shape = std::move(now);
        m_heights.fill({});
    }
    for (const Remembered &remembered : m_heights) {
        if (remembered.width == width)
            return remembered.height;
    }
    int height = 0;
    if (m_verbatim) {
        const QMargins margins = contentsMargins();
        // The layout gets only the width inside the contents margins, the same width paintEvent
        // draws into; the margins are added back to the height.
        height = layOutVerbatim(width - margins.left() - margins.right()) + margins.top() + margins.bottom();
    } else {
        height = QLabel::heightForWidth(width);
    }
    // Slots are overwritten in turn, so a fifth width replaces the oldest of the four.
    m_heights[m_next] = {width, height};
    m_next = (m_next + 1) % m_heights.size();
    return height;
}

QSize TextLabel::sizeHint() const
{
    if (!m_verbatim)
        return QLabel::sizeHint();
    // As wide as the text wants on one line, but never a reason to widen a page.
    const QFontMetrics metrics(font());
    // The extra pixel covers rounding. A text 650 pixels wide is hinted at 400, with its height
    // wrapped at 400.
    const int natural = metrics.horizontalAdvance(text()) + 1;
    const int width = qMin(natural, 400);
    return {width, heightForWidth(width)};
}

QSize TextLabel::minimumSizeHint() const
{
    if (!m_verbatim)
        return QLabel::minimumSizeHint();
    // At least four average characters wide and one line high, so a long verbatim text can shrink
    // a long way.
    return {QFontMetrics(font()).averageCharWidth() * 4, QFontMetrics(font()).height()};
}

void TextLabel::paintEvent(QPaintEvent *event)
{
    if (!m_verbatim) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // layout.draw paints with the painter's pen, so the label's foreground colour has to be set
    // first.
    painter.setPen(palette().color(foregroundRole()));
    layOutVerbatim(contentsRect().width(), &painter);
}

void TextLabel::changeEvent(QEvent *event)
{
    // A style sheet or the style can change the text's room without touching the label.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        m_heights.fill({});
    QLabel::changeEvent(event);
    // Layouts keep size hints, so a verbatim label asks them to query again after its font
    // changes.
    if (m_verbatim && event->type() == QEvent::FontChange)
        updateGeometry();
}
