/*
 * Fills the Finance Workspace list from the store: a queue-status row, then the overdue invoices.
 * It redraws when the queue count or the overdue list changes and loads both through the store's
 * fetchFinance.
 */
#include "SalesFinanceView.h"

#include "SalesStore.h"

SalesFinanceView::SalesFinanceView(SalesStore *store, QWidget *parent)
    : SalesListPage(store, QStringLiteral("Finance Workspace"), parent)
{
    connect(store, &SalesStore::queueCountChanged, this, &SalesFinanceView::redraw);
    connect(store, &SalesStore::overdueInvoicesChanged, this, &SalesFinanceView::redraw);
    redraw();
}

QList<SalesRow> SalesFinanceView::buildRows() const
{
    // Both section headers always appear; the placeholder stands in only under the overdue header.
    // A queue of 3 and no overdue invoices gives: header, queue row, header, placeholder.
    QList<SalesRow> rows {SalesRows::sectionHeader(QStringLiteral("Queue Status")),
        SalesRows::queueStatus(store()->queueCount()), SalesRows::sectionHeader(QStringLiteral("Overdue Invoices"))};
    const QList<SalesInvoiceItem> invoices = store()->overdueInvoices();
    if (invoices.isEmpty())
        rows.append(SalesRows::placeholder(QStringLiteral("No overdue invoices.")));
    for (const SalesInvoiceItem &invoice : invoices)
        rows.append(SalesRows::invoice(invoice));
    return rows;
}

bool SalesFinanceView::hasContent() const
{
    // Counts as content when either part holds something; with a zero queue and no overdue
    // invoices the base page shows no rows while a fetch is out.
    return store()->queueCount() != 0 || !store()->overdueInvoices().isEmpty();
}

QCoro::Task<> SalesFinanceView::fetch(QPointer<QObject> lifetime)
{
    return store()->fetchFinance(lifetime);
}
