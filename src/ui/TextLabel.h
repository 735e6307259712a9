#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>

#include <array>

class QPainter;

// A word-wrapped label that remembers its height for the last few widths. Layouts ask
// a label for its height many times while a screen is built, resized or switched to,
// and QLabel lays its whole text out afresh for every question: a dashboard of tiles
// asked several hundred times before its first frame.
//
// A verbatim label (a product label, an address, a host's answer) is plain text that
// wraps at word boundaries where it can and anywhere where it must, so that a long
// unbroken text never widens the page; its line breaks are kept.
class TextLabel final : public QLabel
{
    Q_OBJECT
public:
    explicit TextLabel(const QString &text = QString(), QWidget *parent = nullptr);
    static TextLabel *verbatim(const QString &text, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Everything of the label that the height for a width depends on.
    struct Shape
    {
        QString text;
        QFont font;
        QMargins contentsMargins;
        int margin = 0;
        int indent = 0;
        Qt::Alignment alignment;
        Qt::TextFormat format = Qt::AutoText;
        bool wordWrap = false;
        bool operator==(const Shape &) const = default;
    };
    Shape shape() const;
    // A verbatim label's text laid out at `width`: its height; drawn when a painter is given.
    int layOutVerbatim(int width, QPainter *painter = nullptr) const;

    struct Remembered
    {
        int width = -1;
        int height = 0;
    };
    bool m_verbatim = false;
    mutable Shape m_shape;
    mutable std::array<Remembered, 4> m_heights;
    mutable std::size_t m_next = 0;
};
