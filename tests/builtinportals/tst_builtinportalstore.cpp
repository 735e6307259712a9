/*
 * Tests, without any window, what the academy, administration and wallet stores share: signing in
 * three ways, loading through the refresh function, and signing out. RefreshGate counts started
 * refreshes and holds each one until released with a result. TestTasks starts or waits on the task
 * loadData returns. The real handshake client is tried against an unreachable host. The
 * empty-field addresses are read from Preferences, so the three preference groups are removed
 * after every test.
 */
#include "BuiltInPortals.h"

#include "platform/Preferences.h"
#include "support/RefreshGate.h"
#include "support/TestAttest.h"
#include "support/TestHost.h"
#include "support/WaitForTask.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

// What the academy, administration and wallet stores share, run on each of them.
class TestBuiltInPortalStore final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void freshStore_signedOutWithNothingLoaded_data() { portalRows(); }
    void freshStore_signedOutWithNothingLoaded();
    void load_waitsForRefreshThenPublishes_data();
    void load_waitsForRefreshThenPublishes();
    void load_unreachableHandshakeHost_stillPublishes_data() { portalRows(); }
    void load_unreachableHandshakeHost_stillPublishes();
    void load_repeatedOrOverlapping_replacesNeverAppends_data() { portalRows(); }
    void load_repeatedOrOverlapping_replacesNeverAppends();
    void load_storeGoneWhileWaiting_runEndsWithoutIt_data() { portalRows(); }
    void load_storeGoneWhileWaiting_runEndsWithoutIt();
    void signIn_data();
    void signIn();
    void signIn_emptyFieldAddressIsASetting_data();
    void signIn_emptyFieldAddressIsASetting();
    void signOut_keepsAddressAndData_data() { portalRows(); }
    void signOut_keepsAddressAndData();

private:
    static void portalRows();
};

namespace {

// How many records one load publishes, across the portal's lists.
int publishedCount(Portal portal)
{
    // These counts must match what BuiltInPortals::published joins together. For example,
    // administration gives 3 requests plus 2 users, 5 in all.
    switch (portal) {
    case Portal::Academy: return 4; // courses
    case Portal::Administration: return 3 + 2; // requests and users
    case Portal::Wallet: return 4 + 2; // holdings and activity
    }
    // -1 matches no list size, so an unknown portal fails the comparison.
    return -1;
}

// Loads with an immediate refresh and waits for the task; if it does not finish, it only warns and
// the caller's comparisons fail.
std::unique_ptr<BuiltInPortalStore> loadedStore(Portal portal)
{
    auto store = BuiltInPortals::makeStore(portal, RefreshGate::immediate());
    if (!TestTasks::waitFor(store->loadData()))
        qWarning("load did not finish");
    return store;
}

} // namespace

void TestBuiltInPortalStore::portalRows()
{
    QTest::addColumn<Portal>("portal");
    for (const auto &[name, portal] : BuiltInPortals::all())
        QTest::newRow(name) << portal;
}

void TestBuiltInPortalStore::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("qel-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_builtinportalstore"));
}

void TestBuiltInPortalStore::cleanup()
{
    // These group names, "admin" among them, are the prefixes of the setting keys in
    // signIn_emptyFieldAddressIsASetting_data.
    for (const char *group : {"academy", "admin", "wallet"})
        Preferences::remove(QLatin1String(group));
}

void TestBuiltInPortalStore::freshStore_signedOutWithNothingLoaded()
{
    QFETCH(Portal, portal);
    RefreshGate gate;
    auto store = BuiltInPortals::makeStore(portal, gate.refresh());
    QCOMPARE(store->isSignedIn(), false);
    QCOMPARE(store->currentEmail(), QString());
    QCOMPARE(BuiltInPortals::published(portal, *store), QStringList());
    // Construction does not start a load.
    QCOMPARE(gate.startedCount(), 0);
}

void TestBuiltInPortalStore::load_waitsForRefreshThenPublishes_data()
{
    QTest::addColumn<Portal>("portal");
    QTest::addColumn<bool>("refreshResult");
    for (const auto &[name, portal] : BuiltInPortals::all()) {
        QTest::addRow("%s, refresh succeeds", name) << portal << true;
        QTest::addRow("%s, refresh fails", name) << portal << false;
    }
}

void TestBuiltInPortalStore::load_waitsForRefreshThenPublishes()
{
    QFETCH(Portal, portal);
    QFETCH(bool, refreshResult);

    RefreshGate gate;
    auto store = BuiltInPortals::makeStore(portal, gate.refresh());
    QSignalSpy loaded(store.get(), &BuiltInPortalStore::dataLoaded);
    const auto done = TestTasks::start(store->loadData());
    // loadData asks for the refresh right away, so it is already waiting when the call returns.
    QCOMPARE(gate.waitingCount(), 1);
    QVERIFY(BuiltInPortals::published(portal, *store).isEmpty()); // nothing before the attempt ends
    // The task is still unfinished while the gate holds its refresh.
    QVERIFY(!*done);

    gate.release(refreshResult); // the result is not examined
    QTRY_VERIFY_WITH_TIMEOUT(*done, 10000);
    // One load emits dataLoaded exactly once.
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(BuiltInPortals::published(portal, *store).size(), publishedCount(portal));
    // Loading touches nothing else.
    QCOMPARE(store->isSignedIn(), false);
    QCOMPARE(store->currentEmail(), QString());
}

void TestBuiltInPortalStore::load_unreachableHandshakeHost_stillPublishes()
{
    QFETCH(Portal, portal);
    // The real handshake client, against a host on which nothing listens.
    TestAttest attest(TestHost::unreachableBaseUrl(), QStringLiteral("X-Test-Attestation"));
    AttestClient *client = attest.client.get();
    auto store = BuiltInPortals::makeStore(portal, [client] { return client->refresh(); });
    QSignalSpy loaded(store.get(), &BuiltInPortalStore::dataLoaded);
    // Failing to reach the host may take a while, hence 30 seconds; waitFor gives false on
    // timeout.
    QVERIFY(TestTasks::waitFor(store->loadData(), 30000));
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(BuiltInPortals::published(portal, *store).size(), publishedCount(portal));
    // The unreachable host yields no ticket, yet the data is published in full.
    QCOMPARE(attest.client->ticket(), QString());
}

void TestBuiltInPortalStore::load_repeatedOrOverlapping_replacesNeverAppends()
{
    QFETCH(Portal, portal);
    // The reference list comes from a separate store loaded once.
    const QStringList once = BuiltInPortals::published(portal, *loadedStore(portal));
    QCOMPARE(once.size(), publishedCount(portal));

    RefreshGate gate;
    auto store = BuiltInPortals::makeStore(portal, gate.refresh());
    QSignalSpy loaded(store.get(), &BuiltInPortalStore::dataLoaded);
    store->loadData();
    store->loadData();
    store->loadData();
    // Each overlapping load starts a refresh of its own; none joins another.
    QCOMPARE(gate.waitingCount(), 3);
    gate.release(true); // all three runs end together
    // Three publishes, yet the lists equal a single load's, since each publish replaces.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 3, 10000);
    QCOMPARE(BuiltInPortals::published(portal, *store), once);

    // A fourth load, after a failed refresh, still leaves the same lists.
    store->loadData();
    gate.release(false);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 4, 10000);
    QCOMPARE(BuiltInPortals::published(portal, *store), once);
}

void TestBuiltInPortalStore::load_storeGoneWhileWaiting_runEndsWithoutIt()
{
    QFETCH(Portal, portal);
    RefreshGate gate;
    auto store = BuiltInPortals::makeStore(portal, gate.refresh());
    // A second store on the same gate: its publishing shows the release went through.
    auto other = BuiltInPortals::makeStore(portal, gate.refresh());
    QSignalSpy otherLoaded(other.get(), &BuiltInPortalStore::dataLoaded);
    // The task is kept apart from the store, so it can be checked after the store is gone.
    const auto done = TestTasks::start(store->loadData());
    other->loadData();
    QCOMPARE(gate.waitingCount(), 2);

    // The store is destroyed while its run is still waiting on the gate.
    store.reset();
    gate.release(true); // the gone store's run resumes and must not touch it
    // The run still reaches its end after the store is gone.
    QTRY_VERIFY_WITH_TIMEOUT(*done, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(otherLoaded.size(), 1, 10000);
    QCOMPARE(BuiltInPortals::published(portal, *other).size(), publishedCount(portal));
}

void TestBuiltInPortalStore::signIn_data()
{
    QTest::addColumn<Portal>("portal");
    QTest::addColumn<QString>("action"); // "email", "account" or "preset"
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("email");

    // clang-format off
    for (const BuiltInPortals::Addresses &p : BuiltInPortals::addresses()) {
        // Per portal: an empty e-mail gives the empty-field address, a single blank is kept, typed
        // text keeps its spaces and case, and the account and demo actions give their fixed
        // addresses.
        QTest::addRow("%s: empty e-mail gives the preset for it", p.name) << p.portal << "email"   << ""                  << p.whenEmpty;
        QTest::addRow("%s: a single blank is kept", p.name)               << p.portal << "email"   << " "                 << " ";
        QTest::addRow("%s: typed e-mail kept as typed", p.name)           << p.portal << "email"   << " Ana@Example.org " << " Ana@Example.org ";
        QTest::addRow("%s: platform account", p.name)                     << p.portal << "account" << ""                  << p.account;
        QTest::addRow("%s: demo button", p.name)                          << p.portal << "preset"  << ""                  << p.preset;
    }
    // clang-format on
}

void TestBuiltInPortalStore::signIn()
{
    QFETCH(Portal, portal);
    QFETCH(QString, action);
    QFETCH(QString, typed);
    QFETCH(QString, email);

    auto store = BuiltInPortals::makeStore(portal, RefreshGate::immediate());
    // The e-mail is in place when the flag turns.
    QString emailWhenSignedIn = QStringLiteral("<unchanged>");
    connect(store.get(), &BuiltInPortalStore::isSignedInChanged, this,
        [&emailWhenSignedIn, &store] { emailWhenSignedIn = store->currentEmail(); });
    if (action == QLatin1String("email"))
        store->signInWithEmail(typed);
    else if (action == QLatin1String("account"))
        store->signInWithAccount();
    else
        store->signInWithPreset();
    // Sign-in is synchronous here, so there is no wait.
    QCOMPARE(store->isSignedIn(), true);
    QCOMPARE(store->currentEmail(), email);
    QCOMPARE(emailWhenSignedIn, email);
}

void TestBuiltInPortalStore::signIn_emptyFieldAddressIsASetting_data()
{
    QTest::addColumn<Portal>("portal");
    QTest::addColumn<QString>("key");

    QTest::newRow("academy") << Portal::Academy << "academy/studentEmail";
    QTest::newRow("administration") << Portal::Administration << "admin/administratorEmail";
    QTest::newRow("wallet") << Portal::Wallet << "wallet/holderEmail";
}

void TestBuiltInPortalStore::signIn_emptyFieldAddressIsASetting()
{
    QFETCH(Portal, portal);
    QFETCH(QString, key);

    auto store = BuiltInPortals::makeStore(portal, RefreshGate::immediate());
    // Read when used, not when the store was made.
    Preferences::setText(key, QStringLiteral("desk@college.example"));
    // An empty e-mail takes the address from the setting.
    store->signInWithEmail(QString());
    QCOMPARE(store->currentEmail(), QStringLiteral("desk@college.example"));
}

void TestBuiltInPortalStore::signOut_keepsAddressAndData()
{
    QFETCH(Portal, portal);
    auto store = loadedStore(portal);
    const QStringList data = BuiltInPortals::published(portal, *store);
    store->signInWithEmail(QStringLiteral("ana@example.org"));
    // The spy starts after sign-in, so it counts only signals sent during sign-out.
    QSignalSpy email(store.get(), &BuiltInPortalStore::currentEmailChanged);

    store->signOut();
    QCOMPARE(store->isSignedIn(), false);
    QCOMPARE(store->currentEmail(), QStringLiteral("ana@example.org"));
    // Sign-out emits no currentEmailChanged.
    QCOMPARE(email.size(), 0);
    // The data loaded before sign-in is still there, unchanged.
    QCOMPARE(BuiltInPortals::published(portal, *store), data);
}

QTEST_GUILESS_MAIN(TestBuiltInPortalStore)
#include "tst_builtinportalstore.moc"
