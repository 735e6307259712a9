#include "platform/AccountSignIn.h"
#include "portals/academy/AcademyPortalView.h"
#include "portals/academy/AcademyRootView.h"
#include "portals/academy/AcademyStore.h"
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

namespace {

// The platform account service answering every request with one outcome.
class ScriptedAccountSignIn final : public AccountSignIn
{
public:
    explicit ScriptedAccountSignIn(bool outcome)
        : m_outcome(outcome)
    { }
    QCoro::Task<bool> signIn(QList<Scope>) override { co_return m_outcome; }

private:
    bool m_outcome;
};

Page *currentPage(AcademyRootView &root)
{
    return root.portal()->stack()->currentPage();
}

} // namespace

class TestAcademyScreens final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void signIn_data();
    void signIn();
    void failedAccountSignIn_staysOnSignInScreen();
    void portal_progressCardAndCourseCards();
    void portal_coursesAppearOnlyAfterRefreshEnds();
    void start_onTwoCourses_statusShowsSecondInBlue();
    void signOut_onlyToolbarItem_emptyFieldsThenStatusKept();
    void loadStartedByPortal_publishesAfterPortalIsGone();
};

void TestAcademyScreens::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    Style::applyApplicationStyle();
}

void TestAcademyScreens::signIn_data()
{
    QTest::addColumn<QString>("typedEmail");
    QTest::addColumn<QString>("typedPassword");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("email");

    // clang-format off
    QTest::newRow("both fields empty gives the default student") << "" << ""       << "Access Academy"   << "student@academy.qel-halden.com";
    QTest::newRow("single blank is kept")                        << " " << ""      << "Access Academy"   << " ";
    QTest::newRow("typed e-mail, any password")                  << "ana@example.org" << "x" << "Access Academy" << "ana@example.org";
    QTest::newRow("demo student leaves the fields alone")        << "ana@example.org" << "" << "Use Demo Student" << "analyst@academy.qel-halden.com";
    QTest::newRow("platform account")                            << "" << ""       << "Sign in with your account" << "account.student@academy.qel-halden.com";
    // clang-format on
}

void TestAcademyScreens::signIn()
{
    QFETCH(QString, typedEmail);
    QFETCH(QString, typedPassword);
    QFETCH(QString, button);
    QFETCH(QString, email);

    AcademyStore store(RefreshGate::immediate());
    ScriptedAccountSignIn account(true);
    auto root = WidgetProbe::showWindow<AcademyRootView>(store, &account);
    QVERIFY(qobject_cast<PortalSignInView *>(currentPage(*root)));
    QVERIFY(label(root.get(), QStringLiteral("QEL Learning Portal")));

    QLineEdit *emailField = field(root.get(), QStringLiteral("Student / Analyst Email"));
    QLineEdit *passwordField = field(root.get(), QStringLiteral("Password"));
    QVERIFY(emailField && passwordField);
    QTest::keyClicks(emailField, typedEmail);
    QTest::keyClicks(passwordField, typedPassword);
    QAbstractButton *pressed = WidgetProbe::button(root.get(), button);
    QVERIFY2(pressed, qPrintable(button));
    QTest::mouseClick(pressed, Qt::LeftButton);

    QTRY_VERIFY_WITH_TIMEOUT(store.isSignedIn(), 10000);
    QCOMPARE(store.currentEmail(), email);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<AcademyPortalView *>(currentPage(*root)), 10000);
}

void TestAcademyScreens::failedAccountSignIn_staysOnSignInScreen()
{
    AcademyStore store(RefreshGate::immediate());
    ScriptedAccountSignIn account(false);
    auto root = WidgetProbe::showWindow<AcademyRootView>(store, &account);
    const QStringList before = visibleLabelTexts(root.get());
    QTest::mouseClick(button(root.get(), QStringLiteral("Sign in with your account")), Qt::LeftButton);
    QTest::qWait(0); // let the finished request report
    QCOMPARE(store.isSignedIn(), false);
    QCOMPARE(store.currentEmail(), QString());
    QVERIFY(qobject_cast<PortalSignInView *>(currentPage(*root)));
    QCOMPARE(visibleLabelTexts(root.get()), before); // no message shown
}

void TestAcademyScreens::portal_progressCardAndCourseCards()
{
    AcademyStore store(RefreshGate::immediate());
    store.signInWithPreset();
    auto root = WidgetProbe::showWindow<AcademyRootView>(store, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(label(root.get(), QStringLiteral("VASK Practitioner")), 10000);

    QVERIFY(label(root.get(), QStringLiteral("Student Certification Progress")));
    QVERIFY(label(root.get(), QStringLiteral("3/4 Modules Passed")));
    QLabel *score = label(root.get(), QStringLiteral("Score: 94%"));
    QVERIFY(score);
    QVERIFY(score->font().bold());
    auto *bar = root->findChild<QProgressBar *>();
    QVERIFY(bar && bar->isVisible());
    QCOMPARE(bar->value(), 3);
    QCOMPARE(bar->maximum(), 4);
    QCOMPARE(bar->minimum(), 0);
    QVERIFY(label(root.get(), QStringLiteral("Available Certification Tracks")));

    // First card: its track in blue, lessons before minutes in the secondary colour.
    QVERIFY(sameColor(textColor(label(root.get(), QStringLiteral("VASK Practitioner"))), Style::blue(), 0));
    QLabel *lessons = label(root.get(), QStringLiteral("6 lessons \u2022 45 mins"));
    QVERIFY(lessons);
    QVERIFY(sameColor(textColor(lessons), Style::secondaryLabel(), 0));
    QCOMPARE(withText<QAbstractButton>(root.get(), QStringLiteral("Start")).size(), 4);
    QVERIFY(label(root.get(), QStringLiteral("4 lessons \u2022 30 mins")));
    // No status line before anything was started.
    QVERIFY(!visibleLabelTexts(root.get()).join(QLatin1Char('\n')).contains(QStringLiteral("Enrolled in")));
}

void TestAcademyScreens::portal_coursesAppearOnlyAfterRefreshEnds()
{
    RefreshGate gate;
    AcademyStore store(gate.refresh());
    auto root = WidgetProbe::showWindow<AcademyRootView>(store, nullptr);
    QTest::mouseClick(button(root.get(), QStringLiteral("Use Demo Student")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(gate.waitingCount(), 1, 10000);
    QVERIFY(label(root.get(), QStringLiteral("3/4 Modules Passed")));
    QCOMPARE(withText<QAbstractButton>(root.get(), QStringLiteral("Start")).size(), 0);

    gate.release(false);
    QTRY_COMPARE_WITH_TIMEOUT(withText<QAbstractButton>(root.get(), QStringLiteral("Start")).size(), 4, 10000);
}

void TestAcademyScreens::start_onTwoCourses_statusShowsSecondInBlue()
{
    AcademyStore store(RefreshGate::immediate());
    store.signInWithPreset();
    auto root = WidgetProbe::showWindow<AcademyRootView>(store, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(withText<QAbstractButton>(root.get(), QStringLiteral("Start")).size(), 4, 10000);

    QTest::mouseClick(withText<QAbstractButton>(root.get(), QStringLiteral("Start")).at(0), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        label(root.get(), QStringLiteral("Enrolled in VASK Adjudication & Evidence Bundles.")), 10000);
    QTest::mouseClick(withText<QAbstractButton>(root.get(), QStringLiteral("Start")).at(1), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        label(root.get(), QStringLiteral("Enrolled in ZEF Adversarial Adjudication & Prioritization.")), 10000);

    QLabel *status = label(root.get(), QStringLiteral("Enrolled in ZEF Adversarial Adjudication & Prioritization."));
    QVERIFY(sameColor(textColor(status), Style::blue(), 0));
    QVERIFY(!label(root.get(), QStringLiteral("Enrolled in VASK Adjudication & Evidence Bundles.")));
    QVERIFY(label(root.get(), QStringLiteral("3/4 Modules Passed"))); // counters untouched
}

void TestAcademyScreens::signOut_onlyToolbarItem_emptyFieldsThenStatusKept()
{
    AcademyStore store(RefreshGate::immediate());
    auto root = WidgetProbe::showWindow<AcademyRootView>(store, nullptr);
    QTest::keyClicks(field(root.get(), QStringLiteral("Student / Analyst Email")), QStringLiteral("ana@example.org"));
    QTest::keyClicks(field(root.get(), QStringLiteral("Password")), QStringLiteral("secret"));
    QTest::mouseClick(button(root.get(), QStringLiteral("Access Academy")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(withText<QAbstractButton>(root.get(), QStringLiteral("Start")).size(), 4, 10000);
    QTest::mouseClick(withText<QAbstractButton>(root.get(), QStringLiteral("Start")).at(3), Qt::LeftButton);

    Page *portal = currentPage(*root);
    QCOMPARE(portal->title(), QStringLiteral("Academy"));
    const QList<QWidget *> items = portal->toolbarItems();
    QCOMPARE(items.size(), 1);
    auto *signOut = qobject_cast<QAbstractButton *>(items.first());
    QVERIFY(signOut);
    QCOMPARE(signOut->text(), QStringLiteral("Sign Out"));
    QVERIFY(!root->portal()->stack()->backButton()->isVisible());

    QTest::mouseClick(signOut, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<PortalSignInView *>(currentPage(*root)), 10000);
    QCOMPARE(field(root.get(), QStringLiteral("Student / Analyst Email"))->text(), QString());
    QCOMPARE(field(root.get(), QStringLiteral("Password"))->text(), QString());

    QTest::mouseClick(button(root.get(), QStringLiteral("Use Demo Student")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<AcademyPortalView *>(currentPage(*root)), 10000);
    QVERIFY(label(root.get(), QStringLiteral("Enrolled in Brimloft Cryptographic Chain of Custody.")));
    QCOMPARE(withText<QAbstractButton>(root.get(), QStringLiteral("Start")).size(), 4);
}

void TestAcademyScreens::loadStartedByPortal_publishesAfterPortalIsGone()
{
    RefreshGate gate;
    AcademyStore store(gate.refresh());
    auto root = WidgetProbe::showWindow<AcademyRootView>(store, nullptr);
    QTest::mouseClick(button(root.get(), QStringLiteral("Use Demo Student")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(gate.waitingCount(), 1, 10000);

    QPointer<Page> portal = currentPage(*root);
    QTest::mouseClick(button(root.get(), QStringLiteral("Sign Out")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(portal.isNull(), 10000);

    gate.release(true);
    QTRY_COMPARE_WITH_TIMEOUT(store.courses().size(), 4, 10000);
    QCOMPARE(store.isSignedIn(), false);
}

QTEST_MAIN(TestAcademyScreens)
#include "tst_academyscreens.moc"
