#include "RowDelegate.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int chevronWidth = 7;
constexpr int chevronGap = 12;

QColor separatorColor()
{
    return Style::separator();
}

} // namespace

RowDelegate::RowDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

const RowDelegate::Metrics &RowDelegate::metricsFor(Style::TextStyle style, QFont::Weight weight) const
{
    const int key = int(style) << 16 | int(weight);
    auto found = m_metrics.constFind(key);
    if (found != m_metrics.constEnd())
        return *found;
    Metrics metrics;
    metrics.font = Style::font(style, weight);
    const QFontMetrics fm(metrics.font);
    metrics.height = fm.height();
    metrics.ascent = fm.ascent();
    return *m_metrics.insert(key, metrics);
}

RowLines RowDelegate::linesOf(const QModelIndex &index)
{
    // Straight to the model when it is ours: no QVariant per row and paint.
    if (const auto *model = qobject_cast<const RowListModel *>(index.model()))
        return model->rowLines(index.row());
    const QVariant lines = index.data(RowListModel::LinesRole);
    if (lines.canConvert<RowLines>())
        return lines.value<RowLines>();
    return {RowLine{index.data(Qt::DisplayRole).toString()}};
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const RowLines lines = linesOf(index);
    int height = 2 * verticalInset;
    for (const RowLine &line : lines)
        height += metricsFor(line.style, line.weight).height;
    if (lines.size() > 1)
        height += lineSpacing * int(lines.size() - 1);
    return QSize(option.rect.width() > 0 ? option.rect.width() : 200, height);
}

void RowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const QRect rect = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    if (selected || hovered) {
        QColor fill = Style::blue();
        fill.setAlphaF(selected ? 0.14f : 0.06f);
        painter->fillRect(rect, fill);
    }

    const QColor normalText = option.palette.color(QPalette::Text);
    int right = rect.right() - horizontalInset;
    if (m_showsDisclosure) {
        // A chevron pointing to the page the row opens.
        const int midY = rect.center().y();
        const int x = right - chevronWidth;
        QPainterPath chevron;
        chevron.moveTo(x, midY - 6);
        chevron.lineTo(x + chevronWidth - 1, midY);
        chevron.lineTo(x, midY + 6);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(Style::secondaryLabel().lighter(130), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->drawPath(chevron);
        painter->setRenderHint(QPainter::Antialiasing, false);
        right = x - chevronGap;
    }

    const int left = rect.left() + horizontalInset;
    const int width = qMax(0, right - left);
    int y = rect.top() + verticalInset;
    for (const RowLine &line : linesOf(index)) {
        const Metrics &metrics = metricsFor(line.style, line.weight);
        painter->setFont(metrics.font);
        painter->setPen(line.color.isValid() ? Style::follow(line.color) : normalText);
        const QString text = QFontMetrics(metrics.font).elidedText(line.text, Qt::ElideRight, width);
        painter->drawText(QPoint(left, y + metrics.ascent), text);
        y += metrics.height + lineSpacing;
    }

    painter->setPen(QPen(separatorColor(), 1));
    painter->drawLine(QPoint(left, rect.bottom()), QPoint(rect.right(), rect.bottom()));
    painter->restore();
}
