/*
 * Lists the signed-in user's deals, one row for each deal the store holds, redrawing on
 * dealsChanged and loading through the store's fetchDeals.
 */
#include "SalesPipelineView.h"

#include "SalesStore.h"

SalesPipelineView::SalesPipelineView(SalesStore *store, QWidget *parent)
    : SalesListPage(store, QStringLiteral("Pipeline"), parent)
{
    connect(store, &SalesStore::dealsChanged, this, &SalesPipelineView::redraw);
    redraw();
}

QList<SalesRow> SalesPipelineView::buildRows() const
{
    const QList<SalesDealItem> deals = store()->deals();
    // An empty list yields one placeholder row; hasContent is false then, so while a fetch is out
    // the base page shows no rows instead.
    if (deals.isEmpty())
        return {SalesRows::placeholder(QStringLiteral("No active deals registered on this account."))};
    QList<SalesRow> rows;
    rows.reserve(deals.size());
    for (const SalesDealItem &deal : deals)
        rows.append(SalesRows::deal(deal));
    return rows;
}

bool SalesPipelineView::hasContent() const
{
    return !store()->deals().isEmpty();
}

QCoro::Task<> SalesPipelineView::fetch(QPointer<QObject> lifetime)
{
    return store()->fetchDeals(lifetime);
}
