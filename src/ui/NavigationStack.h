#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class Page;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;

// A navigation stack: a bar with back button, title and toolbar items over the
// top page. Pushed pages are owned by the stack and deleted when popped.
class NavigationStack final : public QWidget
{
    Q_OBJECT
public:
    explicit NavigationStack(QWidget *parent = nullptr);

    // Replaces the whole stack with a new root page.
    void setRoot(Page *page);
    // Makes `page` ready to be shown without showing it: a hidden child of the page area,
    // styled and laid out at the area's size, so that a later setRoot or push of it only
    // shows it. The stack does not hold it until then.
    void prepare(Page *page);
    void push(Page *page);
    void pop();
    // Pops every pushed page, leaving the root.
    void popToRoot();

    int depth() const;
    Page *currentPage() const;
    QPushButton *backButton() const { return m_back; }
    // The title shown in the bar (the current page's title).
    QString title() const;

    // The stack holding `widget`, if any.
    static NavigationStack *of(QWidget *widget);

Q_SIGNALS:
    void currentPageChanged(Page *page);

private:
    void refreshBar();

    QWidget *m_bar;
    QPushButton *m_back;
    QLabel *m_title;
    QHBoxLayout *m_toolbar;
    QStackedWidget *m_pages;
    QList<QPair<QPointer<QWidget>, QPointer<Page>>> m_shownToolbarItems;
};
