#include "TextLabel.h"

#include <QEvent>

TextLabel::TextLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{ }

TextLabel::Shape TextLabel::shape() const
{
    return Shape {text(), font(), contentsMargins(), margin(), indent(), alignment(), textFormat(), wordWrap()};
}

int TextLabel::heightForWidth(int width) const
{
    // Setters of QLabel are not virtual, so each question compares what the height
    // depends on; that is far cheaper than laying the text out again.
    Shape now = shape();
    if (now != m_shape) {
        m_shape = std::move(now);
        m_heights.fill({});
    }
    for (const Remembered &remembered : m_heights) {
        if (remembered.width == width)
            return remembered.height;
    }
    const int height = QLabel::heightForWidth(width);
    m_heights[m_next] = {width, height};
    m_next = (m_next + 1) % m_heights.size();
    return height;
}

void TextLabel::changeEvent(QEvent *event)
{
    // A style sheet or the style can change the text's room without touching the label.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        m_heights.fill({});
    QLabel::changeEvent(event);
}
