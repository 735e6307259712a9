#pragma once

#include <QLabel>

// A plain-text label that wraps at word boundaries where it can and anywhere
// where it must, so that a long unbroken text (an address, a host's answer)
// never widens the page. Line breaks in the text are kept.
class WrappingLabel final : public QLabel
{
    Q_OBJECT
public:
    explicit WrappingLabel(const QString &text = QString(), QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Lays the text out at `width` and returns its height; draws it when a painter is given.
    int layOut(int width, QPainter *painter = nullptr) const;
};
