#pragma once

#include "McpToolItem.h"

#include <QAbstractListModel>
#include <QPointer>

class McpStore;

// The store's tools as a list model, one row per tool in store order. The
// display text is the tool's name; its description has a role of its own.
class McpToolListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { DescriptionRole = Qt::UserRole + 1 };

    explicit McpToolListModel(McpStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void reload();

    QPointer<McpStore> m_store;
    QList<McpToolItem> m_tools;
};
