/*
 * Declares the legal approvals page, which fills in the shared sales list page's row, content and
 * fetch hooks.
 */
#pragma once

#include "SalesListPage.h"

// "Legal Approvals": contracts waiting for legal sign-off.
class SalesApprovalsView final : public SalesListPage
{
    Q_OBJECT
public:
    explicit SalesApprovalsView(SalesStore *store, QWidget *parent = nullptr);

protected:
    QList<SalesRow> buildRows() const override;
    bool hasContent() const override;
    QCoro::Task<> fetch(QPointer<QObject> lifetime) override;
};
