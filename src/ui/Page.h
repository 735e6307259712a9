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

Q_SIGNALS:
    void titleChanged();
    void toolbarChanged();
    // Each showing of the page; spontaneous shows (a window restored) do not count.
    void appeared();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString m_title;
    QList<QPointer<QWidget>> m_toolbarItems;
};
