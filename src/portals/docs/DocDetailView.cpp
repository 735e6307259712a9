/*
 * Builds one document's page: title, category tag, divider and a Markdown body inside scrolling
 * content. The body text comes from the store, not from the DocItem. Each time the page appears it
 * asks the store to load this document's body, and every docBodyChanged redraws the body.
 */
#include "DocDetailView.h"

#include "DocsStore.h"
#include "ui/MarkdownView.h"
#include "ui/NavigationStack.h"
#include "ui/ScrollingContent.h"
#include "ui/Style.h"

#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

DocDetailView::DocDetailView(const DocItem &doc, DocsStore &store, QWidget *parent)
    : Page(parent)
    , m_doc(doc)
    , m_store(store)
{
    auto *stack = ScrollingContent::install(this, Style::defaultMargins(), 16);
    // The labels are created on the scrolling content widget, the stack's parent, so they scroll
    // together with the body.
    QWidget *content = stack->parentWidget();

    m_title = Style::label(doc.title, Style::TextStyle::Title2, QFont::Bold, QColor(), content);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(m_title);

    m_category = Style::tag(doc.category, Style::blue(), Style::TextStyle::Caption, content);
    m_category->setAccessibleName(QStringLiteral("Category: %1").arg(doc.category));
    stack->addWidget(m_category, 0, Qt::AlignLeft);

    stack->addWidget(Style::divider(content));

    m_body = new MarkdownView(content);
    m_body->setFont(Style::monospacedFont(Style::TextStyle::Body));
    m_body->setAccessibleName(QStringLiteral("Document text"));
    showBody();
    stack->addWidget(m_body);
    stack->addStretch(1);

    // Shows whatever the store holds: until the new text is composed, the previous document's.
    connect(&m_store, &DocsStore::docBodyChanged, this, &DocDetailView::showBody);
    // Loading on appeared, rather than once here, makes the text be composed again on every return
    // to the page.
    connect(this, &Page::appeared, this, [this] { m_store.loadDocBody(m_doc.id); });

    // Escape leaves the document, as Back does.
    auto *back = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // With this context Escape fires only while focus is inside this page or its children.
    back->setContext(Qt::WidgetWithChildrenShortcut);
    connect(back, &QShortcut::activated, this, [this] {
        if (NavigationStack *stack = NavigationStack::of(this))
            stack->pop();
    });
}

void DocDetailView::showBody()
{
    const DocsStore::BodyParts parts = DocsStore::splitBody(m_store.docBody());
    // Without a heading the whole body goes to the view as Markdown.
    if (parts.heading)
        m_body->setHeadedMarkdown(*parts.heading, parts.rest);
    else
        m_body->setMarkdownText(parts.rest);
}
