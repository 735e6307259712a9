#pragma once

#include "DocItem.h"
#include "ui/Page.h"

class DocsStore;
class QLabel;

// One document: its title, category tag, a divider and the composed text in a
// monospaced face. Composes the text again each time it comes on screen.
class DocDetailView final : public Page
{
    Q_OBJECT
public:
    DocDetailView(const DocItem &doc, DocsStore &store, QWidget *parent = nullptr);

    const DocItem &doc() const { return m_doc; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *categoryTag() const { return m_category; }
    QLabel *bodyLabel() const { return m_body; }

private:
    DocItem m_doc;
    DocsStore &m_store;
    QLabel *m_title;
    QLabel *m_category;
    QLabel *m_body;
};
