#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <vector>

class LoadingRow;
class QPushButton;

// A screen inside a NavigationStack: a title, toolbar items, and a signal each
// time it comes on screen (pushed, uncovered by a pop, or made the root).
class Page : public QWidget
{
    Q_OBJECT
public:
    explicit Page(QWidget *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);

    QList<QWidget *> toolbarItems() const;
    void addToolbarItem(QWidget *item);
    // A text button in the toolbar (automatic placement: the bar's trailing side).
    QPushButton *addToolbarButton(const QString &text);

    // A page whose list a host fills answers F5 and Ctrl+R by loading it again.
    void setReloadable(bool reloadable) { m_reloadable = reloadable; }
    // Asks a reloadable page to load again; false when the page is not one.
    bool reload();

Q_SIGNALS:
    void titleChanged();
    void toolbarChanged();
    // Each showing of the page; spontaneous shows (a window restored) do not count.
    void appeared();
    void reloadRequested();

protected:
    // Runs `load` now, again each time the page comes back on screen, and on each reload;
    // the showing that follows the making does not run it twice. Pages are made as the
    // user acts, so a constructor that calls this before building its widgets has its
    // request on the way while they are built, laid out and drawn.
    void loadOnEachShowing(std::function<QCoro::Task<>()> load);
    // The row that shows the loads in progress, those started before it included.
    void showLoadsIn(LoadingRow *row);
    void showEvent(QShowEvent *event) override;

private:
    void startLoad();

    QString m_title;
    QList<QPointer<QWidget>> m_toolbarItems;
    bool m_reloadable = false;
    std::function<QCoro::Task<>()> m_load;
    QPointer<LoadingRow> m_loadingRow;
    // Loads started before the loading row was made.
    std::vector<QCoro::Task<>> m_loadsToShow;
    // A load ran as the page was made, for the showing still to come.
    bool m_loadedForFirstShowing = false;
};
