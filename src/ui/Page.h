#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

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
    void showEvent(QShowEvent *event) override;

private:
    QString m_title;
    QList<QPointer<QWidget>> m_toolbarItems;
    bool m_reloadable = false;
};
