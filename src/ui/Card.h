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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
    QColor m_fill;
    QColor m_stroke;
    qreal m_strokeWidth = 0;
    int m_radius;
};
