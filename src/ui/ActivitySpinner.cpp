/*
 * Draws a spinner of `steps` spokes whose opacity falls with how far each lags the current step.
 * The widget advances m_step on a timer that runs only between show and hide, and repaints with
 * paintFrame. frameIcon renders whole turns with the same routine into a process-wide static
 * cache, so callers with equal colour, size and ratio share icons.
 */
#include "ActivitySpinner.h"

#include "Style.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>

ActivitySpinner::ActivitySpinner(const QColor &color, int size, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("In progress"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(frameInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Wraps at `steps`, so after the last frame the turn starts again at 0.
        m_step = (m_step + 1) % steps;
        update();
    });
}

void ActivitySpinner::paintFrame(QPainter &painter, const QRectF &rect, int step, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = qMin(rect.width(), rect.height()) / 2.0;
    painter.translate(rect.center());
    for (int i = 0; i < steps; ++i) {
        QColor spoke = color;
        // The leading spoke is solid; those behind it fade out.
        const int age = (step - i + steps) % steps;
        spoke.setAlphaF(color.alphaF() * (1.0 - age / qreal(steps) * 0.85));
        // Pen width scales with the radius but never drops below 1.5.
        painter.setPen(QPen(spoke, qMax(1.5, radius / 4.5), Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(i * 360.0 / steps);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.restore();
    }
    painter.restore();
}

QIcon ActivitySpinner::frameIcon(int step, int size, const QColor &color)
{
    // The ratio is the application's, not the screen's, and it is part of the key.
    const qreal ratio = qGuiApp->devicePixelRatio();
    // Keyed by everything the pixels depend on, so a new colour scheme draws a new turn.
    const QString key = QStringLiteral("%1:%2@%3").arg(color.name(QColor::HexArgb)).arg(size).arg(ratio);
    // Entries stay for the life of the process, one list of `steps` icons per key.
    static QHash<QString, QList<QIcon>> turns;
    QList<QIcon> &turn = turns[key];
    if (turn.isEmpty()) {
        for (int frame = 0; frame < steps; ++frame) {
            QPixmap pixmap(QSize(size, size) * ratio);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            paintFrame(painter, QRectF(0, 0, size, size), frame, color);
            painter.end();
            turn.append(QIcon(pixmap));
        }
    }
    // The double modulo maps any step, even a negative one, into range: -1 gives 11.
    return turn.at(((step % steps) + steps) % steps);
}

void ActivitySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFrame(painter, rect(), m_step, Style::follow(m_color));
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
