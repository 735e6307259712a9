#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// An indeterminate progress spinner: twelve spokes fading round. It only
// animates while it is on screen.
class ActivitySpinner final : public QWidget
{
    Q_OBJECT
public:
    explicit ActivitySpinner(const QColor &color, int size = 18, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    QTimer m_timer;
    int m_step = 0;
};
