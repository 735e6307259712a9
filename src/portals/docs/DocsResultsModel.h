#pragma once

#include "DocsStore.h"
#include "ui/RowListModel.h"

#include <memory>

// The catalogue rows matching the search: the catalogue and the positions of its
// matching entries, shared with the search that found them, so a keystroke copies
// no entries and the window frees none.
class DocsResultsModel final : public RowListModel
{
    Q_OBJECT
public:
    using RowListModel::RowListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    RowLines rowLines(int row) const override;
    QString rowKey(int row) const override;

    const DocItem &record(int row) const;

    // Shows the entries of `catalogue` at the positions of `matches` (every entry when
    // `matches` is null). The same entries change nothing; the same ids in the same
    // order keep the view's scroll position and selection (a reload); anything else
    // resets the view (a new search).
    void setResults(std::shared_ptr<const DocsSearch> catalogue, std::shared_ptr<const DocsSearch::Matches> matches);

private:
    qsizetype positionOf(int row) const { return m_matches ? m_matches->positions.at(row) : row; }
    bool sameIds(const DocsSearch &catalogue, const DocsSearch::Matches *matches) const;

    std::shared_ptr<const DocsSearch> m_catalogue = std::make_shared<const DocsSearch>();
    std::shared_ptr<const DocsSearch::Matches> m_matches;
};
