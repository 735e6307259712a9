#include "McpToolListModel.h"

#include "McpStore.h"

McpToolListModel::McpToolListModel(McpStore &store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(&store)
    , m_tools(store.tools())
{
    connect(&store, &McpStore::toolsChanged, this, &McpToolListModel::reload);
}

int McpToolListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tools.size());
}

QVariant McpToolListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const McpToolItem &tool = m_tools.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return tool.name;
    case DescriptionRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole: return tool.description;
    default: return {};
    }
}

QHash<int, QByteArray> McpToolListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(DescriptionRole, "description");
    return names;
}

void McpToolListModel::reload()
{
    // Each load replaces the whole list.
    beginResetModel();
    m_tools = m_store ? m_store->tools() : QList<McpToolItem>();
    endResetModel();
}
