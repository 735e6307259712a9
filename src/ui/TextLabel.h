#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>

#include <array>

// A word-wrapped label that remembers its height for the last few widths. Layouts ask
// a label for its height many times while a screen is built, resized or switched to,
// and QLabel lays its whole text out afresh for every question: a dashboard of tiles
// asked several hundred times before its first frame.
class TextLabel final : public QLabel
{
    Q_OBJECT
public:
    explicit TextLabel(const QString &text = QString(), QWidget *parent = nullptr);

    int heightForWidth(int width) const override;

protected:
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

    struct Remembered
    {
        int width = -1;
        int height = 0;
    };
    mutable Shape m_shape;
    mutable std::array<Remembered, 4> m_heights;
    mutable std::size_t m_next = 0;
};
