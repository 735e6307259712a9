/*
 * Declares the pipeline page: a SalesListPage whose three overrides supply deal rows, the content
 * check and the deals fetch.
 */
#pragma once

#include "SalesListPage.h"

// "Pipeline": the deals of the signed-in user.
class SalesPipelineView final : public SalesListPage
{
    Q_OBJECT
public:
    explicit SalesPipelineView(SalesStore *store, QWidget *parent = nullptr);

protected:
    QList<SalesRow> buildRows() const override;
    bool hasContent() const override;
    QCoro::Task<> fetch(QPointer<QObject> lifetime) override;
};
