/*
 * Tests PortalSignInView, a sign-in form built from a Texts bundle and an optional account sign-in
 * provider. The form shows the given title, host caption, placeholder and button labels, caps its
 * width in wide windows, and offers an outlined account button only when a provider is passed.
 * Pressing the primary button, or Return in the password field, emits signInRequested with both
 * fields as typed; the demo button emits demoRequested. Account sign-in goes through
 * FakeAccountSignIn, whose held requests let a test decide when and how each one ends. The view
 * must emit accountSignInSucceeded at most once, and only for a request still wanted, then hide
 * its waiting row.
 */
#include "platform/AccountSignIn.h"
#include "support/FakeAccountSignIn.h"
#include "support/WidgetProbe.h"
#include "ui/BrandMark.h"
#include "ui/PortalSignInView.h"
#include "ui/Style.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The texts the form takes from its caller; the password placeholder and the account button label
// are not among them and are checked as the view's own.
PortalSignInView::Texts texts()
{
    PortalSignInView::Texts texts;
    texts.title = QStringLiteral("QEL Example");
    texts.hostCaption = QStringLiteral("example.qel-halden.com");
    texts.emailPlaceholder = QStringLiteral("Work Email");
    texts.primaryButton = QStringLiteral("Continue");
    texts.demoButton = QStringLiteral("Try the Demo");
    return texts;
}

} // namespace

class TestPortalSignInView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void layout_usesThePortalsTexts();
    void accountButton_onlyWithProvider();
    void waitingRow_keepsTheDemoButtonInPlace();
    void wideWindow_capsTheFormWidth();
    void primary_reportsTheFields_data();
    void primary_reportsTheFields();
    void account_reportsSuccessOnly_data();
    void account_reportsSuccessOnly();
    void accountWaiting_endsAsTheUserSays_data();
    void accountWaiting_endsAsTheUserSays();
    void demo_reportsWithoutTouchingFields();
};

void TestPortalSignInView::initTestCase()
{
    // Applied once for the run; the pixel-size and colour checks below depend on the application
    // style.
    Style::applyApplicationStyle();
}

void TestPortalSignInView::layout_usesThePortalsTexts()
{
    PortalSignInView view(texts(), nullptr);
    view.resize(520, 740);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QStringList labels = WidgetProbe::visibleLabelTexts(&view);
    QVERIFY(labels.contains(QStringLiteral("QEL Example")));
    QVERIFY(labels.contains(QStringLiteral("example.qel-halden.com")));
    QCOMPARE(view.emailField()->placeholderText(), QStringLiteral("Work Email"));
    QCOMPARE(view.passwordField()->placeholderText(), QStringLiteral("Password"));
    QCOMPARE(view.passwordField()->echoMode(), QLineEdit::Password);
    // These hints keep predictive text and automatic capitals from changing an email address.
    QVERIFY(view.emailField()->inputMethodHints() & Qt::ImhNoPredictiveText);
    QVERIFY(view.emailField()->inputMethodHints() & Qt::ImhNoAutoUppercase);
    QCOMPARE(view.primaryButton()->text(), QStringLiteral("Continue"));
    QCOMPARE(view.demoButton()->text(), QStringLiteral("Try the Demo"));
    QVERIFY(view.emailField()->text().isEmpty());
    QVERIFY(view.passwordField()->text().isEmpty());

    auto *logo = view.findChild<BrandMark *>();
    QVERIFY(logo);
    // The logo is laid out at a fixed 80 by 100 pixels.
    QCOMPARE(logo->size(), QSize(80, 100));
    QVERIFY(!logo->accessibleName().isEmpty());
    // The primary button spans the form, as wide as the fields.
    QCOMPARE(view.primaryButton()->width(), view.emailField()->width());
    // The demo button uses the Subheadline text style's pixel size.
    QCOMPARE(view.demoButton()->font().pixelSize(), Style::font(Style::TextStyle::Subheadline).pixelSize());
}

void TestPortalSignInView::accountButton_onlyWithProvider()
{
    PortalSignInView without(texts(), nullptr);
    // With no provider the accessor returns null: no account button is built.
    QVERIFY(!without.accountButton());

    FakeAccountSignIn provider;
    PortalSignInView with(texts(), &provider);
    QVERIFY(with.accountButton());
    with.resize(520, 740);
    with.show();
    QVERIFY(QTest::qWaitForWindowExposed(&with));
    // A fixed 44-pixel height, with the same width as the fields.
    QCOMPARE(with.accountButton()->height(), 44);
    QCOMPARE(with.accountButton()->width(), with.emailField()->width());

    // Secondary beside the filled primary button: outlined, its fill the window's, not a dark one.
    const QImage primary = with.primaryButton()->grab().toImage();
    const QImage account = with.accountButton()->grab().toImage();
    // A point 8 pixels in from the left at mid height, sampled to read each button's fill.
    const QPoint inside(8, account.height() / 2);
    // The primary fill is dark: lightness under 80 on the 0 to 255 scale.
    QVERIFY(primary.pixelColor(8, primary.height() / 2).lightness() < 80);
    QVERIFY2(account.pixelColor(inside).lightness() > 200, qPrintable(account.pixelColor(inside).name()));
    // Its outline is darker than its fill.
    QVERIFY(account.pixelColor(account.width() / 2, 0).lightness() < account.pixelColor(inside).lightness()
        || account.pixelColor(account.width() / 2, 1).lightness() < account.pixelColor(inside).lightness());
}

void TestPortalSignInView::waitingRow_keepsTheDemoButtonInPlace()
{
    FakeAccountSignIn provider;
    // Requests stay pending until finish is called, so the waiting row stays up.
    provider.holdRequests = true;
    PortalSignInView view(texts(), &provider);
    view.resize(520, 740);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The demo button's top edge in view coordinates before the waiting row appears.
    const int before = view.demoButton()->mapTo(&view, QPoint(0, 0)).y();
    QTest::mouseClick(view.accountButton(), Qt::LeftButton);
    QVERIFY(view.accountWaitingRow()->isVisible());
    // Lets the layout settle before measuring again; the waiting row must not push the demo button
    // down.
    QCoreApplication::processEvents();
    QCOMPARE(view.demoButton()->mapTo(&view, QPoint(0, 0)).y(), before);
    // Cancels the held request before the view and provider go out of scope.
    QTest::mouseClick(view.accountCancelButton(), Qt::LeftButton);
}

void TestPortalSignInView::wideWindow_capsTheFormWidth()
{
    PortalSignInView view(texts(), nullptr);
    view.resize(900, 1000);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Centred, at most 560 wide with the form's own 32-pixel insets inside that.
    QCOMPARE(view.emailField()->width(), 560 - 2 * 32);
    const int left = view.emailField()->mapTo(&view, QPoint(0, 0)).x();
    // (900 − 560) / 2 gives 170 pixels of margin, plus the 32 inset, so the field starts at x 202.
    QCOMPARE(left, (900 - 560) / 2 + 32);
}

void TestPortalSignInView::primary_reportsTheFields_data()
{
    QTest::addColumn<bool>("pressReturn");
    QTest::newRow("button") << false;
    QTest::newRow("Return in the password field") << true;
}

void TestPortalSignInView::primary_reportsTheFields()
{
    QFETCH(bool, pressReturn);
    PortalSignInView view(texts(), nullptr);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy requested(&view, &PortalSignInView::signInRequested);
    // A leading space and mixed case: the view must pass the email on exactly as typed, neither
    // trimmed nor lowered.
    QTest::keyClicks(view.emailField(), QStringLiteral(" Mixed@Case.org"));
    QTest::keyClicks(view.passwordField(), QStringLiteral("p w"));
    if (pressReturn)
        QTest::keyClick(view.passwordField(), Qt::Key_Return);
    else
        QTest::mouseClick(view.primaryButton(), Qt::LeftButton);
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.first().at(0).toString(), QStringLiteral(" Mixed@Case.org"));
    QCOMPARE(requested.first().at(1).toString(), QStringLiteral("p w"));
}

void TestPortalSignInView::account_reportsSuccessOnly_data()
{
    QTest::addColumn<bool>("succeed");
    QTest::newRow("authorised") << true;
    QTest::newRow("failed or cancelled") << false;
}

void TestPortalSignInView::account_reportsSuccessOnly()
{
    QFETCH(bool, succeed);
    FakeAccountSignIn provider;
    provider.holdRequests = true;
    PortalSignInView view(texts(), &provider);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy succeeded(&view, &PortalSignInView::accountSignInSucceeded);
    QSignalSpy requested(&view, &PortalSignInView::signInRequested);
    QTest::mouseClick(view.accountButton(), Qt::LeftButton);
    // One click makes exactly one request to the provider.
    QCOMPARE(provider.calls(), 1);

    // Ends the held request as a success or a failure, depending on the row.
    provider.finish(succeed);
    // A press starts a new request once the first has finished.
    QVERIFY(provider.pressUntilRequest(view.accountButton(), 2));
    QCOMPARE(succeeded.count(), succeed ? 1 : 0);
    // Account sign-in never goes through signInRequested.
    QCOMPARE(requested.count(), 0);
}

void TestPortalSignInView::accountWaiting_endsAsTheUserSays_data()
{
    // Columns: what the user does while waiting, then the requests and cancels the provider saw
    // and the successes the view emitted.
    QTest::addColumn<QString>("then");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("cancels");
    QTest::addColumn<int>("successes");
    // clang-format off
    QTest::newRow("Cancel, then a late answer")     << "cancel" << 1 << 1 << 0;
    // A second press starts another request without a cancel; answering both still gives one
    // success.
    QTest::newRow("second press, one success")      << "press"  << 2 << 0 << 1;
    // Destroying the view while waiting cancels its request.
    QTest::newRow("window closed while waiting")    << "close"  << 1 << 1 << 0;
    // clang-format on
}

void TestPortalSignInView::accountWaiting_endsAsTheUserSays()
{
    QFETCH(QString, then);
    QFETCH(int, requests);
    QFETCH(int, cancels);
    QFETCH(int, successes);

    FakeAccountSignIn provider;
    provider.holdRequests = true;
    // Held on the heap so the close case can destroy the view mid-wait.
    auto view = std::make_unique<PortalSignInView>(texts(), &provider);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // The account button's label is the view's own, not from Texts.
    QCOMPARE(view->accountButton()->text(), QStringLiteral("Sign in with your account"));
    QSignalSpy succeeded(view.get(), &PortalSignInView::accountSignInSucceeded);
    QVERIFY(!view->accountWaitingRow()->isVisible());

    QTest::mouseClick(view->accountButton(), Qt::LeftButton);
    QVERIFY(view->accountWaitingRow()->isVisible());
    QVERIFY(view->accountCancelButton()->isVisible());
    if (then == QLatin1String("cancel")) {
        QTest::mouseClick(view->accountCancelButton(), Qt::LeftButton);
        QVERIFY(!view->accountWaitingRow()->isVisible());
    } else if (then == QLatin1String("press")) {
        QTest::mouseClick(view->accountButton(), Qt::LeftButton);
        QVERIFY(view->accountWaitingRow()->isVisible());
    } else {
        // Destroying the view is how this row closes the window while waiting.
        view.reset();
    }
    QCOMPARE(provider.requests.size(), requests);
    QCOMPARE(provider.cancels, cancels);

    // The held requests resume through queued calls; let them before the provider answers again.
    QCoreApplication::processEvents();
    // The provider answers late (or answers every request still held): one success at most.
    provider.finish(true);
    QCoreApplication::processEvents();
    QCOMPARE(succeeded.count(), successes);
    // In the close case the view is gone, so only the provider counts and the success count are
    // checked.
    if (view) {
        QVERIFY(!view->accountWaitingRow()->isVisible());
        // The running flag is cleared too, so a later press can start a fresh request.
        QVERIFY(!view->isAccountSignInRunning());
    }
}

void TestPortalSignInView::demo_reportsWithoutTouchingFields()
{
    PortalSignInView view(texts(), nullptr);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy demo(&view, &PortalSignInView::demoRequested);
    QTest::mouseClick(view.demoButton(), Qt::LeftButton);
    QCOMPARE(demo.count(), 1);
    // The demo press leaves the email field empty.
    QVERIFY(view.emailField()->text().isEmpty());
}

QTEST_MAIN(TestPortalSignInView)
#include "tst_portalsigninview.moc"
