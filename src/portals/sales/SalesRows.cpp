/*
 * Builds the display rows of the sales workspace lists from deal, approval and invoice records,
 * plus the queue count, placeholder and section-header rows. Each row is a kind and a list of
 * lines, and each line is a leading run and an optional trailing run, each run carrying its text,
 * style, weight and colour. SalesRowModel holds these rows as one flat list, replaced whole by
 * setRows, and serves their lines and header flags to RowListModel. look() gives the shared
 * spacing and focus settings the lists draw with.
 */
#include "SalesRows.h"

#include "SalesStyle.h"
#include "ui/NumberText.h"

namespace {

// Joins the two parts of a detail line, as in a customer name and the deal stage.
const QString bulletSeparator = QStringLiteral(" • ");

RowText run(
    const QString &text, Style::TextStyle style, QFont::Weight weight = QFont::Normal, const QColor &color = QColor())
{
    return RowText {text, style, color, weight};
}

// With no trailing run given, the line has only its leading text.
RowLine line(RowText leading, RowText trailing = {})
{
    return RowLine {std::move(leading), std::move(trailing)};
}

} // namespace

namespace SalesRows {

QString amountText(const SalesDealItem &deal)
{
    // A deal with no currency and no estimated value reads "USD 0".
    return deal.currency.value_or(QStringLiteral("USD")) + QLatin1Char(' ')
        + NumberText::fixed(deal.estValue.value_or(0.0), 0);
}

QString idleText(const SalesDealItem &deal)
{
    // Twelve idle days read "Idle: 12d"; an absent count reads "Idle: 0d".
    return QStringLiteral("Idle: ") + QString::number(deal.idleDays.value_or(0)) + QLatin1Char('d');
}

SalesRow deal(const SalesDealItem &deal)
{
    const QColor secondary = Style::secondaryLabel();
    // Three lines: the name, then customer and stage, then the amount in gold with the idle time
    // trailing in a smaller caption.
    return SalesRow {SalesRow::Kind::Item,
        {line(run(deal.name, Style::TextStyle::Headline)),
            line(run(deal.customerName.value_or(QStringLiteral("Unknown Customer")) + bulletSeparator + deal.stage,
                Style::TextStyle::Caption, QFont::Normal, secondary)),
            line(run(amountText(deal), Style::TextStyle::Caption, QFont::DemiBold, SalesStyle::gold()),
                run(idleText(deal), Style::TextStyle::Caption2, QFont::Normal, secondary))}};
}

SalesRow approval(const SalesApprovalItem &approval)
{
    // With no requester the second line reads "Requested by Operator • Status: " followed by the
    // status.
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
    // One line, with the label leading and the count trailing in bold.
    return SalesRow {SalesRow::Kind::Item,
        {line(run(QStringLiteral("AR Submissions in Queue"), Style::TextStyle::Body),
            run(QString::number(count), Style::TextStyle::Body, QFont::Bold))}};
}

SalesRow placeholder(const QString &text)
{
    // The model treats a placeholder like an item; only a section header changes how a row is
    // reported.
    return SalesRow {SalesRow::Kind::Placeholder,
        {line(run(text, Style::TextStyle::Subheadline, QFont::Normal, Style::secondaryLabel()))}};
}

SalesRow sectionHeader(const QString &text)
{
    // This kind is what isSectionHeader reports for the row.
    return SalesRow {SalesRow::Kind::SectionHeader,
        {line(run(text, Style::TextStyle::Footnote, QFont::DemiBold, Style::secondaryLabel()))}};
}

RowLook look()
{
    RowLook look;
    look.horizontalInset = 16;
    look.verticalInset = 10;
    look.lineSpacing = 3;
    look.headerTopInset = 18;
    look.headerBottomInset = 6;
    look.focus = RowLook::Focus::Ring;
    look.highlightsRows = false;
    return look;
}

} // namespace SalesRows

SalesRowModel::SalesRowModel(QObject *parent)
    : RowListModel(parent, Reading::Lines)
{ }

void SalesRowModel::setRows(QList<SalesRow> rows)
{
    // The whole list is swapped inside a reset, so views rebuild every row, not only the changed
    // ones.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int SalesRowModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

RowLines SalesRowModel::rowLines(int row) const
{
    // The row must lie in 0 to rowCount() - 1.
    return m_rows.at(row).lines;
}

bool SalesRowModel::isSectionHeader(int row) const
{
    return m_rows.at(row).kind == SalesRow::Kind::SectionHeader;
}

Qt::ItemFlags SalesRowModel::flags(const QModelIndex &index) const
{
    // Rows are read, not chosen: enabled (so screen readers reach them), never selectable.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}
