/*
 * Builds the catalogue screen and keeps its list in step with the store's catalogue and search
 * text. A catalogue change takes a fresh searchable snapshot and drops the cached matches. Each
 * change of search text bumps a generation counter and cancels any running background filter.
 * Small catalogues are then filtered at once, and large ones on the thread pool, starting from the
 * cached matches of a shorter query that the new one contains. Every path ends in resultsShown,
 * which updates the no-matches row.
 */
#include "DocsBrowserView.h"

#include "DocDetailView.h"
#include "DocsStore.h"
#include "ui/LoadingRow.h"
#include "ui/NavigationStack.h"
#include "ui/RowListView.h"
#include "ui/Style.h"

#include <QAction>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The action behind a line edit's clear button; Qt gives it no text of its own.
QAction *clearButtonAction(QLineEdit *field)
{
    // Looked up by Qt's object name; the lookup can fail, and the caller then just skips the
    // relabelling.
    return field->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"));
}

} // namespace

DocsBrowserView::DocsBrowserView(DocsStore &store, QWidget *parent)
    : Page(parent)
    , m_store(store)
    , m_loadScope(new QObject)
{
    // The catalogue's request first: it travels while the screen is built.
    loadOnEachShowing([this] { return m_store.load(m_loadScope); });
    m_searchField = new QLineEdit(this);
    m_list = new RowListView(this);
    m_model = new DocsResultsModel(this);
    m_list->setRowModel(m_model);
    m_loading = new LoadingRow(m_list, this);
    showLoadsIn(m_loading);

    setTitle(QStringLiteral("Docs"));
    m_signOut = addToolbarButton(QStringLiteral("Sign Out"));
    // Sign Out only clears the store's flag; the catalogue and search text are left as they are.
    connect(m_signOut, &QPushButton::clicked, this, [this] { m_store.setSignedIn(false); });

    m_searchField->setPlaceholderText(QStringLiteral("Search documentation..."));
    m_searchField->setAccessibleName(QStringLiteral("Search documentation"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setToolTip(QStringLiteral("Search titles and summaries (%1)")
                                  .arg(QKeySequence(QKeySequence::Find).toString(QKeySequence::NativeText)));
    // The relabelling gives the clear button a name for screen readers and a tooltip; it is
    // skipped when the action is not found.
    if (QAction *clearAction = clearButtonAction(m_searchField)) {
        clearAction->setText(QStringLiteral("Clear search"));
        clearAction->setToolTip(QStringLiteral("Clear search (Esc)"));
    }
    m_searchField->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);

    auto *header = Style::sectionHeader(QStringLiteral("Estate Documentation"), this);

    m_list->setNavigable(true);
    m_list->setAccessibleName(QStringLiteral("Estate Documentation"));

    m_builtInLine = Style::label(builtInText, Style::TextStyle::Footnote, QFont::Normal, Style::secondaryLabel(), this);
    m_builtInLine->hide();

    m_noMatches = new QWidget(this);
    auto *noMatches = new QHBoxLayout(m_noMatches);
    noMatches->setContentsMargins(Style::defaultPadding, 12, Style::defaultPadding, 12);
    noMatches->setSpacing(8);
    // Created without a parent; adding it to the layout reparents it into m_noMatches.
    m_noMatchesLine = Style::label(QString(), Style::TextStyle::Subheadline, QFont::Normal, Style::secondaryLabel());
    noMatches->addWidget(m_noMatchesLine, 1);
    m_clearSearch = new QPushButton(QStringLiteral("Clear Search"), m_noMatches);
    Style::makeBordered(m_clearSearch);
    noMatches->addWidget(m_clearSearch, 0, Qt::AlignVCenter);
    m_noMatches->hide();
    connect(m_clearSearch, &QPushButton::clicked, this, [this] {
        // Clearing the field reaches the store through textChanged, so the full catalogue comes
        // back; focus then returns to the field for typing.
        m_searchField->clear();
        m_searchField->setFocus(Qt::OtherFocusReason);
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *searchRow = new QVBoxLayout;
    searchRow->setContentsMargins(Style::defaultPadding, 12, Style::defaultPadding, 12);
    searchRow->addWidget(m_searchField);
    layout->addLayout(searchRow);
    auto *headerRow = new QVBoxLayout;
    headerRow->setContentsMargins(Style::defaultPadding, 8, Style::defaultPadding, 6);
    headerRow->addWidget(header);
    headerRow->addWidget(m_builtInLine);
    layout->addLayout(headerRow);
    layout->addWidget(m_loading);
    layout->addWidget(m_noMatches);
    layout->addWidget(m_list, 1);

    setTabOrder(m_searchField, m_list);

    // The field and the store's search text mirror each other; the store's
    // setter ignores an unchanged text, so they never echo.
    connect(m_searchField, &QLineEdit::textChanged, &m_store, &DocsStore::setSearchQuery);
    // redraw also writes the store's query back into the field, for changes that start in the
    // store.
    connect(&m_store, &DocsStore::searchQueryChanged, this, &DocsBrowserView::redraw);
    connect(&m_store, &DocsStore::docsChanged, this, &DocsBrowserView::catalogueChanged);
    connect(&m_store, &DocsStore::showsBuiltInCatalogueChanged, this,
        [this] { m_builtInLine->setVisible(m_store.showsBuiltInCatalogue()); });
    connect(this, &DocsBrowserView::resultsShown, this, &DocsBrowserView::showResultState);
    connect(m_list, &RowListView::rowActivated, this, &DocsBrowserView::openDocument);
    // Return in the field walks into the list, onto its first row.
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] {
        // Only when there is a row to land on; otherwise focus stays in the field.
        if (m_model->rowCount() > 0) {
            m_list->setFocus();
            m_list->setCurrentIndex(m_model->index(0));
        }
    });

    // Ctrl+F finds, Escape in the field clears it, as in any desktop search.
    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        // A page that is not visible ignores Ctrl+F, so it never takes focus from the page on
        // screen.
        if (!isVisible())
            return;
        m_searchField->setFocus(Qt::ShortcutFocusReason);
        m_searchField->selectAll();
    });
    auto *clear = new QShortcut(QKeySequence(Qt::Key_Escape), m_searchField);
    // WidgetShortcut: Escape clears only while the field itself has focus, leaving Escape
    // elsewhere to other shortcuts such as the detail page's Back.
    clear->setContext(Qt::WidgetShortcut);
    connect(clear, &QShortcut::activated, m_searchField, &QLineEdit::clear);

    // The store may already hold a catalogue and a built-in flag before these connections existed,
    // so both are read once here.
    m_builtInLine->setVisible(m_store.showsBuiltInCatalogue());
    catalogueChanged();
}

const QString DocsBrowserView::builtInText
    = QStringLiteral("Showing the built-in catalogue: the documentation host could not be reached.");

QString DocsBrowserView::noMatchesText(const QString &query)
{
    // The query is inserted exactly as typed, between curly quotes.
    return QStringLiteral("No documents match \u201c%1\u201d.").arg(query);
}

void DocsBrowserView::showResultState()
{
    const QString query = m_store.searchQuery();
    // The row shows only for a non-empty query with no rows: query "zz" with 0 rows shows it,
    // while an empty query never does, because the empty text lists the whole catalogue.
    const bool nothing = !query.isEmpty() && m_model->rowCount() == 0;
    if (nothing)
        m_noMatchesLine->setText(noMatchesText(query));
    // The accessible name is cleared while the row is hidden, so nothing announces a stale query.
    m_noMatches->setAccessibleName(nothing ? noMatchesText(query) : QString());
    m_noMatches->setVisible(nothing);
}

DocsBrowserView::~DocsBrowserView()
{
    // Aborting the load resumes it at once, and it publishes a catalogue: this
    // screen must no longer listen by then.
    disconnect(&m_store, nullptr, this, nullptr);
    delete m_loadScope;
}

RowLines DocsBrowserView::rowLines(const DocItem &doc)
{
    // Asked for every row on each relayout: one allocation, no regrowth.
    RowLines lines;
    lines.reserve(3);
    lines.append(RowLine {doc.title, Style::TextStyle::Headline});
    lines.append(RowLine {doc.category, Style::TextStyle::Caption, Style::blue()});
    // A row has two lines, or three when the entry carries a summary.
    if (doc.summary)
        lines.append(RowLine {*doc.summary, Style::TextStyle::Subheadline, Style::secondaryLabel()});
    return lines;
}

void DocsBrowserView::catalogueChanged()
{
    // Cached matches belong to the previous catalogue's entries, so they are dropped and never
    // reused against the new one.
    m_catalogue = m_store.search();
    m_recentMatches.clear();
    redraw();
}

void DocsBrowserView::redraw()
{
    const QString query = m_store.searchQuery();
    if (m_searchField->text() != query)
        m_searchField->setText(query);
    // Any running background filter is told to stop, and the bumped generation makes its answer
    // ignored even if it still finishes.
    if (m_filterCancelled)
        m_filterCancelled->store(true);
    ++m_filterGeneration;
    // Everything matches the empty text: nothing to search.
    if (query.isEmpty()) {
        // Passing no matches shows every entry of the catalogue.
        m_model->setResults(m_catalogue, nullptr);
        Q_EMIT resultsShown();
        return;
    }
    // Below backgroundFilterSize the filter runs on this thread: 4999 entries are filtered here,
    // while 5000 go to the pool.
    if (m_catalogue->docs().size() < backgroundFilterSize) {
        // The matches are copied into a shared snapshot for the model; this path adds nothing to
        // the recent matches.
        m_model->setResults(m_catalogue, std::make_shared<const DocsSearch::Matches>(*m_catalogue->matches(query)));
        Q_EMIT resultsShown();
        return;
    }
    filterInBackground(query);
}

std::shared_ptr<const DocsSearch::Matches> DocsBrowserView::closestMatches(const QString &foldedQuery) const
{
    std::shared_ptr<const DocsSearch::Matches> best;
    // The longest cached query contained in the new one wins: with "do" and "doc" cached, "docs"
    // starts from "doc". An equal query also counts, since a text contains itself. With no such
    // query the result is null and the search starts from the whole catalogue.
    for (const auto &matches : m_recentMatches) {
        if (foldedQuery.contains(matches->foldedQuery)
            && (!best || matches->foldedQuery.size() > best->foldedQuery.size()))
            best = matches;
    }
    return best;
}

void DocsBrowserView::filterInBackground(const QString &query)
{
    constexpr qsizetype recentLimit = 8;
    // Each run gets its own cancel flag and takes the generation, catalogue and start set by
    // value, so the worker never reads this screen's members.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_filterCancelled = cancelled;
    const quint64 generation = m_filterGeneration;
    const std::shared_ptr<const DocsSearch> catalogue = m_catalogue;
    const std::shared_ptr<const DocsSearch::Matches> start = closestMatches(m_catalogue->foldedQuery(query));

    using Found = std::shared_ptr<const DocsSearch::Matches>;
    // The work holds only what it reads; the watcher, a child of this screen, brings the answer back.
    auto *watcher = new QFutureWatcher<Found>(this);
    // The handler holds no catalogue: the last reference to a replaced one is never dropped here.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        // deleteLater, not delete, because the watcher is still emitting finished.
        watcher->deleteLater();
        const Found found = watcher->result();
        // A null answer, which the worker returns when matches() gave nothing, is dropped like an
        // overtaken one.
        if (generation != m_filterGeneration || !found)
            return; // overtaken by a newer keystroke or catalogue
        // The newest goes first and duplicates are skipped, since a reused start set comes back as
        // the same pointer. At most recentLimit are kept, so a ninth distinct query drops the
        // oldest.
        if (!m_recentMatches.contains(found))
            m_recentMatches.prepend(found);
        while (m_recentMatches.size() > recentLimit)
            m_recentMatches.removeLast();
        m_model->setResults(m_catalogue, found); // the generation matched: still the same catalogue
        Q_EMIT resultsShown();
    });
    watcher->setFuture(QtConcurrent::run([catalogue, query, start, cancelled]() -> Found {
        // Same folded query as a cached one, as when the user erases back to it: those matches are
        // reused without searching.
        if (start && start->foldedQuery == catalogue->foldedQuery(query))
            return start;
        // The search starts from the cached start set when there is one, and checks the flag so a
        // newer keystroke can stop it midway.
        std::optional<DocsSearch::Matches> matches = catalogue->matches(query, start.get(), cancelled.get());
        if (!matches)
            return nullptr;
        return std::make_shared<const DocsSearch::Matches>(std::move(*matches));
    }));
}

void DocsBrowserView::openDocument(int row)
{
    // Rows outside the current results are ignored.
    if (row < 0 || row >= m_model->rowCount())
        return;
    // The detail page gets the same store, from which it loads the body; without an enclosing
    // navigation stack nothing opens.
    if (NavigationStack *stack = NavigationStack::of(this))
        stack->push(new DocDetailView(m_model->record(row), m_store));
}
