#pragma once

#include "McpToolItem.h"
#include "ui/RowListModel.h"

#include <QPointer>

class McpStore;

// The store's tools as a list model, one row per tool in store order: the
// tool's name, which is the row's text, over its description.
class McpToolListModel final : public RowListModel
{
    Q_OBJECT
public:
    explicit McpToolListModel(McpStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    RowLines rowLines(int row) const override;

private:
    void reload();

    QPointer<McpStore> m_store;
    QList<McpToolItem> m_tools;
};
