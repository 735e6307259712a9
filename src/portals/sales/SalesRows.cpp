#include "SalesRows.h"

#include "SalesStyle.h"
#include "ui/NumberText.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace {

const QString bulletSeparator = QStringLiteral(" • ");

constexpr int horizontalMargin = 16;
constexpr int verticalMargin = 10;
constexpr int headerTopMargin = 18;
constexpr int headerBottomMargin = 6;
constexpr int lineGap = 3;
constexpr int runGap = 12;

SalesRowText run(
    const QString &text, Style::TextStyle style, QFont::Weight weight = QFont::Normal, const QColor &color = QColor())
{
    return SalesRowText {text, style, weight, color};
}

SalesRowLine line(SalesRowText leading, SalesRowText trailing = {})
{
    return SalesRowLine {std::move(leading), std::move(trailing)};
}

QFont fontOf(const SalesRowText &text)
{
    return Style::font(text.style, text.weight);
}

int lineHeight(const SalesRowLine &line)
{
    int height = QFontMetrics(fontOf(line.leading)).height();
    if (!line.trailing.text.isEmpty())
        height = qMax(height, QFontMetrics(fontOf(line.trailing)).height());
    return height;
}

} // namespace

QString SalesRow::accessibleText() const
{
    QStringList parts;
    for (const SalesRowLine &line : lines) {
        if (!line.leading.text.isEmpty())
            parts.append(line.leading.text);
        if (!line.trailing.text.isEmpty())
            parts.append(line.trailing.text);
    }
    return parts.join(QLatin1Char('\n'));
}

namespace SalesRows {

QString amountText(const SalesDealItem &deal)
{
    return deal.currency.value_or(QStringLiteral("USD")) + QLatin1Char(' ')
        + NumberText::fixed(deal.estValue.value_or(0.0), 0);
}

QString idleText(const SalesDealItem &deal)
{
    return QStringLiteral("Idle: ") + QString::number(deal.idleDays.value_or(0)) + QLatin1Char('d');
}

SalesRow deal(const SalesDealItem &deal)
{
    const QColor secondary = Style::secondaryLabel();
    return SalesRow {SalesRow::Kind::Item,
        {line(run(deal.name, Style::TextStyle::Headline)),
            line(run(deal.customerName.value_or(QStringLiteral("Unknown Customer")) + bulletSeparator + deal.stage,
                Style::TextStyle::Caption, QFont::Normal, secondary)),
            line(run(amountText(deal), Style::TextStyle::Caption, QFont::DemiBold, SalesStyle::gold()),
                run(idleText(deal), Style::TextStyle::Caption2, QFont::Normal, secondary))}};
}

SalesRow approval(const SalesApprovalItem &approval)
{
    return SalesRow {SalesRow::Kind::Item,
        {line(run(approval.dealName(), Style::TextStyle::Headline)),
            line(run(QStringLiteral("Requested by ") + approval.requestedByName.value_or(QStringLiteral("Operator"))
                    + QStringLiteral(" • Status: ") + approval.status,
                Style::TextStyle::Caption, QFont::Normal, Style::secondaryLabel()))}};
}

SalesRow invoice(const SalesInvoiceItem &invoice)
{
    // Only an absent name reads "(No deal)"; an empty one stays empty.
    return SalesRow {SalesRow::Kind::Item,
        {line(run(invoice.dealName.value_or(QStringLiteral("(No deal)")), Style::TextStyle::Headline)),
            line(run(invoice.customerName.value_or(QStringLiteral("Unknown Customer")) + bulletSeparator
                    + QString::number(invoice.daysOverdue.value_or(0)) + QStringLiteral(" days overdue"),
                Style::TextStyle::Caption, QFont::Normal, Style::red()))}};
}

SalesRow queueStatus(qint64 count)
{
    return SalesRow {SalesRow::Kind::Item,
        {line(run(QStringLiteral("AR Submissions in Queue"), Style::TextStyle::Body),
            run(QString::number(count), Style::TextStyle::Body, QFont::Bold))}};
}

SalesRow placeholder(const QString &text)
{
    return SalesRow {SalesRow::Kind::Placeholder,
        {line(run(text, Style::TextStyle::Subheadline, QFont::Normal, Style::secondaryLabel()))}};
}

SalesRow sectionHeader(const QString &text)
{
    return SalesRow {SalesRow::Kind::SectionHeader,
        {line(run(text, Style::TextStyle::Footnote, QFont::DemiBold, Style::secondaryLabel()))}};
}

} // namespace SalesRows

void SalesRowModel::setRows(QList<SalesRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int SalesRowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SalesRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const SalesRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole: return row.accessibleText();
    case RowRole: return QVariant::fromValue(row);
    default: return {};
    }
}

Qt::ItemFlags SalesRowModel::flags(const QModelIndex &index) const
{
    // Rows are read, not chosen: enabled (so screen readers reach them), never selectable.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void SalesRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const SalesRow row = index.data(SalesRowModel::RowRole).value<SalesRow>();
    painter->save();
    painter->setClipRect(option.rect);

    const bool header = row.kind == SalesRow::Kind::SectionHeader;
    const QRect content = option.rect.adjusted(horizontalMargin, header ? headerTopMargin : verticalMargin,
        -horizontalMargin, header ? -headerBottomMargin : -verticalMargin);
    const QColor primary = option.palette.color(QPalette::Text);
    int y = content.top();
    for (const SalesRowLine &rowLine : row.lines) {
        const int height = lineHeight(rowLine);
        int trailingWidth = 0;
        if (!rowLine.trailing.text.isEmpty()) {
            const QFont font = fontOf(rowLine.trailing);
            const QFontMetrics metrics(font);
            // Rounded up: an advance rounded down would elide a text that fits.
            const int natural = int(std::ceil(QFontMetricsF(font).horizontalAdvance(rowLine.trailing.text))) + 1;
            trailingWidth = qMin(natural, content.width() / 2);
            painter->setFont(font);
            painter->setPen(rowLine.trailing.color.isValid() ? Style::follow(rowLine.trailing.color) : primary);
            painter->drawText(QRect(content.right() - trailingWidth + 1, y, trailingWidth, height),
                Qt::AlignRight | Qt::AlignVCenter,
                metrics.elidedText(rowLine.trailing.text, Qt::ElideRight, trailingWidth));
        }
        const QFont font = fontOf(rowLine.leading);
        const QFontMetrics metrics(font);
        const int leadingWidth = content.width() - (trailingWidth > 0 ? trailingWidth + runGap : 0);
        painter->setFont(font);
        painter->setPen(rowLine.leading.color.isValid() ? Style::follow(rowLine.leading.color) : primary);
        painter->drawText(QRect(content.left(), y, leadingWidth, height), Qt::AlignLeft | Qt::AlignVCenter,
            metrics.elidedText(rowLine.leading.text, Qt::ElideRight, leadingWidth));
        y += height + lineGap;
    }

    if (!header) {
        painter->setPen(Style::separator());
        painter->drawLine(
            option.rect.left() + horizontalMargin, option.rect.bottom(), option.rect.right(), option.rect.bottom());
    }
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(Style::focusRing(), 2));
        painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
    }
    painter->restore();
}

QSize SalesRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const SalesRow row = index.data(SalesRowModel::RowRole).value<SalesRow>();
    const bool header = row.kind == SalesRow::Kind::SectionHeader;
    int height = header ? headerTopMargin + headerBottomMargin : 2 * verticalMargin;
    for (qsizetype i = 0; i < row.lines.size(); ++i)
        height += lineHeight(row.lines.at(i)) + (i > 0 ? lineGap : 0);
    return QSize(option.rect.width() > 0 ? option.rect.width() : 200, height);
}
