#include "SteadyLayout.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QWidget>

namespace SteadyLayout {

namespace {

class WidthCap final : public QObject
{
public:
    WidthCap(QWidget *host, QLayout *layout, int maxWidth)
        : QObject(host)
        , m_layout(layout)
        , m_margins(layout->contentsMargins())
        , m_maxWidth(maxWidth)
    {
        // Applied from the first resize: a host not yet in its place has no width to go by.
        host->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            apply(static_cast<QWidget *>(watched)->width());
        return false;
    }

private:
    void apply(int hostWidth)
    {
        if (!m_layout)
            return;
        QMargins margins = m_margins;
        const int side = (hostWidth - m_maxWidth) / 2;
        if (side > qMax(m_margins.left(), m_margins.right())) {
            margins.setLeft(side);
            margins.setRight(hostWidth - m_maxWidth - side);
        }
        if (margins != m_layout->contentsMargins()) {
            m_layout->setContentsMargins(margins);
            // Laid out now, in the same resize, so nothing is drawn at the old width.
            m_layout->activate();
        }
    }

    QPointer<QLayout> m_layout;
    const QMargins m_margins;
    const int m_maxWidth;
};

} // namespace

void reserveRoom(QWidget *line, int lines)
{
    QSizePolicy policy = line->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    line->setSizePolicy(policy);
    int height = 0;
    if (const auto *label = qobject_cast<const QLabel *>(line)) {
        // Measured the way the label measures itself: a text of that many lines in its font.
        QLabel probe;
        probe.setFont(label->font());
        probe.setContentsMargins(label->contentsMargins());
        probe.setMargin(label->margin());
        probe.setWordWrap(label->wordWrap());
        probe.setText(QStringList(lines, QStringLiteral("X")).join(u'\n'));
        height = label->wordWrap() ? probe.heightForWidth(1000) : probe.sizeHint().height();
    } else {
        const QMargins margins = line->contentsMargins();
        height = lines * line->fontMetrics().lineSpacing() + margins.top() + margins.bottom();
    }
    line->setMinimumHeight(qMax(line->minimumHeight(), height));
}

void capWidth(QWidget *host, QLayout *layout, int maxWidth)
{
    new WidthCap(host, layout, maxWidth);
}

} // namespace SteadyLayout
