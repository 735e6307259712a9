/*
 * Holds a screen's title and toolbar items and signals changes so a containing stack can refresh
 * its bar. loadOnEachShowing stores a task factory and runs it at once. It runs again on each
 * later non-spontaneous show and on each reload request. Loads started before showLoadsIn is
 * called wait in m_loadsToShow and pass to the row when it arrives. Later loads go straight to the
 * row.
 */
#include "Page.h"

#include "LoadingRow.h"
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
    // Entries become null once their widget is deleted and are skipped.
    for (const auto &item : m_toolbarItems) {
        if (item)
            items.append(item);
    }
    return items;
}

void Page::addToolbarItem(QWidget *item)
{
    // Owned and hidden by the page until a stack shows it in its bar.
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

void Page::loadOnEachShowing(std::function<QCoro::Task<>()> load)
{
    m_load = std::move(load);
    // A page not yet visible has a show coming that must not load a second time; an already
    // visible page gets no such show.
    m_loadedForFirstShowing = !isVisible();
    connect(this, &Page::appeared, this, [this] {
        // The flag is cleared as it is read, so only the first appearance after making is skipped.
        if (!std::exchange(m_loadedForFirstShowing, false))
            startLoad();
    });
    setReloadable(true);
    connect(this, &Page::reloadRequested, this, &Page::startLoad);
    startLoad();
}

void Page::showLoadsIn(LoadingRow *row)
{
    m_loadingRow = row;
    for (QCoro::Task<> &load : std::exchange(m_loadsToShow, {}))
        row->track(std::move(load));
}

void Page::startLoad()
{
    QCoro::Task<> load = m_load();
    if (m_loadingRow) {
        m_loadingRow->track(std::move(load));
        return;
    }
    // Finished tasks are dropped so the list does not grow across reloads made before a row
    // exists.
    std::erase_if(m_loadsToShow, [](const QCoro::Task<> &shown) { return shown.isReady(); });
    m_loadsToShow.push_back(std::move(load));
}

void Page::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        Q_EMIT appeared();
}
