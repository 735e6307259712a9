#pragma once

#include <QColor>
#include <QVBoxLayout>
#include <QWidget>

// A rounded panel with a fill, an inset and a vertical stack of content.
class Card final : public QWidget
{
    Q_OBJECT
public:
    explicit Card(QWidget *parent = nullptr);
    Card(const QColor &fill, int radius, int spacing, QWidget *parent = nullptr);

    QVBoxLayout *content() const { return m_layout; }
    void addWidget(QWidget *widget) { m_layout->addWidget(widget); }
    void addLayout(QLayout *layout) { m_layout->addLayout(layout); }

    void setFill(const QColor &fill);
    void setStroke(const QColor &stroke, qreal width = 1.0);

    // A rounded frame of `size` points drawn for `ratio` device pixels a point: kept once
    // drawn, so that cards of one size and colour (a page of tiles, a page shown again)
    // draw a pixmap. Antialiased curves and strokes are a large share of a page's first frame.
    static QPixmap roundedFrame(
        QSize size, qreal ratio, const QColor &fill, int radius, const QColor &stroke, qreal strokeWidth);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
    QColor m_fill;
    QColor m_stroke;
    qreal m_strokeWidth = 0;
    int m_radius;
};
