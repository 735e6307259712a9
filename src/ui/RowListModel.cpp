/*
 * Serves a list model's roles from the lines a subclass gives for each row. Display, tool tip and
 * accessible text are joins of those lines chosen by the Reading set at construction. Keys default
 * to row numbers, and rowOfKey finds a row by linear search.
 */
#include "RowListModel.h"

#include <QStringList>

namespace {

// Every non-empty run of the lines from `first` on, leading before trailing.
QString joined(const RowLines &lines, QStringView separator, qsizetype first = 0)
{
    QStringList texts;
    texts.reserve(lines.size());
    // Empty runs are skipped. Starting at `first` = 1 drops a name line, so that only its
    // description is joined.
    for (qsizetype i = first; i < lines.size(); ++i) {
        const RowLine &line = lines.at(i);
        if (!line.text.isEmpty())
            texts.append(line.text);
        if (!line.trailing.text.isEmpty())
            texts.append(line.trailing.text);
    }
    return texts.join(separator);
}

QString nameOf(const RowLines &lines)
{
    return lines.isEmpty() ? QString() : lines.first().text;
}

} // namespace

RowListModel::RowListModel(QObject *parent, Reading reading)
    : QAbstractListModel(parent)
    , m_reading(reading)
{ }

QString RowListModel::rowKey(int row) const
{
    // The row number as text, for example "3" for row 3.
    return QString::number(row);
}

bool RowListModel::isSectionHeader(int) const
{
    return false;
}

int RowListModel::rowOfKey(const QString &key) const
{
    // Checks every row in order; the first match wins, and -1 means no row has the key.
    const int rows = rowCount();
    for (int row = 0; row < rows; ++row) {
        if (rowKey(row) == key)
            return row;
    }
    return -1;
}

QVariant RowListModel::data(const QModelIndex &index, int role) const
{
    // Indexes that are invalid or not top-level list rows answer nothing.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const bool named = m_reading == Reading::NameAndDescription;
    switch (role) {
    // A named row shows only its first line; other rows show every run, one per line.
    case Qt::DisplayRole: return named ? nameOf(rowLines(index.row())) : joined(rowLines(index.row()), u"\n");
    case Qt::ToolTipRole: return joined(rowLines(index.row()), u"\n", named ? 1 : 0);
    case Qt::AccessibleTextRole:
        switch (m_reading) {
        case Reading::Phrase: return joined(rowLines(index.row()), u", ");
        case Reading::Lines: return joined(rowLines(index.row()), u"\n");
        case Reading::NameAndDescription: return nameOf(rowLines(index.row()));
        }
        return {};
    case Qt::AccessibleDescriptionRole:
        if (named)
            return joined(rowLines(index.row()), u"\n", 1);
        return {};
    case LinesRole: return QVariant::fromValue(rowLines(index.row()));
    case KeyRole: return rowKey(index.row());
    default: return {};
    }
}

QHash<int, QByteArray> RowListModel::roleNames() const
{
    // Qt's default role names are kept, and the two custom roles are added.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(LinesRole, "lines");
    names.insert(KeyRole, "key");
    return names;
}
