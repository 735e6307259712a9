/*
 * Mirrors the store's tool list as a list model. The list is copied at construction and copied
 * again, through a full model reset, on each toolsChanged. Each row draws a bold name line above a
 * description caption.
 */
#include "McpToolListModel.h"

#include "McpStore.h"

McpToolListModel::McpToolListModel(McpStore &store, QObject *parent)
    : RowListModel(parent, Reading::NameAndDescription)
    , m_store(&store)
    , m_tools(store.tools())
{
    connect(&store, &McpStore::toolsChanged, this, &McpToolListModel::reload);
}

int McpToolListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tools.size());
}

RowLines McpToolListModel::rowLines(int row) const
{
    const McpToolItem &tool = m_tools.at(row);
    // Tool names have no spaces to wrap at; descriptions wrap at words.
    RowLine name {{tool.name, Style::TextStyle::Subheadline, QColor(), QFont::DemiBold, true}};
    name.wrap = RowLine::Wrap::Anywhere;
    RowLine description {{tool.description, Style::TextStyle::Caption, Style::secondaryLabel()}};
    description.wrap = RowLine::Wrap::Words;
    return {name, description};
}

void McpToolListModel::reload()
{
    // Each load replaces the whole list.
    beginResetModel();
    // The store is held through a QPointer, so a reload after the store is destroyed empties the
    // model instead of following a dangling pointer.
    m_tools = m_store ? m_store->tools() : QList<McpToolItem>();
    endResetModel();
}
