#pragma once

#include "SalesRecords.h"
#include "ui/Style.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QStyledItemDelegate>

// A list row of the sales workspaces: lines of text, each with a leading and an
// optional trailing run, every run in its own text style and colour.
struct SalesRowText
{
    QString text;
    Style::TextStyle style = Style::TextStyle::Body;
    QFont::Weight weight = QFont::Normal;
    QColor color; // invalid: the primary text colour
};

struct SalesRowLine
{
    SalesRowText leading;
    SalesRowText trailing; // empty text: none
};

struct SalesRow
{
    enum class Kind { Item, Placeholder, SectionHeader };
    Kind kind = Kind::Item;
    QList<SalesRowLine> lines;

    // What a screen reader hears: every non-empty run, one per line.
    QString accessibleText() const;
};

Q_DECLARE_METATYPE(SalesRow)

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

} // namespace SalesRows

// A plain list of rows for a QListView. Qt::DisplayRole is the row's text.
class SalesRowModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { RowRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<SalesRow> rows);
    const QList<SalesRow> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<SalesRow> m_rows;
};

// Draws SalesRow lines: long texts are elided, the full text is in the tooltip.
class SalesRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
