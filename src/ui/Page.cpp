#include "Page.h"

#include "Style.h"

#include <QPushButton>

#include <QShowEvent>

#include <utility>

Page::Page(QWidget *parent)
    : QWidget(parent)
{ }

void Page::setTitle(const QString &title)
{
    m_title = title;
    Q_EMIT titleChanged();
}

QList<QWidget *> Page::toolbarItems() const
{
    QList<QWidget *> items;
    for (const auto &item : m_toolbarItems) {
        if (item)
            items.append(item);
    }
    return items;
}

void Page::addToolbarItem(QWidget *item)
{
    item->setParent(this);
    item->hide();
    m_toolbarItems.append(item);
    Q_EMIT toolbarChanged();
}

QPushButton *Page::addToolbarButton(const QString &text)
{
    auto *button = new QPushButton(text, this);
    Style::makePlain(button);
    addToolbarItem(button);
    return button;
}

bool Page::reload()
{
    if (!m_reloadable)
        return false;
    Q_EMIT reloadRequested();
    return true;
}

void Page::loadOnEachShowing(std::function<void()> load)
{
    m_loadedForFirstShowing = !isVisible();
    connect(this, &Page::appeared, this, [this, load] {
        if (!std::exchange(m_loadedForFirstShowing, false))
            load();
    });
    load();
}

void Page::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        Q_EMIT appeared();
}
