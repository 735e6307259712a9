#include "Card.h"

#include "Style.h"

#include <QPainter>
#include <QPainterPath>

Card::Card(QWidget *parent)
    : Card(Style::cardBackground(), 12, 8, parent)
{
}

Card::Card(const QColor &fill, int radius, int spacing, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_fill(fill)
    , m_radius(radius)
{
    m_layout->setContentsMargins(Style::defaultPadding, Style::defaultPadding, Style::defaultPadding,
                                 Style::defaultPadding);
    m_layout->setSpacing(spacing);
}

void Card::setFill(const QColor &fill)
{
    m_fill = fill;
    update();
}

void Card::setStroke(const QColor &stroke, qreal width)
{
    m_stroke = stroke;
    m_strokeWidth = width;
    update();
}

void Card::setRadius(int radius)
{
    m_radius = radius;
    update();
}

void Card::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = m_strokeWidth / 2.0;
    const QRectF frame = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(frame, m_radius, m_radius);
    painter.fillPath(path, m_fill);
    if (m_strokeWidth > 0) {
        painter.setPen(QPen(m_stroke, m_strokeWidth));
        painter.drawPath(path);
    }
}
