/*
 * Checks AcademyStore on its own, without widgets: its starting values, how loading waits for the
 * refresh gate, what sign-out keeps, and how starting a course sets the status message. Most tests
 * use an immediate gate. One holds a RefreshGate so that it can see the store waiting before
 * releasing it.
 */
#include "portals/academy/AcademyStore.h"
#include "support/RecordIds.h"
#include "support/RefreshGate.h"

#include "platform/Preferences.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

class TestAcademyStore final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void freshStore_hasInitialValues();
    void load_waitsForRefreshThenPublishesCatalogueInOrder();
    void signOut_keepsEmailStatusAndCourses();
    void startCourse_statusNamesLastStartedCourse();
};

void TestAcademyStore::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // Qt's settings storage is keyed on the organisation and application names set here; together
    // with test mode they keep this test's stored values apart.
    QCoreApplication::setOrganizationName(QStringLiteral("qel-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_academystore"));
}

void TestAcademyStore::cleanup()
{
    // Runs after each test, so an email saved by a sign-in does not reach the next test's fresh
    // store.
    Preferences::remove(QStringLiteral("academy/studentEmail"));
}

void TestAcademyStore::freshStore_hasInitialValues()
{
    AcademyStore store(RefreshGate::immediate());
    QVERIFY(store.courses().isEmpty());
    QCOMPARE(store.isSignedIn(), false);
    QCOMPARE(store.currentEmail(), QString());
    // The progress counters start at 3 of 4 before anything is loaded or started.
    QCOMPARE(store.completedCount(), qint64(3));
    QCOMPARE(store.totalCount(), qint64(4));
    QCOMPARE(store.statusMessage(), QString());
}

void TestAcademyStore::load_waitsForRefreshThenPublishesCatalogueInOrder()
{
    RefreshGate gate;
    AcademyStore store(gate.refresh());
    QSignalSpy loaded(&store, &AcademyStore::dataLoaded);

    store.loadData();
    // loadData only queues behind the gate, and the catalogue stays empty until the gate is
    // released.
    QCOMPARE(gate.waitingCount(), 1);
    QVERIFY(store.courses().isEmpty()); // nothing before the attestation attempt ends

    gate.release(true);
    // Releasing with success lets the load finish, and dataLoaded is emitted once.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 10000);

    const QList<IosAcademyCourse> expected {
        {"crs-vask", "VASK Adjudication & Evidence Bundles", "VASK Practitioner", 45, 6},
        {"crs-zef", "ZEF Adversarial Adjudication & Prioritization", "ZEF Specialist", 60, 8},
        {"crs-tuld", "TULD & MOSK Healthcare Payment Integrity", "Payment Integrity Lead", 40, 5},
        {"crs-brimloft", "Brimloft Cryptographic Chain of Custody", "Forensic Evidence Specialist", 30, 4},
    };
    // Comparing ids first shows an order problem plainly. The full comparison then checks every
    // field, in the order id, title, track, minutes, lessons.
    QCOMPARE(idsOf(store.courses()), idsOf(expected));
    QVERIFY(store.courses() == expected);
    // Loading touches nothing else.
    QCOMPARE(store.isSignedIn(), false);
    QCOMPARE(store.statusMessage(), QString());
}

void TestAcademyStore::signOut_keepsEmailStatusAndCourses()
{
    AcademyStore store(RefreshGate::immediate());
    store.signInWithEmail(QStringLiteral("ana@example.org"));
    store.loadData();
    QTRY_COMPARE_WITH_TIMEOUT(store.courses().size(), 4, 10000);
    // Index 2 is the TULD & MOSK course, which the status below names.
    store.startCourse(store.courses().at(2));

    store.signOut();
    QCOMPARE(store.isSignedIn(), false);
    QCOMPARE(store.currentEmail(), QStringLiteral("ana@example.org"));
    QCOMPARE(store.statusMessage(), QStringLiteral("Enrolled in TULD & MOSK Healthcare Payment Integrity."));
    QCOMPARE(store.courses().size(), 4);
    QCOMPARE(store.completedCount(), qint64(3));
    QCOMPARE(store.totalCount(), qint64(4));
}

void TestAcademyStore::startCourse_statusNamesLastStartedCourse()
{
    AcademyStore store(RefreshGate::immediate());
    store.loadData();
    QTRY_COMPARE_WITH_TIMEOUT(store.courses().size(), 4, 10000);
    store.startCourse(store.courses().at(0));
    // The second start replaces the first one's message.
    store.startCourse(store.courses().at(1));
    QCOMPARE(store.statusMessage(), QStringLiteral("Enrolled in ZEF Adversarial Adjudication & Prioritization."));
    // Starting changes neither the counters nor the catalogue.
    QCOMPARE(store.completedCount(), qint64(3));
    QCOMPARE(idsOf(store.courses()), QStringList({"crs-vask", "crs-zef", "crs-tuld", "crs-brimloft"}));
}

QTEST_GUILESS_MAIN(TestAcademyStore)
#include "tst_academystore.moc"
