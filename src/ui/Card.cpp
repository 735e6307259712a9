/*
 * Paints a panel behind a vertical layout whose margins and spacing are set once in the
 * constructor. The setters only store values and schedule a repaint. Each paint resolves the kept
 * colours through Style::follow. With a radius of zero or less it fills the rectangle and its
 * border bands directly; otherwise it draws a pixmap from roundedFrame, which is keyed by every
 * input, so any change of size, ratio, colour, radius or stroke draws a new frame.
 */
#include "Card.h"

#include "Style.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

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
        // The fill is inset by the stroke width. The top and bottom bands span the full width, and
        // the side bands fit between them, so no corner is painted twice; for w = 1 on 100 by 40
        // that is two 100 by 1 bands and two 1 by 38 bands.
        painter.fillRect(outer.adjusted(w, w, -w, -w), fill);
        if (w > 0) {
            painter.fillRect(QRectF(outer.left(), outer.top(), outer.width(), w), stroke);
            painter.fillRect(QRectF(outer.left(), outer.bottom() - w, outer.width(), w), stroke);
            painter.fillRect(QRectF(outer.left(), outer.top() + w, w, outer.height() - 2 * w), stroke);
            painter.fillRect(QRectF(outer.right() - w, outer.top() + w, w, outer.height() - 2 * w), stroke);
        }
        return;
    }
    const qreal ratio = devicePixelRatioF();
    painter.drawPixmap(0, 0, roundedFrame(size(), ratio, fill, m_radius, stroke, m_strokeWidth));
}

QPixmap Card::roundedFrame(
    QSize size, qreal ratio, const QColor &fill, int radius, const QColor &stroke, qreal strokeWidth)
{
    // Colours go in as 8-digit hex ARGB, so two colours differing only in alpha get separate
    // entries.
    const QString key = QStringLiteral("qel-card:%1x%2@%3:%4:%5:%6:%7")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ratio)
                            .arg(fill.rgba(), 8, 16)
                            .arg(radius)
                            .arg(stroke.rgba(), 8, 16)
                            .arg(strokeWidth);
    QPixmap frame;
    if (QPixmapCache::find(key, &frame))
        return frame;
    frame = QPixmap(size * ratio);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so insetting by half its width keeps it inside the pixmap:
    // a 1.0 stroke insets the outline by 0.5.
    const qreal inset = strokeWidth / 2.0;
    const QRectF outline = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(outline, radius, radius);
    painter.fillPath(path, fill);
    // A card whose stroke was never set has width 0 and shows only its fill.
    if (strokeWidth > 0) {
        painter.setPen(QPen(stroke, strokeWidth));
        painter.drawPath(path);
    }
    painter.end();
    QPixmapCache::insert(key, frame);
    return frame;
}
