#include "NavigationStack.h"

#include "Page.h"
#include "Style.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

NavigationStack::NavigationStack(QWidget *parent)
    : QWidget(parent)
    , m_bar(new QWidget(this))
    , m_back(new QPushButton(QStringLiteral("‹ Back"), m_bar))
    , m_title(new QLabel(m_bar))
    , m_toolbar(new QHBoxLayout)
    , m_pages(new QStackedWidget(this))
{
    m_bar->setObjectName(QStringLiteral("navigationBar"));
    m_bar->setAttribute(Qt::WA_StyledBackground);
    m_bar->setStyleSheet(QStringLiteral("#navigationBar { background: %1; border-bottom: 1px solid %2; }")
                             .arg(Style::cssColor(Style::navigationBar()), Style::cssColor(Style::separator())));
    m_bar->setFixedHeight(44);

    Style::makePlain(m_back);
    m_back->setAccessibleName(QStringLiteral("Back"));
    m_back->setToolTip(QStringLiteral("Back (Alt+Left)"));
    connect(m_back, &QPushButton::clicked, this, &NavigationStack::pop);
    auto *backKey = new QShortcut(QKeySequence::Back, this);
    connect(backKey, &QShortcut::activated, this, &NavigationStack::pop);
    // The list on screen loads again, the way a browser reloads its page.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto *reloadKey = new QShortcut(keys, this);
        connect(reloadKey, &QShortcut::activated, this, [this] {
            if (Page *page = currentPage())
                page->reload();
        });
    }

    m_title->setFont(Style::font(Style::TextStyle::Headline));
    m_title->setAlignment(Qt::AlignCenter);

    // Back on the left, title centred, toolbar items on the right; equal side
    // widths keep the title centred in the window.
    auto *left = new QWidget(m_bar);
    auto *leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(m_back);
    leftLayout->addStretch();
    auto *right = new QWidget(m_bar);
    m_toolbar->setParent(nullptr);
    right->setLayout(m_toolbar);
    m_toolbar->setContentsMargins(0, 0, 0, 0);
    m_toolbar->addStretch();

    auto *barLayout = new QHBoxLayout(m_bar);
    barLayout->setContentsMargins(8, 0, 8, 0);
    barLayout->addWidget(left, 1);
    barLayout->addWidget(m_title, 2);
    barLayout->addWidget(right, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_pages, 1);

    connect(m_pages, &QStackedWidget::currentChanged, this, [this] {
        refreshBar();
        Q_EMIT currentPageChanged(currentPage());
    });
    refreshBar();
}

void NavigationStack::setRoot(Page *page)
{
    while (m_pages->count() > 0) {
        QWidget *old = m_pages->widget(m_pages->count() - 1);
        m_pages->removeWidget(old);
        old->deleteLater();
    }
    push(page);
}

void NavigationStack::prepare(Page *page)
{
    // Hidden on purpose, so that joining the page area does not show it. Moving a built page
    // into the styled window restyles its whole tree: that, its layout and its drawing's
    // caches (text heights, glyphs, card frames) are done now, by drawing it once off screen.
    // A hidden widget is laid out only when it is drawn or shown.
    page->hide();
    page->setParent(m_pages);
    page->setGeometry(m_pages->contentsRect());
    QPixmap scratch(page->size() * devicePixelRatioF());
    scratch.setDevicePixelRatio(devicePixelRatioF());
    page->render(&scratch);
}

void NavigationStack::push(Page *page)
{
    connect(page, &Page::titleChanged, this, [this, page] {
        if (page == currentPage())
            refreshBar();
    });
    connect(page, &Page::toolbarChanged, this, [this, page] {
        if (page == currentPage())
            refreshBar();
    });
    m_pages->addWidget(page);
    m_pages->setCurrentWidget(page);
    refreshBar();
}

void NavigationStack::pop()
{
    if (m_pages->count() <= 1)
        return;
    QWidget *top = m_pages->widget(m_pages->count() - 1);
    m_pages->setCurrentIndex(m_pages->count() - 2);
    m_pages->removeWidget(top);
    top->deleteLater();
    refreshBar();
}

void NavigationStack::popToRoot()
{
    if (m_pages->count() <= 1)
        return;
    m_pages->setCurrentIndex(0);
    while (m_pages->count() > 1) {
        QWidget *top = m_pages->widget(m_pages->count() - 1);
        m_pages->removeWidget(top);
        top->deleteLater();
    }
    refreshBar();
}

QString NavigationStack::title() const
{
    return m_title->text();
}

int NavigationStack::depth() const
{
    return m_pages->count();
}

Page *NavigationStack::currentPage() const
{
    return qobject_cast<Page *>(m_pages->currentWidget());
}

NavigationStack *NavigationStack::of(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *stack = qobject_cast<NavigationStack *>(w))
            return stack;
    }
    return nullptr;
}

void NavigationStack::refreshBar()
{
    // Toolbar items belong to their page: hand the shown ones back, or drop
    // them with a page that is gone.
    for (const auto &[item, owner] : std::as_const(m_shownToolbarItems)) {
        if (!item)
            continue;
        m_toolbar->removeWidget(item);
        item->hide();
        if (owner)
            item->setParent(owner);
        else
            item->deleteLater();
    }
    m_shownToolbarItems.clear();

    Page *page = currentPage();
    const QString title = page ? page->title() : QString();
    const QList<QWidget *> items = page ? page->toolbarItems() : QList<QWidget *>();
    m_title->setText(title);
    m_back->setVisible(m_pages->count() > 1);
    for (QWidget *item : items) {
        m_toolbar->addWidget(item);
        item->show();
        m_shownToolbarItems.append({item, page});
    }
    m_bar->setVisible(!title.isEmpty() || !items.isEmpty() || m_pages->count() > 1);
}
