/*
 * Checks that a failed account sign-in leaves each of five portal windows as it was. makeRig
 * builds one portal's store and window: the built-in portals through BuiltInPortals, and
 * documentation and console against a local TestHost with attestation turned off. It stores
 * closures that read the sign-in state. The test types an email and lets two account requests fail
 * in turn through a FakeAccountSignIn that holds each request until finished. It then compares the
 * screen, the field, the labels and the store state with what they were before, and checks that a
 * host-backed portal's host saw no request.
 */
#include "builtinportals/BuiltInPortals.h"
#include "platform/AccountSignIn.h"
#include "platform/HttpClient.h"
#include "portals/console/McpRootView.h"
#include "portals/console/McpStore.h"
#include "portals/docs/DocsRootView.h"
#include "portals/docs/DocsStore.h"
#include "support/FakeAccountSignIn.h"
#include "support/RefreshGate.h"
#include "support/TestAttest.h"
#include "support/TestHost.h"
#include "support/WidgetProbe.h"
#include "ui/PortalSignInView.h"
#include "ui/Style.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <functional>
#include <memory>

using namespace WidgetProbe;

// The five portals that share the one sign-in screen, each as its window shows it.
enum class SignInPortal { Academy, Administration, Wallet, Documentation, Console };
Q_DECLARE_METATYPE(SignInPortal)

namespace {

// Members are destroyed in reverse order, so the window goes before the store it shows, and the
// store before the attestation client and host it uses.
struct Rig
{
    std::unique_ptr<TestHost> host; // the portals with a host of their own
    std::unique_ptr<TestAttest> attest;
    std::unique_ptr<QObject> store;
    std::unique_ptr<QWidget> root;
    std::function<bool()> signedIn;
    std::function<QString()> email;
};

// The closures capture the raw store pointer, which stays valid because the Rig goes on to own the
// store.
template <typename Store> void watch(Rig &rig, Store *store)
{
    rig.signedIn = [store] { return store->isSignedIn(); };
    rig.email = [store] { return store->currentEmail(); };
}

// Returns null when a host-backed portal's TestHost fails to start. The store is moved into the
// Rig only after the window and watch have taken its address.
std::unique_ptr<Rig> makeRig(SignInPortal portal, FakeAccountSignIn &account)
{
    auto rig = std::make_unique<Rig>();
    const auto builtIn = [&](Portal which) {
        // An immediate RefreshGate, so the built-in portals refresh without waiting.
        auto store = BuiltInPortals::makeStore(which, RefreshGate::immediate());
        rig->root = BuiltInPortals::showRoot(which, *store, &account);
        watch(*rig, store.get());
        rig->store = std::move(store);
    };
    switch (portal) {
    case SignInPortal::Academy: builtIn(Portal::Academy); break;
    case SignInPortal::Administration: builtIn(Portal::Administration); break;
    case SignInPortal::Wallet: builtIn(Portal::Wallet); break;
    case SignInPortal::Documentation: {
        rig->host = std::make_unique<TestHost>();
        if (!rig->host->start())
            return nullptr;
        rig->attest = std::make_unique<TestAttest>(rig->host->baseUrl(), QStringLiteral("X-Docs-Attestation"));
        // No attestation, so the window reaches the sign-in screen without a handshake.
        rig->attest->device.supported = false;
        auto store = std::make_unique<DocsStore>(HostConfig({{HostConfig::Role::Documentation, rig->host->baseUrl()}}),
            &HttpClient::shared(), rig->attest->client.get());
        rig->root = WidgetProbe::showWindow<DocsRootView>(*store);
        watch(*rig, store.get());
        rig->store = std::move(store);
        break;
    }
    case SignInPortal::Console: {
        rig->host = std::make_unique<TestHost>();
        if (!rig->host->start())
            return nullptr;
        rig->attest = std::make_unique<TestAttest>(rig->host->baseUrl(), QStringLiteral("X-MCP-Attestation"),
            &HttpClient::shared(), QStringLiteral("com.qelhalden.mcp"));
        rig->attest->device.supported = false;
        auto store = std::make_unique<McpStore>(HostConfig({{HostConfig::Role::Tools, rig->host->baseUrl()}}),
            &HttpClient::shared(), rig->attest->client.get());
        rig->root = WidgetProbe::showWindow<McpRootView>(*store, &account);
        watch(*rig, store.get());
        rig->store = std::move(store);
        break;
    }
    }
    return rig;
}

} // namespace

class TestFailedAccountSignIn final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void failure_changesNothing_data();
    void failure_changesNothing();
};

void TestFailedAccountSignIn::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    Style::applyApplicationStyle();
}

void TestFailedAccountSignIn::failure_changesNothing_data()
{
    QTest::addColumn<SignInPortal>("portal");
    QTest::newRow("academy") << SignInPortal::Academy;
    QTest::newRow("administration") << SignInPortal::Administration;
    QTest::newRow("wallet") << SignInPortal::Wallet;
    QTest::newRow("documentation") << SignInPortal::Documentation;
    QTest::newRow("console") << SignInPortal::Console;
}

void TestFailedAccountSignIn::failure_changesNothing()
{
    QFETCH(SignInPortal, portal);
    FakeAccountSignIn account(false);
    // Each request stays open until finish is called, so the test decides when, and how, it fails.
    account.holdRequests = true;
    // The documentation portal asks for the configured provider itself.
    AccountSignIn::setConfigured(&account);
    // Undoes the configured provider however the test ends, so later rows do not pick up this
    // one's fake.
    const auto unconfigure = qScopeGuard([] { AccountSignIn::setConfigured(nullptr); });
    const std::unique_ptr<Rig> rig = makeRig(portal, account);
    QVERIFY(rig);
    PortalSignInView *view = firstVisible<PortalSignInView>(rig->root.get());
    QVERIFY(view);
    QVERIFY(view->accountButton());
    QTest::keyClicks(view->emailField(), QStringLiteral("typed@example.org"));
    // Snapshot taken after typing, so the comparison at the end covers exactly what the failure
    // might have changed.
    const QStringList before = visibleLabelTexts(rig->root.get());

    QTest::mouseClick(view->accountButton(), Qt::LeftButton);
    QCOMPARE(account.calls(), 1);
    account.finish(false);
    // The screen takes another request only once it has dealt with the failure.
    QVERIFY(account.pressUntilRequest(view->accountButton(), 2));
    account.finish(false);

    // Same sign-in view, same typed email, still signed out and no email recorded: the failure
    // changed nothing the user sees or the store holds.
    QCOMPARE(firstVisible<PortalSignInView>(rig->root.get()), view);
    QCOMPARE(view->emailField()->text(), QStringLiteral("typed@example.org"));
    QCOMPARE(rig->signedIn(), false);
    QCOMPARE(rig->email(), QString());
    QCOMPARE(visibleLabelTexts(rig->root.get()), before); // no message shown
    // Host-backed portals must not have contacted their host during a failed account sign-in.
    if (rig->host)
        QVERIFY(rig->host->requests().isEmpty());
}

QTEST_MAIN(TestFailedAccountSignIn)
#include "tst_failedaccountsignin.moc"
