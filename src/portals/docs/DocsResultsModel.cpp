/*
 * Shows a shared catalogue as list rows, either every entry or only those at the match positions.
 * Each row is mapped through positionOf to a catalogue entry. setResults compares the incoming
 * catalogue and positions with the current ones and chooses the lightest update: keep the rows
 * silently, signal a layout change, or reset the whole model.
 */
#include "DocsResultsModel.h"

#include "DocsBrowserView.h"

int DocsResultsModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Null matches means every catalogue entry is a row, in catalogue order.
    return int(m_matches ? m_matches->positions.size() : m_catalogue->docs().size());
}

RowLines DocsResultsModel::rowLines(int row) const
{
    return DocsBrowserView::rowLines(record(row));
}

QString DocsResultsModel::rowKey(int row) const
{
    return record(row).id;
}

const DocItem &DocsResultsModel::record(int row) const
{
    return m_catalogue->docs().at(positionOf(row));
}

bool DocsResultsModel::sameIds(const DocsSearch &catalogue, const DocsSearch::Matches *matches) const
{
    const qsizetype rows = matches ? matches->positions.size() : catalogue.docs().size();
    // Different row counts cannot be a reload, so the per-row id check is skipped.
    if (rows != rowCount())
        return false;
    for (qsizetype row = 0; row < rows; ++row) {
        const qsizetype position = matches ? matches->positions.at(row) : row;
        if (catalogue.docs().at(position).id != record(int(row)).id)
            return false;
    }
    return true;
}

void DocsResultsModel::setResults(
    std::shared_ptr<const DocsSearch> catalogue, std::shared_ptr<const DocsSearch::Matches> matches)
{
    if (!catalogue)
        catalogue = std::make_shared<const DocsSearch>();
    // Either the same Matches object or equal position lists counts as the same rows.
    const bool samePositions = matches == m_matches
        || (matches && m_matches && matches->positions == m_matches->positions);
    if (catalogue == m_catalogue && samePositions) {
        m_matches = std::move(matches); // the newer query's, for the same rows
        return;
    }
    // Changed entries in the same rows redraw those rows; nothing else moves.
    if (sameIds(*catalogue, matches.get())) {
        // The ids match row for row, so persistent indexes, scroll position and selection all stay
        // valid.
        Q_EMIT layoutAboutToBeChanged();
        m_catalogue = std::move(catalogue);
        m_matches = std::move(matches);
        Q_EMIT layoutChanged();
        return;
    }
    // Anything else, such as a new search, resets the view.
    beginResetModel();
    m_catalogue = std::move(catalogue);
    m_matches = std::move(matches);
    endResetModel();
}
