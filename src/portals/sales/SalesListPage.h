#pragma once

#include "SalesRows.h"
#include "ui/Page.h"
#include "ui/RowListView.h"

#include <QPointer>

#include <QCoro/QCoroTask>

#include <memory>

class LoadingRow;
class SalesStore;

// A workspace list: a titled page whose rows the store's lists fill. It fetches
// each time it comes on screen; leaving the page drops a fetch still in flight.
class SalesListPage : public Page
{
    Q_OBJECT
public:
    ~SalesListPage() override;

    RowListView *listView() const { return m_list; }
    SalesRowModel *model() const { return m_model; }
    LoadingRow *loadingRow() const { return m_loading; }

protected:
    SalesListPage(SalesStore *store, const QString &title, QWidget *parent);

    // Rebuilds the rows from the store; no rows at all while the first answer is out.
    void redraw();
    virtual QList<SalesRow> buildRows() const = 0;
    // Whether the store holds anything of this list yet.
    virtual bool hasContent() const = 0;
    virtual QCoro::Task<> fetch(QPointer<QObject> lifetime) = 0;

    SalesStore *store() const { return m_store; }

private:
    SalesStore *m_store;
    RowListView *m_list;
    SalesRowModel *m_model;
    LoadingRow *m_loading = nullptr;
    // Requests started by this page live no longer than it.
    std::unique_ptr<QObject> m_scope;
};
