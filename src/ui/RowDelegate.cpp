/*
 * Measures and paints RowListModel rows. A row's lines come from the model, or else from the lines
 * role or the display text of another model. sizeHint and paint share textWidth, lineHeight and
 * trailingWidth, so a row paints into the height it asked for. Font metrics for each style, weight
 * and monospace combination are cached in a mutable hash. Only wrapped lines pay for text layout;
 * elided lines measure by font height alone.
 */
#include "RowDelegate.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// The chevron's width and the gap before it are taken from the text's room when rows show a
// disclosure.
constexpr int chevronWidth = 7;
constexpr int chevronGap = 12;
// Between a line's leading and trailing runs.
constexpr int runGap = 12;
// Wrapped rows are never laid out narrower than this much text.
constexpr int narrowestWrappedText = 40;

// Elide also maps to wrap-anywhere here, but callers pass only wrapping lines.
int wrapFlags(RowLine::Wrap wrap)
{
    return Qt::AlignLeft | Qt::AlignTop | (wrap == RowLine::Wrap::Words ? Qt::TextWordWrap : Qt::TextWrapAnywhere);
}

// Any wrapping line makes the row's height depend on its width.
bool wraps(const RowLines &lines)
{
    return std::any_of(
        lines.cbegin(), lines.cend(), [](const RowLine &line) { return line.wrap != RowLine::Wrap::Elide; });
}

} // namespace

RowDelegate::RowDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

const RowDelegate::Metrics &RowDelegate::metricsFor(const RowText &text) const
{
    // Packs the three font choices into one key: style above bit 16, weight (at most 1000, so it
    // fits) shifted by one, and monospace in bit 0. For example, a bold (700) monospaced run gives
    // 1401 plus the style's bits.
    const int key = int(text.style) << 16 | int(text.weight) << 1 | int(text.monospaced);
    auto found = m_metrics.constFind(key);
    if (found != m_metrics.constEnd())
        return *found;
    Metrics metrics;
    metrics.font
        = text.monospaced ? Style::monospacedFont(text.style, text.weight) : Style::font(text.style, text.weight);
    metrics.metrics = QFontMetrics(metrics.font);
    metrics.height = metrics.metrics.height();
    // The hash's stored copy is returned, so later calls reuse its font and metrics.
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
    // A foreign model without the lines role draws its display text as one elided Body line.
    return {RowLine {{index.data(Qt::DisplayRole).toString()}}};
}

bool RowDelegate::isSectionHeader(const QModelIndex &index)
{
    const auto *model = qobject_cast<const RowListModel *>(index.model());
    return model && model->isSectionHeader(index.row());
}

int RowDelegate::textLeftInset() const
{
    // Example: an inset of 16 with a 24-pixel icon and an 8-pixel gap starts the text at 48;
    // without an icon, at 16.
    return m_look.horizontalInset + (m_look.iconSize > 0 ? m_look.iconSize + m_look.iconGap : 0);
}

int RowDelegate::textWidth(int rowWidth) const
{
    const int disclosure = m_showsDisclosure ? chevronWidth + chevronGap : 0;
    // Example: a 300-pixel row with insets of 16 and a disclosure gives 300 − 16 − 16 − 19 = 249.
    // The result is never under 1.
    return qMax(1, rowWidth - textLeftInset() - m_look.horizontalInset - disclosure);
}

int RowDelegate::lineHeight(const RowLine &line, int width) const
{
    const Metrics &metrics = metricsFor(line);
    int height = metrics.height;
    if (line.wrap != RowLine::Wrap::Elide && !line.text.isEmpty()) {
        // A box about a million pixels tall acts as unbounded height, so only the width limits the
        // wrapped text.
        const QRect box(0, 0, width, 1 << 20);
        height = qMax(height, metrics.metrics.boundingRect(box, wrapFlags(line.wrap), line.text).height());
    }
    // A taller trailing style raises the whole line.
    if (!line.trailing.text.isEmpty())
        height = qMax(height, metricsFor(line.trailing).height);
    return height;
}

int RowDelegate::trailingWidth(const RowText &trailing, int width) const
{
    if (trailing.text.isEmpty())
        return 0;
    // Rounded up: an advance rounded down would elide a text that fits.
    const QFontMetricsF metrics(metricsFor(trailing).font);
    // The extra pixel leaves slack for rounding. Example: an advance of 40.3 gives 42, capped at
    // half the room, so 124 when the width is 249.
    const int natural = int(std::ceil(metrics.horizontalAdvance(trailing.text))) + 1;
    return qMin(natural, width / 2);
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const RowLines lines = linesOf(index);
    // Without a laid-out width the hint assumes 200 pixels.
    int rowWidth = option.rect.width() > 0 ? option.rect.width() : 200;
    if (wraps(lines)) {
        // Wrapped lines are as tall as the list is wide.
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        // Wrapped rows measure at the viewport's width, but never narrower than the insets plus 40
        // pixels of text.
        rowWidth = qMax(view ? view->viewport()->width() : rowWidth,
            textLeftInset() + m_look.horizontalInset + narrowestWrappedText);
    }
    const int width = textWidth(rowWidth);
    const bool header = isSectionHeader(index);
    int height = header ? m_look.headerTopInset + m_look.headerBottomInset : 2 * m_look.verticalInset;
    for (const RowLine &line : lines)
        height += lineHeight(line, width);
    // Spacing goes only between lines. Example: two 17-pixel lines with the default insets give 20
    // + 34 + 4 = 58.
    if (lines.size() > 1)
        height += m_look.lineSpacing * int(lines.size() - 1);
    if (m_look.divider == RowLook::Divider::Faint)
        height += 1;
    return QSize(rowWidth, height);
}

void RowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Saved and restored around the whole row, so its clip, font, pen and antialiasing do not leak
    // into the next row.
    painter->save();
    const QRect rect = option.rect;
    // Keeps wrapped or overlong text inside the row.
    painter->setClipRect(rect);
    if (m_look.highlightsRows) {
        const bool selected = option.state & QStyle::State_Selected;
        const bool hovered = option.state & QStyle::State_MouseOver;
        if (selected || hovered) {
            QColor fill = Style::blue();
            // Selection tints more strongly than hover.
            fill.setAlphaF(selected ? 0.14f : 0.06f);
            painter->fillRect(rect, fill);
        }
    }

    const bool header = isSectionHeader(index);
    const int top = rect.top() + (header ? m_look.headerTopInset : m_look.verticalInset);
    const int left = rect.left() + textLeftInset();
    // The right edge is inclusive, hence the + 1 in the width below; the result equals textWidth
    // for the same row width.
    int right = rect.right() - m_look.horizontalInset;
    if (m_showsDisclosure) {
        // A chevron pointing to the page the row opens.
        const int midY = rect.center().y();
        // A 12-pixel-tall chevron centred on the row; antialiasing is switched on only for its
        // strokes.
        const int x = right - chevronWidth;
        QPainterPath chevron;
        chevron.moveTo(x, midY - 6);
        chevron.lineTo(x + chevronWidth - 1, midY);
        chevron.lineTo(x, midY + 6);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(Style::secondaryLabel().lighter(130), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->drawPath(chevron);
        painter->setRenderHint(QPainter::Antialiasing, false);
        // The text's room ends chevronGap before the chevron.
        right = x - chevronGap;
    }
    const int width = qMax(1, right - left + 1);

    const QColor normalText = option.palette.color(QPalette::Text);
    const auto penFor
        = [&](const RowText &text) { return text.color.isValid() ? Style::follow(text.color) : normalText; };
    const RowLines lines = linesOf(index);
    int y = top;
    for (const RowLine &line : lines) {
        const int height = lineHeight(line, width);
        int leadingWidth = width;
        // The trailing run is drawn first, right-aligned, and its width plus runGap is taken from
        // the leading run's room.
        if (const int trailing = trailingWidth(line.trailing, width); trailing > 0) {
            const Metrics &metrics = metricsFor(line.trailing);
            painter->setFont(metrics.font);
            painter->setPen(penFor(line.trailing));
            // The box starts at right − trailing + 1, so its last pixel is `right`.
            painter->drawText(QRect(right - trailing + 1, y, trailing, height), Qt::AlignRight | Qt::AlignVCenter,
                metrics.metrics.elidedText(line.trailing.text, Qt::ElideRight, trailing));
            leadingWidth -= trailing + runGap;
        }
        const Metrics &metrics = metricsFor(line);
        painter->setFont(metrics.font);
        painter->setPen(penFor(line));
        if (line.wrap == RowLine::Wrap::Elide) {
            painter->drawText(QRect(left, y, leadingWidth, height), Qt::AlignLeft | Qt::AlignVCenter,
                metrics.metrics.elidedText(line.text, Qt::ElideRight, leadingWidth));
        } else {
            painter->drawText(QRect(left, y, leadingWidth, height), wrapFlags(line.wrap), line.text);
        }
        // After the last line, y holds one lineSpacing too many, which the icon's centring
        // subtracts.
        y += height + m_look.lineSpacing;
    }

    if (!m_look.icon.isNull()) {
        // The icon is centred on the block of lines, not on the whole row.
        const int linesHeight = y - m_look.lineSpacing - top;
        painter->drawPixmap(
            rect.left() + m_look.horizontalInset, top + (linesHeight - m_look.iconSize) / 2, m_look.icon);
    }

    switch (m_look.divider) {
    case RowLook::Divider::Inset:
        if (!header) {
            painter->setPen(QPen(Style::separator(), 1));
            // Runs from the horizontal inset to the row's end on its bottom pixel; headers get
            // none.
            painter->drawLine(QPoint(rect.left() + m_look.horizontalInset, rect.bottom()), rect.bottomRight());
        }
        break;
    case RowLook::Divider::Faint: {
        QColor faint = Style::secondaryLabel();
        faint.setAlphaF(0.3f);
        // Spans the whole row on the bottom pixel that sizeHint added.
        painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), faint);
        break;
    }
    }

    const bool focused = option.state & QStyle::State_HasFocus;
    switch (m_look.focus) {
    case RowLook::Focus::None: break;
    case RowLook::Focus::Ring:
        if (focused) {
            painter->setPen(QPen(Style::focusRing(), 2));
            // Inset so that the 2-pixel pen stays inside the row.
            painter->drawRect(rect.adjusted(1, 1, -2, -2));
        }
        break;
    case RowLook::Focus::Outline:
        // Shown only while the list widget itself has focus; with a faint rule the outline stops
        // one pixel higher, leaving the rule uncovered.
        if (focused && option.widget && option.widget->hasFocus()) {
            painter->setPen(QPen(Style::blue(), 1.0));
            painter->drawRect(rect.adjusted(0, 0, -1, m_look.divider == RowLook::Divider::Faint ? -2 : -1));
        }
        break;
    }
    painter->restore();
}
