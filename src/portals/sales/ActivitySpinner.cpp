/*
 * Draws twelve spokes around the centre, with a leading spoke that steps one place every 80 ms.
 * The timer runs only between a show event and a hide event.
 */
#include "ActivitySpinner.h"

#include <QPainter>

namespace {
constexpr int spokes = 12;
}

ActivitySpinner::ActivitySpinner(const QColor &color, int size, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("In progress"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The step wraps within 0 to 11.
        m_step = (m_step + 1) % spokes;
        update();
    });
}

void ActivitySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = qMin(width(), height()) / 2.0;
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < spokes; ++i) {
        QColor color = m_color;
        // The leading spoke is solid; those behind it fade out.
        const int age = (m_step - i + spokes) % spokes;
        // With m_step 3, spoke 1 has age 2 and keeps 1 - 2/12 × 0.85 ≈ 0.86 of the alpha, and
        // spoke 4 has age 11 and keeps about 0.22.
        color.setAlphaF(m_color.alphaF() * (1.0 - age / qreal(spokes) * 0.85));
        // For the default size of 18 the radius is 9, so the width is 2; small spinners keep at
        // least 1.5.
        painter.setPen(QPen(color, qMax(1.5, radius / 4.5), Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(i * 360.0 / spokes);
        // Each spoke runs from 45% to 90% of the radius.
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.restore();
    }
}

void ActivitySpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void ActivitySpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}
