/*
 * Tests InternalStore without any widgets: its initial state, a load that waits on a refresh step
 * before publishing built-in requests and users, approving and rejecting by id, reloads, and
 * sign-out. RefreshGate supplies the refresh step, either finishing at once or held until
 * release(true) or release(false). A QSignalSpy on dataLoaded marks when a load has published.
 * Stores are built with testHosts(), so request domains follow those addresses, and cleanup()
 * removes the admin preferences so that a value set by one case does not reach the next.
 */
#include "platform/Preferences.h"
#include "portals/admin/InternalStore.h"
#include "support/RecordIds.h"
#include "support/RefreshGate.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// Ids of the three built-in requests, in published order.
const QStringList allRequests {QStringLiteral("app-1"), QStringLiteral("app-2"), QStringLiteral("app-3")};

// Only three roles get addresses. The tests expect request domains to be their bare host names, so
// the scheme and the academy address's trailing slash must not show.
HostConfig testHosts()
{
    return HostConfig({{HostConfig::Role::Sales, QStringLiteral("https://deals.test.example")},
        {HostConfig::Role::Academy, QStringLiteral("https://learn.test.example/")},
        {HostConfig::Role::Documentation, QStringLiteral("https://manuals.test.example")}});
}

// A store whose built-in data is already published.
void load(InternalStore &store)
{
    // The spy is attached before loadData, so a load that publishes quickly is still counted.
    QSignalSpy loaded(&store, &InternalStore::dataLoaded);
    store.loadData();
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 10000);
}

} // namespace

class TestInternalStore final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void freshStore_hasInitialValues();
    void load_waitsForRefreshThenPublishesRequestsAndUsersInOrder();
    void load_builtInAddressesComeFromSettings();
    void load_failedRefresh_showsNoMessage();
    void approve_second_leavesFirstAndThird();
    void reject_lastRemaining_leavesEmptyList();
    void reload_bringsRequestsBack_statusStays();
    void decide_duplicateIds_allRemovedInOneEdit();
    void decide_unknownId_stillSetsStatus();
    void load_finishingAfterApprove_restoresRequests();
    void signOut_keepsListsEmailAndStatus();
};

void TestInternalStore::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // The organisation and application names are fixed before any case runs, giving settings
    // written during the tests a stable test-only identity.
    QCoreApplication::setOrganizationName(QStringLiteral("qel-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_internalstore"));
}

void TestInternalStore::cleanup()
{
    // Removes the whole admin group, including the admin/data keys set in
    // load_builtInAddressesComeFromSettings.
    Preferences::remove(QStringLiteral("admin"));
}

void TestInternalStore::freshStore_hasInitialValues()
{
    InternalStore store(RefreshGate::immediate(), testHosts());
    QVERIFY(store.approvals().isEmpty());
    QVERIFY(store.users().isEmpty());
    QCOMPARE(store.isSignedIn(), false);
    QCOMPARE(store.currentEmail(), QString());
    QCOMPARE(store.statusMessage(), QString());
}

void TestInternalStore::load_waitsForRefreshThenPublishesRequestsAndUsersInOrder()
{
    RefreshGate gate;
    InternalStore store(gate.refresh(), testHosts());
    QSignalSpy loaded(&store, &InternalStore::dataLoaded);
    store.loadData();
    // The load is still pending: one refresh waits and nothing has been published.
    QCOMPARE(gate.waitingCount(), 1);
    QVERIFY(store.approvals().isEmpty());
    QVERIFY(store.users().isEmpty());

    gate.release(true);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 10000);

    const QList<IosInternalApproval> approvals = store.approvals();
    QCOMPARE(idsOf(approvals), allRequests);
    // Requests name the portal hosts by host name alone, as configured.
    QCOMPARE(approvals.at(0).domain, QStringLiteral("deals.test.example"));
    QCOMPARE(approvals.at(1).domain, QStringLiteral("learn.test.example"));
    QCOMPARE(approvals.at(2).domain, QStringLiteral("manuals.test.example"));
    QCOMPARE(approvals.at(0).role, QStringLiteral("Deal Closer"));
    QCOMPARE(approvals.at(1).role, QStringLiteral("Certified Student"));
    QCOMPARE(approvals.at(2).role, QStringLiteral("SOC2 Auditor"));
    QCOMPARE(approvals.at(0).requestedAt, QStringLiteral("10 mins ago"));
    QCOMPARE(approvals.at(1).requestedAt, QStringLiteral("1 hour ago"));
    QCOMPARE(approvals.at(2).requestedAt, QStringLiteral("Yesterday"));
    // The built-in e-mails are not fixed texts, so the test only checks that each one has an '@'.
    for (const IosInternalApproval &approval : approvals)
        QVERIFY2(approval.email.contains(QLatin1Char('@')), qPrintable(approval.email));

    const QList<IosInternalUser> users = store.users();
    QCOMPARE(idsOf(users), QStringList({"usr-1", "usr-2"}));
    QCOMPARE(users.at(0).name, QStringLiteral("Executive Operator"));
    QCOMPARE(users.at(0).role, QStringLiteral("SuperAdmin"));
    QCOMPARE(users.at(0).domains, QStringList({"sales", "docs", "internal", "academy", "grants"}));
    QCOMPARE(users.at(1).name, QStringLiteral("Principal Analyst"));
    QCOMPARE(users.at(1).role, QStringLiteral("Analyst"));
    QCOMPARE(users.at(1).domains, QStringList({"sales", "academy"}));
}

void TestInternalStore::load_builtInAddressesComeFromSettings()
{
    // Preference overrides for the second request's e-mail and the third request's domain. The
    // first request's domain must still come from testHosts.
    Preferences::setText(QStringLiteral("admin/data/partnerEmail"), QStringLiteral("lab@partner.example"));
    Preferences::setText(QStringLiteral("admin/data/auditorDomain"), QStringLiteral("audit.docs.example"));
    InternalStore store(RefreshGate::immediate(), testHosts());
    load(store);
    QCOMPARE(store.approvals().at(1).email, QStringLiteral("lab@partner.example"));
    QCOMPARE(store.approvals().at(2).domain, QStringLiteral("audit.docs.example"));
    QCOMPARE(store.approvals().at(0).domain, QStringLiteral("deals.test.example"));
}

void TestInternalStore::load_failedRefresh_showsNoMessage()
{
    RefreshGate gate;
    InternalStore store(gate.refresh(), testHosts());
    QSignalSpy loaded(&store, &InternalStore::dataLoaded);
    store.loadData();
    // A failed refresh still publishes the built-in requests and must leave the status message
    // empty.
    gate.release(false);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 10000);
    QCOMPARE(idsOf(store.approvals()), allRequests);
    QCOMPARE(store.statusMessage(), QString());
}

void TestInternalStore::approve_second_leavesFirstAndThird()
{
    InternalStore store(RefreshGate::immediate(), testHosts());
    load(store);
    const QList<IosInternalUser> usersBefore = store.users();

    store.approve(QStringLiteral("app-2"));
    QCOMPARE(idsOf(store.approvals()), QStringList({"app-1", "app-3"}));
    // A decision changes only the approvals list; the users list stays equal to its earlier copy.
    QVERIFY(store.users() == usersBefore);
    QCOMPARE(store.statusMessage(), QStringLiteral("Access request approved."));
}

void TestInternalStore::reject_lastRemaining_leavesEmptyList()
{
    InternalStore store(RefreshGate::immediate(), testHosts());
    load(store);
    store.approve(QStringLiteral("app-1"));
    store.approve(QStringLiteral("app-3"));
    // After all three requests are decided, the status reflects the last decision, here a
    // rejection.
    store.reject(QStringLiteral("app-2"));
    QVERIFY(store.approvals().isEmpty());
    QCOMPARE(store.statusMessage(), QStringLiteral("Access request rejected."));
    QCOMPARE(store.users().size(), 2);
}

void TestInternalStore::reload_bringsRequestsBack_statusStays()
{
    InternalStore store(RefreshGate::immediate(), testHosts());
    load(store);
    store.approve(QStringLiteral("app-2"));
    // Reloading refills all three requests but does not clear the earlier status.
    load(store);
    QCOMPARE(idsOf(store.approvals()), allRequests);
    QCOMPARE(store.users().size(), 2);
    QCOMPARE(store.statusMessage(), QStringLiteral("Access request approved."));
}

void TestInternalStore::decide_duplicateIds_allRemovedInOneEdit()
{
    InternalStore store(RefreshGate::immediate(), testHosts());
    const IosInternalApproval twin {QStringLiteral("app-7"), QStringLiteral("a@x.example"),
        QStringLiteral("sales.example"), QStringLiteral("Deal Closer"), QStringLiteral("now")};
    const IosInternalApproval other {QStringLiteral("app-8"), QStringLiteral("b@x.example"),
        QStringLiteral("docs.example"), QStringLiteral("Reader"), QStringLiteral("now")};
    IosInternalApproval lookalike = twin;
    lookalike.id = QStringLiteral("APP-7"); // ids compare case-sensitively
    // Installs a list holding the same id twice, another id, and a variant of the id that differs
    // only in case.
    store.setApprovals({twin, other, twin, lookalike});

    // The spy starts after setApprovals, so it counts only the signals caused by reject.
    QSignalSpy changed(&store, &InternalStore::approvalsChanged);
    store.reject(QStringLiteral("app-7"));
    QCOMPARE(idsOf(store.approvals()), QStringList({"app-8", "APP-7"}));
    // Both copies of app-7 go in one edit with a single approvalsChanged signal, while APP-7
    // stays.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(store.statusMessage(), QStringLiteral("Access request rejected."));
}

void TestInternalStore::decide_unknownId_stillSetsStatus()
{
    InternalStore store(RefreshGate::immediate(), testHosts());
    load(store);
    store.reject(QStringLiteral("app-1"));
    store.approve(QStringLiteral("app-1")); // already gone
    QCOMPARE(idsOf(store.approvals()), QStringList({"app-2", "app-3"}));
    // The status message is set even though approving removed nothing.
    QCOMPARE(store.statusMessage(), QStringLiteral("Access request approved."));
}

void TestInternalStore::load_finishingAfterApprove_restoresRequests()
{
    RefreshGate gate;
    InternalStore store(gate.refresh(), testHosts());
    QSignalSpy loaded(&store, &InternalStore::dataLoaded);
    store.loadData();
    gate.release(true);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 10000);

    // The second load waits on the held gate. The approve made in the meantime shrinks the list,
    // and when the load ends, even as a failure, the full built-in list replaces it.
    store.loadData(); // waits again
    store.approve(QStringLiteral("app-1"));
    QCOMPARE(idsOf(store.approvals()), QStringList({"app-2", "app-3"}));
    gate.release(false);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, 10000);
    QCOMPARE(idsOf(store.approvals()), allRequests);
    QCOMPARE(store.statusMessage(), QStringLiteral("Access request approved."));
}

void TestInternalStore::signOut_keepsListsEmailAndStatus()
{
    InternalStore store(RefreshGate::immediate(), testHosts());
    store.signInWithPreset();
    load(store);
    store.approve(QStringLiteral("app-3"));
    store.signOut();
    QCOMPARE(store.isSignedIn(), false);
    // Sign-out clears the signed-in flag but keeps the preset's e-mail.
    QCOMPARE(store.currentEmail(), QStringLiteral("admin@qel-halden.com"));
    QCOMPARE(idsOf(store.approvals()), QStringList({"app-1", "app-2"}));
    QCOMPARE(store.users().size(), 2);
    QCOMPARE(store.statusMessage(), QStringLiteral("Access request approved."));
}

// The store needs no widgets, so a GUI-less application object is enough.
QTEST_GUILESS_MAIN(TestInternalStore)
#include "tst_internalstore.moc"
