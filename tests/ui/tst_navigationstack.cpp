/*
 * Tests NavigationStack, a window holding a stack of Page widgets with a title, a back button and
 * toolbar buttons shown only for the top page. Each test starts from a fresh stack with a root
 * page. push puts a page on top; pop, popToRoot and setRoot remove pages, which are expected to be
 * deleted, and the tests poll QPointers with QTRY because that may happen after the call returns.
 * Page::appeared fires each time a page becomes current. loadOnEachShowing runs its loader once
 * when registered and again on each later showing, which LoadingPage counts.
 */
#include "ui/NavigationStack.h"
#include "ui/Page.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

Page *page(const QString &title)
{
    auto *page = new Page;
    page->setTitle(title);
    return page;
}

// A page whose load is started as it is made, as a screen's constructor does.
class LoadingPage final : public Page
{
public:
    // Registering the loader in the constructor runs it at once, while the page is still hidden.
    LoadingPage()
    {
        loadOnEachShowing([this]() -> QCoro::Task<> {
            // Counts every run of the loader.
            ++loads;
            // Records, for each run, whether the page was off screen at the time.
            loadedWhileHidden.append(!isVisible());
            co_return;
        });
    }
    int loads = 0;
    QList<bool> loadedWhileHidden;
};

} // namespace

class TestNavigationStack final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void push_showsTitleAndBack();
    void pop_deletesPageAndUncoversPrevious();
    void appeared_onEachShowing();
    void loadOnEachShowing_startsAtTheMakingThenOnEachReturn();
    void toolbarItems_followTheCurrentPage();
    void backShortcut_pops();
    void popToRoot_keepsOnlyRoot();
    void setRoot_replacesEverything();

private:
    // Created in init and deleted in cleanup, so each test starts from a fresh window.
    NavigationStack *m_stack = nullptr;
};

void TestNavigationStack::init()
{
    m_stack = new NavigationStack;
    m_stack->setWindowTitle(QStringLiteral("Stack"));
    m_stack->resize(400, 500);
    m_stack->setRoot(page(QStringLiteral("Root")));
    m_stack->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_stack));
}

void TestNavigationStack::cleanup()
{
    delete m_stack;
    m_stack = nullptr;
}

void TestNavigationStack::push_showsTitleAndBack()
{
    QCOMPARE(m_stack->title(), QStringLiteral("Root"));
    // Back stays hidden at depth 1, with nothing to go back to.
    QVERIFY(!m_stack->backButton()->isVisible());
    m_stack->push(page(QStringLiteral("Detail")));
    QCOMPARE(m_stack->depth(), 2);
    QCOMPARE(m_stack->title(), QStringLiteral("Detail"));
    QVERIFY(m_stack->backButton()->isVisible());
    // The back button must carry an accessible name for assistive tools.
    QVERIFY(!m_stack->backButton()->accessibleName().isEmpty());
    // The title follows later changes to the current page's title.
    m_stack->currentPage()->setTitle(QStringLiteral("Renamed"));
    QCOMPARE(m_stack->title(), QStringLiteral("Renamed"));
}

void TestNavigationStack::pop_deletesPageAndUncoversPrevious()
{
    Page *root = m_stack->currentPage();
    QPointer<Page> pushed = page(QStringLiteral("Detail"));
    m_stack->push(pushed);
    QTest::mouseClick(m_stack->backButton(), Qt::LeftButton);
    QCOMPARE(m_stack->depth(), 1);
    QCOMPARE(m_stack->currentPage(), root);
    QCOMPARE(m_stack->title(), QStringLiteral("Root"));
    // Polls because the popped page may go away after the click returns.
    QTRY_VERIFY(!pushed);
    // The root is never popped.
    m_stack->pop();
    QCOMPARE(m_stack->currentPage(), root);
}

void TestNavigationStack::appeared_onEachShowing()
{
    Page *root = m_stack->currentPage();
    QSignalSpy rootAppeared(root, &Page::appeared);
    Page *pushed = page(QStringLiteral("Detail"));
    QSignalSpy pushedAppeared(pushed, &Page::appeared);
    m_stack->push(pushed);
    // appeared fires during push for the new page and not for the page it covers.
    QCOMPARE(pushedAppeared.count(), 1);
    QCOMPARE(rootAppeared.count(), 0);
    m_stack->pop();
    QCOMPARE(rootAppeared.count(), 1);
}

void TestNavigationStack::loadOnEachShowing_startsAtTheMakingThenOnEachReturn()
{
    auto *made = new LoadingPage;
    // Under way before the page was ever on screen.
    QCOMPARE(made->loads, 1);
    QCOMPARE(made->loadedWhileHidden, QList<bool>({true}));
    // The showing that follows the making is served by that load.
    m_stack->push(made);
    QVERIFY(made->isVisible());
    QCOMPARE(made->loads, 1);
    // Uncovered by a pop, or made the root again: loaded again.
    m_stack->push(page(QStringLiteral("Detail")));
    QCOMPARE(made->loads, 1);
    m_stack->pop();
    QCOMPARE(made->loads, 2);
    // Hiding and showing the window counts as a new showing of the current page.
    m_stack->hide();
    m_stack->show();
    QCOMPARE(made->loads, 3);
    // Only the load run at construction ran while the page was hidden.
    QCOMPARE(made->loadedWhileHidden, QList<bool>({true, false, false}));

    // A root made while its window is hidden still loads once for its first showing.
    auto *window = new NavigationStack;
    auto *root = new LoadingPage;
    window->setRoot(root);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(root->loads, 1);
    // Deleted here because cleanup deletes only m_stack.
    delete window;
}

void TestNavigationStack::toolbarItems_followTheCurrentPage()
{
    // A button added to a page appears in the toolbar only while that page is on top.
    QPushButton *rootButton = m_stack->currentPage()->addToolbarButton(QStringLiteral("Sign Out"));
    QVERIFY(rootButton->isVisible());
    Page *pushed = page(QStringLiteral("Detail"));
    QPushButton *pushedButton = pushed->addToolbarButton(QStringLiteral("Share"));
    m_stack->push(pushed);
    QVERIFY(!rootButton->isVisible());
    QVERIFY(pushedButton->isVisible());
    m_stack->pop();
    QVERIFY(rootButton->isVisible());
}

void TestNavigationStack::backShortcut_pops()
{
    // The Alt+Left shortcut needs the window active to receive the key.
    m_stack->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_stack));
    m_stack->push(page(QStringLiteral("Detail")));
    QTest::keyClick(m_stack, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(m_stack->depth(), 1);
}

void TestNavigationStack::popToRoot_keepsOnlyRoot()
{
    Page *root = m_stack->currentPage();
    QPointer<Page> second = page(QStringLiteral("Second"));
    QPointer<Page> third = page(QStringLiteral("Third"));
    m_stack->push(second);
    m_stack->push(third);
    QSignalSpy rootAppeared(root, &Page::appeared);
    m_stack->popToRoot();
    QCOMPARE(m_stack->depth(), 1);
    QCOMPARE(m_stack->currentPage(), root);
    // appeared fires once for the root even though two pages are removed.
    QCOMPARE(rootAppeared.count(), 1);
    QTRY_VERIFY(!second && !third);
}

void TestNavigationStack::setRoot_replacesEverything()
{
    QPointer<Page> oldRoot = m_stack->currentPage();
    m_stack->push(page(QStringLiteral("Detail")));
    // An empty title is accepted for a root.
    Page *fresh = page(QString());
    m_stack->setRoot(fresh);
    QCOMPARE(m_stack->depth(), 1);
    QCOMPARE(m_stack->currentPage(), fresh);
    QVERIFY(!m_stack->backButton()->isVisible());
    // The old root is deleted too, not kept below the new one.
    QTRY_VERIFY(!oldRoot);
}

QTEST_MAIN(TestNavigationStack)
#include "tst_navigationstack.moc"
