/*
 * Drives the Academy portal's screens end to end through AcademyRootView, finding widgets by their
 * visible text through WidgetProbe. Each test builds its own AcademyStore with an immediate
 * RefreshGate and shows a fresh window, so no state passes between tests. Loading still completes
 * after the window appears, so checks that depend on the catalogue first wait with QTRY macros for
 * up to ten seconds. The tests cover the sign-in form's texts, the progress and course cards, how
 * the status line tracks started courses, and that the status survives a sign-out.
 */
#include "builtinportals/BuiltInPortals.h"
#include "portals/academy/AcademyPortalView.h"
#include "portals/academy/AcademyRootView.h"
#include "portals/academy/AcademyStore.h"
#include "support/FakeAccountSignIn.h"
#include "support/RefreshGate.h"
#include "support/WidgetProbe.h"
#include "ui/NavigationStack.h"
#include "ui/PortalRootView.h"
#include "ui/PortalSignInView.h"
#include "ui/Style.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace WidgetProbe;

class TestAcademyScreens final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void signIn_showsPortalTexts();
    void portal_progressCardAndCourseCards();
    void start_onTwoCourses_statusShowsSecondInBlue();
    void signOut_statusKeptForTheNextSignIn();
};

void TestAcademyScreens::initTestCase()
{
    // Test mode keeps standard paths apart from the user's own. The application style gives the
    // colours and fonts the app uses, which the colour comparisons rely on.
    QStandardPaths::setTestModeEnabled(true);
    Style::applyApplicationStyle();
}

void TestAcademyScreens::signIn_showsPortalTexts()
{
    AcademyStore store(RefreshGate::immediate());
    FakeAccountSignIn account;
    // With no one signed in and a sign-in account given, the root has to open on the sign-in page.
    auto root = WidgetProbe::showWindow<AcademyRootView>(store, &account);
    QVERIFY(qobject_cast<PortalSignInView *>(BuiltInPortals::currentPage(Portal::Academy, root.get())));
    QVERIFY(label(root.get(), QStringLiteral("QEL Learning Portal")));
    QVERIFY(field(root.get(), QStringLiteral("Student / Analyst Email")));
    QVERIFY(field(root.get(), QStringLiteral("Password")));
    QVERIFY(button(root.get(), QStringLiteral("Access Academy")));
    QVERIFY(button(root.get(), QStringLiteral("Use Demo Student")));
    QVERIFY(button(root.get(), QStringLiteral("Sign in with your account")));
}

void TestAcademyScreens::portal_progressCardAndCourseCards()
{
    AcademyStore store(RefreshGate::immediate());
    // Signing in before the window is shown makes the root open straight on the portal; no account
    // sign-in is passed.
    store.signInWithPreset();
    auto root = WidgetProbe::showWindow<AcademyRootView>(store, nullptr);
    // The first course's track appears only once the catalogue is loaded, so this waits before any
    // card is checked.
    QTRY_VERIFY_WITH_TIMEOUT(label(root.get(), QStringLiteral("VASK Practitioner")), 10000);

    QVERIFY(label(root.get(), QStringLiteral("Student Certification Progress")));
    QVERIFY(label(root.get(), QStringLiteral("3/4 Modules Passed")));
    QLabel *score = label(root.get(), QStringLiteral("Score: 94%"));
    QVERIFY(score);
    QVERIFY(score->font().bold());
    auto *bar = root->findChild<QProgressBar *>();
    QVERIFY(bar && bar->isVisible());
    // The bar shows completed modules out of the total: 3 of 4, counted from 0.
    QCOMPARE(bar->value(), 3);
    QCOMPARE(bar->maximum(), 4);
    QCOMPARE(bar->minimum(), 0);
    QVERIFY(label(root.get(), QStringLiteral("Available Certification Tracks")));

    // First card: its track in blue, lessons before minutes in the secondary colour.
    QVERIFY(sameColor(textColor(label(root.get(), QStringLiteral("VASK Practitioner"))), Style::blue(), 0));
    QLabel *lessons = label(root.get(), QStringLiteral("6 lessons \u2022 45 mins"));
    QVERIFY(lessons);
    QVERIFY(sameColor(textColor(lessons), Style::secondaryLabel(), 0));
    // One Start button for each course in the catalogue of four.
    QCOMPARE(withText<QAbstractButton>(root.get(), QStringLiteral("Start")).size(), 4);
    // The fourth course's lessons and minutes, as the store loads them.
    QVERIFY(label(root.get(), QStringLiteral("4 lessons \u2022 30 mins")));
    // No status line before anything was started.
    QVERIFY(!visibleLabelTexts(root.get()).join(QLatin1Char('\n')).contains(QStringLiteral("Enrolled in")));
}

void TestAcademyScreens::start_onTwoCourses_statusShowsSecondInBlue()
{
    AcademyStore store(RefreshGate::immediate());
    store.signInWithPreset();
    auto root = WidgetProbe::showWindow<AcademyRootView>(store, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(withText<QAbstractButton>(root.get(), QStringLiteral("Start")).size(), 4, 10000);

    // The Start buttons follow catalogue order, so index 0 starts the VASK course and index 1 the
    // ZEF one.
    QTest::mouseClick(withText<QAbstractButton>(root.get(), QStringLiteral("Start")).at(0), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        label(root.get(), QStringLiteral("Enrolled in VASK Adjudication & Evidence Bundles.")), 10000);
    QTest::mouseClick(withText<QAbstractButton>(root.get(), QStringLiteral("Start")).at(1), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        label(root.get(), QStringLiteral("Enrolled in ZEF Adversarial Adjudication & Prioritization.")), 10000);

    QLabel *status = label(root.get(), QStringLiteral("Enrolled in ZEF Adversarial Adjudication & Prioritization."));
    QVERIFY(sameColor(textColor(status), Style::blue(), 0));
    // The status line holds only the last started course; the earlier message is gone.
    QVERIFY(!label(root.get(), QStringLiteral("Enrolled in VASK Adjudication & Evidence Bundles.")));
    QVERIFY(label(root.get(), QStringLiteral("3/4 Modules Passed"))); // counters untouched
}

void TestAcademyScreens::signOut_statusKeptForTheNextSignIn()
{
    AcademyStore store(RefreshGate::immediate());
    auto root = WidgetProbe::showWindow<AcademyRootView>(store, nullptr);
    // Signs in through the form's main button with the fields as they are, then waits for the
    // catalogue.
    QTest::mouseClick(button(root.get(), QStringLiteral("Access Academy")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(withText<QAbstractButton>(root.get(), QStringLiteral("Start")).size(), 4, 10000);
    // Index 3 starts the fourth course, Brimloft.
    QTest::mouseClick(withText<QAbstractButton>(root.get(), QStringLiteral("Start")).at(3), Qt::LeftButton);

    QTest::mouseClick(button(root.get(), QStringLiteral("Sign Out")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        qobject_cast<PortalSignInView *>(BuiltInPortals::currentPage(Portal::Academy, root.get())), 10000);

    // The demo student signs in again. The status from before the sign-out has to be shown still,
    // and the catalogue has to be complete.
    QTest::mouseClick(button(root.get(), QStringLiteral("Use Demo Student")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        qobject_cast<AcademyPortalView *>(BuiltInPortals::currentPage(Portal::Academy, root.get())), 10000);
    QVERIFY(label(root.get(), QStringLiteral("Enrolled in Brimloft Cryptographic Chain of Custody.")));
    QCOMPARE(withText<QAbstractButton>(root.get(), QStringLiteral("Start")).size(), 4);
}

QTEST_MAIN(TestAcademyScreens)
#include "tst_academyscreens.moc"
