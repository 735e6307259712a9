/*
 * Tests PortalRootView, which switches a NavigationStack's root between a sign-in page and a main
 * page, both built by factory lambdas handed to its constructor. With setMakesMainAhead on, the
 * view builds the main page after the sign-in screen has been drawn and keeps it hidden, off the
 * stack and laid out at the page area's size, so signing in swaps it in without calling the
 * factory again. makeRoot's factories count and record each page they build through QPointers, so
 * tests can check how many were made and which were deleted. Signing out builds a fresh sign-in
 * page and a fresh main page ahead, and turning the option off drops the waiting page.
 */
#include "ui/NavigationStack.h"
#include "ui/Page.h"
#include "ui/PortalRootView.h"

#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A sign-in screen with a field the user fills.
class SignInPage final : public Page
{
public:
    // An empty field on a later sign-in page shows that the page was rebuilt rather than reused.
    SignInPage()
        : field(new QLineEdit(this))
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(field);
    }
    QLineEdit *field;
};

// A main screen that counts its showings, with content that fills it.
class MainPage final : public Page
{
public:
    MainPage()
        : content(new QWidget(this))
    {
        auto *layout = new QVBoxLayout(this);
        // No margins, so the content fills the page exactly, which the size check on content
        // relies on.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        // Counts appeared emissions; a page made ahead must stay at 0 while it waits.
        connect(this, &Page::appeared, this, [this] { ++showings; });
    }
    QWidget *content;
    int showings = 0;
};

} // namespace

class TestPortalRootView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void mainAhead_madeAfterTheSignInIsDrawn_shownOnSignIn();
    void mainAhead_freshAfterEachSignOut();
    void mainAhead_onlyWhenAsked();
    void mainAhead_notForAWindowNeverShown();
    void mainAhead_turnedOffDropsTheWaitingOne();

private:
    PortalRootView *makeRoot();
    // Shows the sign-in screen with the main screen made ahead; true once it is waiting.
    bool showSignInWithMainAhead();

    // How many sign-in and main pages the factories have built; reset in init.
    int m_signIns = 0;
    int m_mains = 0;
    // Weak pointers, so tests see null for pages the view deleted.
    QList<QPointer<SignInPage>> m_signInPages;
    QList<QPointer<MainPage>> m_mainPages;
    // Owns the view; cleanup resets it before the next init builds another.
    std::unique_ptr<PortalRootView> m_root;
};

void TestPortalRootView::init()
{
    // The factories capture this, so the counters and lists must be cleared before a new view is
    // made.
    m_signIns = m_mains = 0;
    m_signInPages.clear();
    m_mainPages.clear();
    m_root.reset(makeRoot());
    m_root->resize(400, 500);
}

void TestPortalRootView::cleanup()
{
    m_root.reset();
}

PortalRootView *TestPortalRootView::makeRoot()
{
    // The first lambda builds sign-in pages, the second main pages; each bumps its counter and
    // records the page.
    return new PortalRootView(
        [this] {
            ++m_signIns;
            auto *page = new SignInPage;
            m_signInPages.append(page);
            return page;
        },
        [this] {
            ++m_mains;
            auto *page = new MainPage;
            m_mainPages.append(page);
            return page;
        });
}

bool TestPortalRootView::showSignInWithMainAhead()
{
    m_root->setMakesMainAhead(true);
    m_root->setSignedIn(false);
    m_root->show();
    // Waits up to 5 s for the page made ahead, since it is built only after the window is drawn.
    return QTest::qWaitForWindowExposed(m_root.get())
        && QTest::qWaitFor([this] { return m_root->mainMadeAhead() != nullptr; }, 5000);
}

void TestPortalRootView::mainAhead_madeAfterTheSignInIsDrawn_shownOnSignIn()
{
    m_root->setMakesMainAhead(true);
    m_root->setSignedIn(false);
    // Nothing is made ahead before the window is shown.
    QCOMPARE(m_mains, 0);
    m_root->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_root.get()));
    QTRY_VERIFY(m_root->mainMadeAhead());
    QCOMPARE(m_mains, 1);

    // Waiting hidden, not on the stack, and already laid out at the page area's size.
    auto *ahead = dynamic_cast<MainPage *>(m_root->mainMadeAhead());
    QVERIFY(ahead);
    QVERIFY(!ahead->isVisible());
    QCOMPARE(ahead->showings, 0);
    NavigationStack *stack = m_root->stack();
    QCOMPARE(stack->depth(), 1);
    QVERIFY(dynamic_cast<SignInPage *>(stack->currentPage()));
    // The same size as the sign-in page filling the page area now, so it needs no new layout when
    // swapped in.
    QCOMPARE(ahead->size(), stack->currentPage()->size());
    QCOMPARE(ahead->content->size(), ahead->size());

    m_root->setSignedIn(true);
    // Signing in uses the waiting page rather than calling the factory again.
    QCOMPARE(m_mains, 1);
    QCOMPARE(stack->currentPage(), ahead);
    QCOMPARE(stack->depth(), 1);
    QVERIFY(ahead->isVisible());
    QCOMPARE(ahead->showings, 1);
    // Once on the stack it is no longer the waiting page.
    QVERIFY(!m_root->mainMadeAhead());
    // The sign-in screen went, as before.
    QTRY_VERIFY(!m_signInPages.first());
}

void TestPortalRootView::mainAhead_freshAfterEachSignOut()
{
    QVERIFY(showSignInWithMainAhead());
    m_root->setSignedIn(true);
    auto *first = dynamic_cast<MainPage *>(m_root->stack()->currentPage());

    m_root->setSignedIn(false);
    // A fresh sign-in screen, empty, and after its frame a fresh main screen.
    QCOMPARE(m_signIns, 2);
    auto *signIn = dynamic_cast<SignInPage *>(m_root->stack()->currentPage());
    QVERIFY(signIn);
    QVERIFY(signIn->field->text().isEmpty());
    QTRY_VERIFY(m_root->mainMadeAhead());
    QCOMPARE(m_mains, 2);
    // The first main page is deleted on sign-out, not kept as the next one waiting.
    QTRY_VERIFY(!m_mainPages.first());
    QVERIFY(m_root->mainMadeAhead() != first);

    // Typed text must not survive the next sign-out, since that builds another sign-in page.
    signIn->field->setText(QStringLiteral("typed"));
    m_root->setSignedIn(true);
    QCOMPARE(m_root->stack()->currentPage(), m_mainPages.last().data());
    m_root->setSignedIn(false);
    QVERIFY(dynamic_cast<SignInPage *>(m_root->stack()->currentPage())->field->text().isEmpty());
}

void TestPortalRootView::mainAhead_onlyWhenAsked()
{
    m_root->setSignedIn(false);
    m_root->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_root.get()));
    // Gives any queued making a chance to run before checking that none happened.
    QTest::qWait(50);
    QCOMPARE(m_mains, 0);
    QVERIFY(!m_root->mainMadeAhead());
    m_root->setSignedIn(true);
    QCOMPARE(m_mains, 1);
    QVERIFY(dynamic_cast<MainPage *>(m_root->stack()->currentPage()));
}

void TestPortalRootView::mainAhead_notForAWindowNeverShown()
{
    m_root->setMakesMainAhead(true);
    m_root->setSignedIn(false);
    // Without a show, nothing is made ahead even with the option on.
    QTest::qWait(50);
    QCOMPARE(m_mains, 0);
    // Signed in straight away (a session kept from last time): made then, once.
    m_root->setSignedIn(true);
    QCOMPARE(m_mains, 1);
    m_root->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_root.get()));
    QTest::qWait(50);
    // The window shows the main page, so nothing is made ahead after it.
    QCOMPARE(m_mains, 1);
}

void TestPortalRootView::mainAhead_turnedOffDropsTheWaitingOne()
{
    QVERIFY(showSignInWithMainAhead());
    m_root->setMakesMainAhead(false);
    QVERIFY(!m_root->mainMadeAhead());
    // Checked without QTRY: the waiting page is already deleted when setMakesMainAhead(false)
    // returns.
    QVERIFY(!m_mainPages.first());
    m_root->setSignedIn(true);
    // With nothing waiting, signing in calls the factory a second time.
    QCOMPARE(m_mains, 2);
    QCOMPARE(m_root->stack()->currentPage(), m_mainPages.last().data());
}

QTEST_MAIN(TestPortalRootView)
#include "tst_portalrootview.moc"
