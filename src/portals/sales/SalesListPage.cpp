#include "SalesListPage.h"

#include <QListView>
#include <QVBoxLayout>

SalesListPage::SalesListPage(SalesStore *store, const QString &title, QWidget *parent)
    : Page(parent)
    , m_store(store)
    , m_list(new QListView(this))
    , m_model(new SalesRowModel(this))
    , m_scope(std::make_unique<QObject>())
{
    setTitle(title);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new SalesRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setAccessibleName(title);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);

    // While a fetch is out the list shows what the store holds.
    connect(this, &Page::appeared, this, [this] { fetch(m_scope.get()); });
}

SalesListPage::~SalesListPage() = default;

void SalesListPage::redraw()
{
    m_model->setRows(buildRows());
}
