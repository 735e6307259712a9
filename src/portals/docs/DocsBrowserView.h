#pragma once

#include "DocItem.h"
#include "DocsStore.h"
#include "ui/Page.h"
#include "ui/RowListModel.h"

class LoadingRow;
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
    RecordListModel<DocItem> *model() const { return m_model; }
    QPushButton *signOutButton() const { return m_signOut; }
    LoadingRow *loadingRow() const { return m_loading; }

    // A catalogue row: title, category in blue, and the summary when there is one.
    static RowLines rowLines(const DocItem &doc);

    void openDocument(int row);

private:
    void catalogueChanged();
    void redraw();

    DocsStore &m_store;
    // Lifetime of the loads this screen starts: deleting it aborts them.
    QObject *m_loadScope;
    QLineEdit *m_searchField;
    RowListView *m_list;
    RecordListModel<DocItem> *m_model;
    LoadingRow *m_loading;
    QPushButton *m_signOut;
    // The store's catalogue, prepared for searching.
    DocsSearch m_catalogue;
};
