#pragma once

#include "DocItem.h"
#include "DocsResultsModel.h"
#include "DocsStore.h"
#include "ui/Page.h"
#include "ui/RowListModel.h"

#include <atomic>
#include <memory>

class LoadingRow;
class QLabel;
class QLineEdit;
class QPushButton;
class RowListView;

// The catalogue: a search field, the section "Estate Documentation" with one
// row per matching entry, and "Sign Out". Reloads the catalogue each time it
// comes on screen; a row opens the document's page.
class DocsBrowserView final : public Page
{
    Q_OBJECT
public:
    explicit DocsBrowserView(DocsStore &store, QWidget *parent = nullptr);
    ~DocsBrowserView() override;

    QLineEdit *searchField() const { return m_searchField; }
    RowListView *list() const { return m_list; }
    DocsResultsModel *model() const { return m_model; }
    QPushButton *signOutButton() const { return m_signOut; }
    LoadingRow *loadingRow() const { return m_loading; }
    // Says the catalogue is the built-in one; hidden while it is the host's.
    QLabel *builtInLine() const { return m_builtInLine; }
    // Shown when a search matches nothing, with a button that clears it.
    QWidget *noMatchesRow() const { return m_noMatches; }
    QLabel *noMatchesLine() const { return m_noMatchesLine; }
    QPushButton *clearSearchButton() const { return m_clearSearch; }

    static const QString builtInText;
    // "No documents match “<query>”."
    static QString noMatchesText(const QString &query);

    // A catalogue row: title, category in blue, and the summary when there is one.
    static RowLines rowLines(const DocItem &doc);

    void openDocument(int row);

    // Catalogues at least this long are filtered off the window's thread.
    static constexpr qsizetype backgroundFilterSize = 5000;

Q_SIGNALS:
    // The list holds the matches of the current search text (after a background filter, once it is done).
    void resultsShown();

private:
    void catalogueChanged();
    void redraw();
    void showResultState();
    void filterInBackground(const QString &query);
    // The recent matches whose query `foldedQuery` contains, the longest such query first.
    std::shared_ptr<const DocsSearch::Matches> closestMatches(const QString &foldedQuery) const;

    DocsStore &m_store;
    // Lifetime of the loads this screen starts: deleting it aborts them.
    QObject *m_loadScope;
    QLineEdit *m_searchField = nullptr;
    RowListView *m_list = nullptr;
    DocsResultsModel *m_model = nullptr;
    LoadingRow *m_loading = nullptr;
    QLabel *m_builtInLine;
    QWidget *m_noMatches;
    QLabel *m_noMatchesLine;
    QPushButton *m_clearSearch;
    QPushButton *m_signOut;
    // The store's catalogue, prepared for searching.
    std::shared_ptr<const DocsSearch> m_catalogue;
    // Matches of the last few queries on this catalogue: typing on or erasing back
    // to one of them starts from its matches.
    QList<std::shared_ptr<const DocsSearch::Matches>> m_recentMatches;
    // The filter running in the background: a newer keystroke cancels it.
    std::shared_ptr<std::atomic<bool>> m_filterCancelled;
    quint64 m_filterGeneration = 0;
};
