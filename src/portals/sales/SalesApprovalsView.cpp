/*
 * A sales list page of contracts awaiting legal sign-off. It rebuilds its rows whenever the
 * store's approvals change, shows one placeholder row when there are none, and delegates fetching
 * to the store.
 */
#include "SalesApprovalsView.h"

#include "SalesStore.h"

SalesApprovalsView::SalesApprovalsView(SalesStore *store, QWidget *parent)
    : SalesListPage(store, QStringLiteral("Legal Approvals"), parent)
{
    connect(store, &SalesStore::approvalsChanged, this, &SalesApprovalsView::redraw);
    redraw();
}

QList<SalesRow> SalesApprovalsView::buildRows() const
{
    const QList<SalesApprovalItem> approvals = store()->approvals();
    // An empty list still yields one row, so emptiness is reported by hasContent and not by the
    // row count.
    if (approvals.isEmpty())
        return {SalesRows::placeholder(QStringLiteral("No contracts currently pending legal sign-off."))};
    QList<SalesRow> rows;
    rows.reserve(approvals.size());
    for (const SalesApprovalItem &approval : approvals)
        rows.append(SalesRows::approval(approval));
    return rows;
}

bool SalesApprovalsView::hasContent() const
{
    return !store()->approvals().isEmpty();
}

QCoro::Task<> SalesApprovalsView::fetch(QPointer<QObject> lifetime)
{
    return store()->fetchApprovals(lifetime);
}
