#pragma once

#include "SalesRecords.h"
#include "ui/RowDelegate.h"
#include "ui/RowListModel.h"

#include <QList>

// A list row of the sales workspaces: its lines, each a leading and an optional
// trailing run; a section header heads the rows below it.
struct SalesRow
{
    enum class Kind { Item, Placeholder, SectionHeader };
    Kind kind = Kind::Item;
    RowLines lines;
};

// The rows of each workspace, built from the records.
namespace SalesRows {

// "currency" (or "USD"), a space, "est_value" with "%.0f" (0 when absent).
QString amountText(const SalesDealItem &deal);
// "Idle: " + "idle_days" with "%lld" (0 when absent) + "d".
QString idleText(const SalesDealItem &deal);

SalesRow deal(const SalesDealItem &deal);
SalesRow approval(const SalesApprovalItem &approval);
SalesRow invoice(const SalesInvoiceItem &invoice);
SalesRow queueStatus(qint64 count);
SalesRow placeholder(const QString &text);
SalesRow sectionHeader(const QString &text);

// How the workspace lists draw their rows.
RowLook look();

} // namespace SalesRows

// A workspace's rows. Each reads as its runs, one per line, as drawn.
class SalesRowModel final : public RowListModel
{
    Q_OBJECT
public:
    explicit SalesRowModel(QObject *parent = nullptr);

    void setRows(QList<SalesRow> rows);
    const QList<SalesRow> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    RowLines rowLines(int row) const override;
    bool isSectionHeader(int row) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<SalesRow> m_rows;
};
