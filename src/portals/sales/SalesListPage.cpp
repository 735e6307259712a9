#include "SalesListPage.h"

#include "ui/LoadingRow.h"
#include "ui/RowListView.h"

#include <QVBoxLayout>

SalesListPage::SalesListPage(SalesStore *store, const QString &title, QWidget *parent)
    : Page(parent)
    , m_store(store)
    , m_list(new RowListView(this))
    , m_model(new SalesRowModel(this))
    , m_scope(std::make_unique<QObject>())
{
    setTitle(title);
    m_list->setRowModel(m_model);
    m_list->setLook(SalesRows::look());
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setAccessibleName(title);
    m_loading = new LoadingRow(m_list, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_loading);
    layout->addWidget(m_list);

    // While a fetch is out the list shows what the store holds, or the loading row
    // when it holds nothing yet.
    connect(m_loading, &LoadingRow::loadingChanged, this, &SalesListPage::redraw);
    const auto load = [this] { m_loading->track(fetch(m_scope.get())); };
    connect(this, &Page::appeared, this, load);
    setReloadable(true);
    connect(this, &Page::reloadRequested, this, load);
}

SalesListPage::~SalesListPage()
{
    // Dropping the scope aborts a fetch, which ends at once: the half-destroyed page
    // must not redraw by then.
    disconnect(m_loading, nullptr, this, nullptr);
    m_scope.reset();
}

void SalesListPage::redraw()
{
    m_model->setRows(m_loading->isLoading() && !hasContent() ? QList<SalesRow>() : buildRows());
}
