#pragma once

#include "DocItem.h"
#include "ui/Page.h"

class DocsStore;
class MarkdownView;
class QLabel;

// One document: its title, category tag, a divider and the composed text in a
// monospaced face, its heading (the entry's title) as plain text and the rest as Markdown. Composes the text again each
// time it comes on screen.
class DocDetailView final : public Page
{
    Q_OBJECT
public:
    DocDetailView(const DocItem &doc, DocsStore &store, QWidget *parent = nullptr);

    const DocItem &doc() const { return m_doc; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *categoryTag() const { return m_category; }
    MarkdownView *bodyView() const { return m_body; }

private:
    void showBody();

    DocItem m_doc;
    DocsStore &m_store;
    QLabel *m_title;
    QLabel *m_category;
    MarkdownView *m_body;
};
