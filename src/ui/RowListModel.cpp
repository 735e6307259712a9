#include "RowListModel.h"

#include <QStringList>

namespace {

QString joined(const RowLines &lines, QStringView separator)
{
    QStringList texts;
    texts.reserve(lines.size());
    for (const RowLine &line : lines) {
        if (!line.text.isEmpty())
            texts.append(line.text);
    }
    return texts.join(separator);
}

} // namespace

QString RowListModel::rowKey(int row) const
{
    return QString::number(row);
}

int RowListModel::rowOfKey(const QString &key) const
{
    const int rows = rowCount();
    for (int row = 0; row < rows; ++row) {
        if (rowKey(row) == key)
            return row;
    }
    return -1;
}

QVariant RowListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return joined(rowLines(index.row()), u"\n");
    // Read aloud as one phrase.
    case Qt::AccessibleTextRole: return joined(rowLines(index.row()), u", ");
    case LinesRole: return QVariant::fromValue(rowLines(index.row()));
    case KeyRole: return rowKey(index.row());
    default: return {};
    }
}

QHash<int, QByteArray> RowListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(LinesRole, "lines");
    names.insert(KeyRole, "key");
    return names;
}
