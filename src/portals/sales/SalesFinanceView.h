#pragma once

#include "SalesListPage.h"

// "Finance Workspace": the size of the AR queue and the overdue invoices.
class SalesFinanceView final : public SalesListPage
{
    Q_OBJECT
public:
    explicit SalesFinanceView(SalesStore *store, QWidget *parent = nullptr);

protected:
    QList<SalesRow> buildRows() const override;
    bool hasContent() const override;
    QCoro::Task<> fetch(QPointer<QObject> lifetime) override;
};
