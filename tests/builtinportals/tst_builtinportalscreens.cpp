/*
 * Drives each built-in portal's root window through clicks and typing, as a user would. Each test
 * makes a store with a refresh function and shows its root window. The refresh is immediate, held
 * by a RefreshGate, or the real handshake client against a loopback host. The test then reads
 * which page the portal view's stack shows: PortalSignInView is sign-in, and any other page counts
 * as the main page. Screens holds the per-portal captions used to find fields and buttons, so
 * every portal in BuiltInPortals::all() needs a case in screensOf.
 */
#include "BuiltInPortals.h"

#include "support/FakeAccountSignIn.h"
#include "support/NothingSent.h"
#include "support/RefreshGate.h"
#include "support/TestAttest.h"
#include "support/TestHost.h"
#include "support/WidgetProbe.h"
#include "ui/PortalSignInView.h"
#include "ui/Style.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>

using namespace WidgetProbe;

// The screens the academy, administration and wallet portals share: sign-in,
// a main page that fills once the refresh ends, and signing out. Each case runs
// on every portal; a portal's own texts are tested in its own program.
class TestBuiltInPortalScreens final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void signIn_data();
    void signIn();
    // Every data function built on portalRows gets one row per portal.
    void mainPage_emptyUntilRefreshEnds_data() { portalRows(); }
    void mainPage_emptyUntilRefreshEnds();
    void signOut_onlyToolbarItem_backToEmptyFields_data() { portalRows(); }
    void signOut_onlyToolbarItem_backToEmptyFields();
    void loadStartedByMainPage_publishesAfterPageIsGone_data() { portalRows(); }
    void loadStartedByMainPage_publishesAfterPageIsGone();
    void mainMadeAhead_sendsNothing_signInShowsItWithItsData_data() { portalRows(); }
    void mainMadeAhead_sendsNothing_signInShowsItWithItsData();

private:
    static void portalRows();
};

namespace {

// What differs between the portals' screens.
struct Screens
{
    QString emailPlaceholder;
    QString primaryButton;
    QString demoButton;
    QString title; // of the main page
    QString signOutButton;
    QString loadedText; // shown on the main page once its data is in
};

// Falls back to empty texts for a value outside the enum; lookups by empty text then find no
// widget, and the test fails there.
Screens screensOf(Portal portal)
{
    switch (portal) {
    case Portal::Academy:
        return {"Student / Analyst Email", "Access Academy", "Use Demo Student", "Academy", "Sign Out",
            "VASK Practitioner"};
    case Portal::Administration:
        return {"Administrator Email", "Enter Admin Panel", "Use Demo Administrator", "Admin", "Sign Out",
            "Role: Deal Closer"};
    case Portal::Wallet:
        return {"Wallet Account Email", "Unlock Vault", "Use Demo Wallet", "Wallet", "Lock", "$24,130.25"};
    }
    return {};
}

bool onSignIn(Portal portal, QWidget *root)
{
    // qobject_cast of a null page yields null, so no current page counts as not signed in.
    return qobject_cast<PortalSignInView *>(BuiltInPortals::currentPage(portal, root));
}

bool onMainPage(Portal portal, QWidget *root)
{
    Page *page = BuiltInPortals::currentPage(portal, root);
    // Any page other than sign-in counts as the main page; no page counts as neither.
    return page && !qobject_cast<PortalSignInView *>(page);
}

// Whether a visible label or button reads `text`.
bool shows(QWidget *root, const QString &text)
{
    return !withText<QLabel>(root, text).isEmpty() || !withText<QAbstractButton>(root, text).isEmpty();
}

} // namespace

void TestBuiltInPortalScreens::portalRows()
{
    QTest::addColumn<Portal>("portal");
    // Row names come from BuiltInPortals::all(), one row per portal.
    for (const auto &[name, portal] : BuiltInPortals::all())
        QTest::newRow(name) << portal;
}

void TestBuiltInPortalScreens::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // The application style is applied once, so the windows are laid out the way the app lays them
    // out.
    Style::applyApplicationStyle();
}

void TestBuiltInPortalScreens::signIn_data()
{
    QTest::addColumn<Portal>("portal");
    QTest::addColumn<QString>("typedEmail");
    QTest::addColumn<QString>("button"); // "primary", "demo" or "account"
    QTest::addColumn<QString>("email");

    // clang-format off
    for (const BuiltInPortals::Addresses &p : BuiltInPortals::addresses()) {
        // The rows per portal are as follows. An empty field gives the portal's empty-field
        // address. A single blank is used as typed, not as empty. The demo button ignores the
        // typed text and uses the preset. The account button uses the account address.
        QTest::addRow("%s: both fields empty", p.name)               << p.portal << ""                << "primary" << p.whenEmpty;
        QTest::addRow("%s: a single blank is kept", p.name)          << p.portal << " "               << "primary" << " ";
        QTest::addRow("%s: typed e-mail, any password", p.name)      << p.portal << "ana@example.org" << "primary" << "ana@example.org";
        QTest::addRow("%s: demo button leaves the fields", p.name)   << p.portal << "ana@example.org" << "demo"    << p.preset;
        QTest::addRow("%s: platform account", p.name)                << p.portal << ""                << "account" << p.account;
    }
    // clang-format on
}

void TestBuiltInPortalScreens::signIn()
{
    QFETCH(Portal, portal);
    QFETCH(QString, typedEmail);
    QFETCH(QString, button);
    QFETCH(QString, email);
    const Screens screens = screensOf(portal);

    auto store = BuiltInPortals::makeStore(portal, RefreshGate::immediate());
    // The fake counts its calls; the count is checked at the end.
    FakeAccountSignIn account(true);
    auto root = BuiltInPortals::showRoot(portal, *store, &account);
    QVERIFY(onSignIn(portal, root.get()));
    QLineEdit *emailField = field(root.get(), screens.emailPlaceholder);
    QVERIFY(emailField);
    QTest::keyClicks(emailField, typedEmail);
    // Types one character into each visible password field; the rows expect any password to pass.
    for (QLineEdit *password : root->findChildren<QLineEdit *>()) {
        if (password->isVisible() && password->echoMode() == QLineEdit::Password)
            QTest::keyClicks(password, QStringLiteral("x"));
    }
    // Maps the row's button column to a caption. The account button reads the same on every
    // portal.
    const QString text = button == QLatin1String("primary") ? screens.primaryButton
        : button == QLatin1String("demo")                   ? screens.demoButton
                                                            : QStringLiteral("Sign in with your account");
    QAbstractButton *pressed = WidgetProbe::button(root.get(), text);
    QVERIFY2(pressed, qPrintable(text));
    QTest::mouseClick(pressed, Qt::LeftButton);

    // Sign-in and the page switch may complete after the click returns, so both are waited for.
    QTRY_VERIFY_WITH_TIMEOUT(store->isSignedIn(), 10000);
    QCOMPARE(store->currentEmail(), email);
    QTRY_VERIFY_WITH_TIMEOUT(onMainPage(portal, root.get()), 10000);
    // Only the account row may go through the account sign-in, and exactly once.
    QCOMPARE(account.calls(), button == QLatin1String("account") ? 1 : 0);
}

void TestBuiltInPortalScreens::mainPage_emptyUntilRefreshEnds()
{
    QFETCH(Portal, portal);
    const Screens screens = screensOf(portal);
    // The gate holds each refresh open until released, so the main page can be seen before its
    // data.
    RefreshGate gate;
    auto store = BuiltInPortals::makeStore(portal, gate.refresh());
    // No account sign-in is passed, since this test uses only the demo button.
    auto root = BuiltInPortals::showRoot(portal, *store, nullptr);
    QTest::mouseClick(button(root.get(), screens.demoButton), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(onMainPage(portal, root.get()), 10000);
    // Showing the main page starts exactly one load, now waiting on the gate.
    QTRY_COMPARE_WITH_TIMEOUT(gate.waitingCount(), 1, 10000);
    // While the refresh is held, the loaded text must not appear yet.
    QVERIFY(!shows(root.get(), screens.loadedText));

    // Released as failed: the page must still draw its data.
    gate.release(false);
    QTRY_VERIFY_WITH_TIMEOUT(shows(root.get(), screens.loadedText), 10000);
}

void TestBuiltInPortalScreens::signOut_onlyToolbarItem_backToEmptyFields()
{
    QFETCH(Portal, portal);
    const Screens screens = screensOf(portal);
    auto store = BuiltInPortals::makeStore(portal, RefreshGate::immediate());
    auto root = BuiltInPortals::showRoot(portal, *store, nullptr);
    QTest::keyClicks(field(root.get(), screens.emailPlaceholder), QStringLiteral("ana@example.org"));
    QTest::mouseClick(button(root.get(), screens.primaryButton), Qt::LeftButton);
    // Waiting for the loaded text makes the main page current and filled before it is examined.
    QTRY_VERIFY_WITH_TIMEOUT(shows(root.get(), screens.loadedText), 10000);

    Page *main = BuiltInPortals::currentPage(portal, root.get());
    QCOMPARE(main->title(), screens.title);
    const QList<QWidget *> items = main->toolbarItems();
    // The sign-out button must be the page's only toolbar item.
    QCOMPARE(items.size(), 1);
    auto *signOut = qobject_cast<QAbstractButton *>(items.first());
    QVERIFY(signOut);
    QCOMPARE(signOut->text(), screens.signOutButton);

    QTest::mouseClick(signOut, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(onSignIn(portal, root.get()), 10000);
    QCOMPARE(store->isSignedIn(), false);
    // Signing out keeps the store's address even though the fields are cleared.
    QCOMPARE(store->currentEmail(), QStringLiteral("ana@example.org"));
    // Every visible field on the new sign-in page, the password included, is empty.
    for (QLineEdit *edit : root->findChildren<QLineEdit *>()) {
        if (edit->isVisible())
            QCOMPARE(edit->text(), QString());
    }
}

void TestBuiltInPortalScreens::loadStartedByMainPage_publishesAfterPageIsGone()
{
    QFETCH(Portal, portal);
    const Screens screens = screensOf(portal);
    RefreshGate gate;
    auto store = BuiltInPortals::makeStore(portal, gate.refresh());
    auto root = BuiltInPortals::showRoot(portal, *store, nullptr);
    QTest::mouseClick(button(root.get(), screens.demoButton), Qt::LeftButton);
    // The load started by the main page is still held by the gate.
    QTRY_COMPARE_WITH_TIMEOUT(gate.waitingCount(), 1, 10000);

    // A QPointer is used so the deletion of the page can be observed.
    QPointer<Page> main = BuiltInPortals::currentPage(portal, root.get());
    QTest::mouseClick(button(root.get(), screens.signOutButton), Qt::LeftButton);
    // Signing out deletes the main page while its load is still pending.
    QTRY_VERIFY_WITH_TIMEOUT(main.isNull(), 10000);

    // The run outlives its page: it still publishes into the store and does not sign back in.
    gate.release(true);
    QTRY_VERIFY_WITH_TIMEOUT(!BuiltInPortals::published(portal, *store).isEmpty(), 10000);
    QCOMPARE(store->isSignedIn(), false);
}

void TestBuiltInPortalScreens::mainMadeAhead_sendsNothing_signInShowsItWithItsData()
{
    QFETCH(Portal, portal);
    const Screens screens = screensOf(portal);
    // The real handshake client with a device that attests, against a loopback host:
    // a load started too early would reach that host.
    TestHost host;
    QVERIFY(host.start());
    HttpClient http;
    // The client shares this HttpClient, so NothingSent can see what it has sent.
    TestAttest attest(host.baseUrl(), QStringLiteral("X-Test-Attestation"), &http);
    AttestClient *client = attest.client.get();
    // The lambda holds a raw client pointer; attest is declared before store, so it is destroyed
    // after the store.
    auto store = BuiltInPortals::makeStore(portal, [client] { return client->refresh(); });
    auto root = BuiltInPortals::showRoot(portal, *store, nullptr);
    PortalRootView *view = BuiltInPortals::portalView(portal, root.get());

    // The portal view builds the main page ahead of time, while sign-in is showing.
    QTRY_VERIFY_WITH_TIMEOUT(view->mainMadeAhead(), 10000);
    QPointer<Page> ahead = view->mainMadeAhead();
    // The page made ahead stays hidden and sign-in stays current.
    QVERIFY(ahead->isHidden());
    QVERIFY(onSignIn(portal, root.get()));
    // Making the page ahead must not have sent anything to the host.
    QVERIFY(NothingSent::requestsBeforeProbe(http, host).isEmpty());

    QTest::mouseClick(button(root.get(), screens.demoButton), Qt::LeftButton);
    // Signing in shows that same page, at once, rather than a new one.
    QCOMPARE(BuiltInPortals::currentPage(portal, root.get()), ahead.data());
    // Shown, it loads: the handshake goes out, then the data is drawn.
    QTRY_VERIFY_WITH_TIMEOUT(shows(root.get(), screens.loadedText), 10000);
    // Only now, with the page shown, has the handshake reached the host.
    QVERIFY(!host.requests().isEmpty());

    // The page made after a sign-out holds the data already loaded: the first showing draws it.
    QTest::mouseClick(button(root.get(), screens.signOutButton), Qt::LeftButton);
    // Sign-out deletes the shown page, and a new one is made ahead again.
    QTRY_VERIFY_WITH_TIMEOUT(ahead.isNull(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(view->mainMadeAhead(), 10000);
    ahead = view->mainMadeAhead();
    QTest::mouseClick(button(root.get(), screens.demoButton), Qt::LeftButton);
    QCOMPARE(BuiltInPortals::currentPage(portal, root.get()), ahead.data());
    // No wait: the data is already in the store, and the first showing draws it.
    QVERIFY(shows(root.get(), screens.loadedText));
}

QTEST_MAIN(TestBuiltInPortalScreens)
#include "tst_builtinportalscreens.moc"
