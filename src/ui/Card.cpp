#include "Card.h"

#include "Style.h"

#include <QPainter>
#include <QPainterPath>

Card::Card(QWidget *parent)
    : Card(Style::cardBackground(), 12, 8, parent)
{ }

Card::Card(const QColor &fill, int radius, int spacing, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_fill(fill)
    , m_radius(radius)
{
    m_layout->setContentsMargins(Style::defaultMargins());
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

void Card::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Kept scheme colours are drawn as the scheme has them now.
    const QColor fill = Style::follow(m_fill);
    const QColor stroke = Style::follow(m_stroke);
    if (m_radius <= 0) {
        // A square frame: two fills keep every edge and corner pixel sharp, which a
        // thin antialiased stroke does not.
        const QRectF outer(rect());
        const qreal w = m_strokeWidth;
        painter.fillRect(outer.adjusted(w, w, -w, -w), fill);
        if (w > 0) {
            painter.fillRect(QRectF(outer.left(), outer.top(), outer.width(), w), stroke);
            painter.fillRect(QRectF(outer.left(), outer.bottom() - w, outer.width(), w), stroke);
            painter.fillRect(QRectF(outer.left(), outer.top() + w, w, outer.height() - 2 * w), stroke);
            painter.fillRect(QRectF(outer.right() - w, outer.top() + w, w, outer.height() - 2 * w), stroke);
        }
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = m_strokeWidth / 2.0;
    const QRectF frame = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(frame, m_radius, m_radius);
    painter.fillPath(path, fill);
    if (m_strokeWidth > 0) {
        painter.setPen(QPen(stroke, m_strokeWidth));
        painter.drawPath(path);
    }
}
