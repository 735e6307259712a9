#pragma once

#include <QColor>
#include <QIcon>
#include <QTimer>
#include <QWidget>

class QPainter;

// An indeterminate progress spinner: twelve spokes fading round. It only
// animates while it is on screen.
class ActivitySpinner final : public QWidget
{
    Q_OBJECT
public:
    // Frames in one turn, and the time each is shown.
    static constexpr int steps = 12;
    static constexpr int frameInterval = 80;

    explicit ActivitySpinner(const QColor &color, int size = 18, QWidget *parent = nullptr);

    // Frame `step` of a turn, drawn centred in `rect`.
    static void paintFrame(QPainter &painter, const QRectF &rect, int step, const QColor &color);
    // The same frame as an icon, for controls that show activity in their icon. Each turn is
    // drawn once per colour, size and pixel ratio and then handed out again: Qt keys the
    // copies it derives from an icon (greyed while disabled, scaled) by its pixmap, so a new
    // pixmap per frame would fill its cache.
    static QIcon frameIcon(int step, int size, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    QTimer m_timer;
    int m_step = 0;
};
