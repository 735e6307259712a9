#pragma once

#include "SalesRows.h"
#include "ui/Page.h"

#include <QPointer>

#include <memory>

class QListView;
class SalesStore;

// A workspace list: a titled page whose rows the store's lists fill. It fetches
// each time it comes on screen; leaving the page drops a fetch still in flight.
class SalesListPage : public Page
{
    Q_OBJECT
public:
    ~SalesListPage() override;

    QListView *listView() const { return m_list; }
    SalesRowModel *model() const { return m_model; }

protected:
    SalesListPage(SalesStore *store, const QString &title, QWidget *parent);

    // Rebuilds the rows from the store.
    void redraw();
    virtual QList<SalesRow> buildRows() const = 0;
    virtual void fetch(QPointer<QObject> lifetime) = 0;

    SalesStore *store() const { return m_store; }

private:
    SalesStore *m_store;
    QListView *m_list;
    SalesRowModel *m_model;
    // Requests started by this page live no longer than it.
    std::unique_ptr<QObject> m_scope;
};
