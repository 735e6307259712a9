#include "portals/academy/AcademyStore.h"
#include "security/attest/AttestClient.h"
#include "support/FakeAppAttestService.h"
#include "support/RefreshGate.h"
#include "support/TestHost.h"

#include "platform/Preferences.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

QStringList idsOf(const QList<IosAcademyCourse> &courses)
{
    QStringList ids;
    for (const IosAcademyCourse &course : courses)
        ids.append(course.id);
    return ids;
}

} // namespace

class TestAcademyStore final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void freshStore_hasInitialValues();
    void load_waitsForRefreshThenPublishesCatalogueInOrder();
    void load_publishesWhenRefreshFails();
    void load_publishesWhenHandshakeHostIsUnreachable();
    void load_repeatedOrOverlapping_replacesNeverAppends();
    void load_storeGoneWhileWaiting_doesNotPublish();
    void signIn_data();
    void signIn();
    void signIn_presetAddressComesFromSettings();
    void signOut_keepsEmailStatusAndCourses();
    void startCourse_statusNamesLastStartedCourse();
};

void TestAcademyStore::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("qel-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_academystore"));
}

void TestAcademyStore::cleanup()
{
    Preferences::remove(QStringLiteral("academy/studentEmail"));
}

void TestAcademyStore::freshStore_hasInitialValues()
{
    AcademyStore store(RefreshGate::immediate());
    QVERIFY(store.courses().isEmpty());
    QCOMPARE(store.isSignedIn(), false);
    QCOMPARE(store.currentEmail(), QString());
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
    QCOMPARE(gate.waitingCount(), 1);
    QVERIFY(store.courses().isEmpty()); // nothing before the attestation attempt ends

    gate.release(true);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 10000);

    const QList<IosAcademyCourse> expected {
        {"crs-vask", "VASK Adjudication & Evidence Bundles", "VASK Practitioner", 45, 6},
        {"crs-zef", "ZEF Adversarial Adjudication & Prioritization", "ZEF Specialist", 60, 8},
        {"crs-tuld", "TULD & MOSK Healthcare Payment Integrity", "Payment Integrity Lead", 40, 5},
        {"crs-brimloft", "Brimloft Cryptographic Chain of Custody", "Forensic Evidence Specialist", 30, 4},
    };
    QCOMPARE(idsOf(store.courses()), idsOf(expected));
    QVERIFY(store.courses() == expected);
    // Loading touches nothing else.
    QCOMPARE(store.isSignedIn(), false);
    QCOMPARE(store.statusMessage(), QString());
}

void TestAcademyStore::load_publishesWhenRefreshFails()
{
    RefreshGate gate;
    AcademyStore store(gate.refresh());
    QSignalSpy changed(&store, &AcademyStore::coursesChanged);
    store.loadData();
    gate.release(false);
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 10000);
    QCOMPARE(store.courses().size(), 4);
}

void TestAcademyStore::load_publishesWhenHandshakeHostIsUnreachable()
{
    // The real handshake client, against a host on which nothing listens.
    FakeAppAttestService service;
    AttestClient client({TestHost::unreachableBaseUrl(), QStringLiteral("qel-tests.academy"),
                            QStringLiteral("qel-appattest-key-id"), QStringLiteral("qel-appattest-ticket"),
                            QStringLiteral("qel-tests"), QStringLiteral("X-Academy-Attestation")},
        &service);
    AcademyStore store([&client] { return client.refresh(); });
    QSignalSpy loaded(&store, &AcademyStore::dataLoaded);
    store.loadData();
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 10000);
    QCOMPARE(idsOf(store.courses()), QStringList({"crs-vask", "crs-zef", "crs-tuld", "crs-brimloft"}));
}

void TestAcademyStore::load_repeatedOrOverlapping_replacesNeverAppends()
{
    RefreshGate gate;
    AcademyStore store(gate.refresh());
    QSignalSpy loaded(&store, &AcademyStore::dataLoaded);
    store.loadData();
    store.loadData();
    store.loadData();
    QCOMPARE(gate.waitingCount(), 3);
    gate.release(true); // all three runs end together
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 3, 10000);
    QCOMPARE(idsOf(store.courses()), QStringList({"crs-vask", "crs-zef", "crs-tuld", "crs-brimloft"}));

    store.loadData();
    gate.release(false);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 4, 10000);
    QCOMPARE(store.courses().size(), 4);
}

void TestAcademyStore::load_storeGoneWhileWaiting_doesNotPublish()
{
    RefreshGate gate;
    auto *store = new AcademyStore(gate.refresh());
    store->loadData();
    QCOMPARE(gate.waitingCount(), 1);
    delete store;
    gate.release(true); // must not touch the deleted store
    QTRY_COMPARE_WITH_TIMEOUT(gate.waitingCount(), 0, 10000);
}

void TestAcademyStore::signIn_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("email");

    // clang-format off
    QTest::newRow("empty e-mail gives the default student") << "email"   << ""                  << "student@academy.qel-halden.com";
    QTest::newRow("single blank is kept")                   << "email"   << " "                 << " ";
    QTest::newRow("typed e-mail is kept as typed")          << "email"   << " Ana@Example.org " << " Ana@Example.org ";
    QTest::newRow("platform account")                       << "account" << ""                  << "account.student@academy.qel-halden.com";
    QTest::newRow("demo student is the analyst")            << "preset"  << ""                  << "analyst@academy.qel-halden.com";
    // clang-format on
}

void TestAcademyStore::signIn()
{
    QFETCH(QString, action);
    QFETCH(QString, typed);
    QFETCH(QString, email);

    AcademyStore store(RefreshGate::immediate());
    // The e-mail is in place when the flag turns.
    QString emailWhenSignedIn;
    connect(&store, &AcademyStore::isSignedInChanged, this, [&] { emailWhenSignedIn = store.currentEmail(); });
    if (action == QLatin1String("email"))
        store.signInWithEmail(typed);
    else if (action == QLatin1String("account"))
        store.signInWithAccount();
    else
        store.signInWithPreset();
    QCOMPARE(store.isSignedIn(), true);
    QCOMPARE(store.currentEmail(), email);
    QCOMPARE(emailWhenSignedIn, email);
}

void TestAcademyStore::signIn_presetAddressComesFromSettings()
{
    Preferences::setText(QStringLiteral("academy/studentEmail"), QStringLiteral("learner@college.example"));
    AcademyStore store(RefreshGate::immediate());
    store.signInWithEmail(QString());
    QCOMPARE(store.currentEmail(), QStringLiteral("learner@college.example"));
}

void TestAcademyStore::signOut_keepsEmailStatusAndCourses()
{
    AcademyStore store(RefreshGate::immediate());
    store.signInWithEmail(QStringLiteral("ana@example.org"));
    store.loadData();
    QTRY_COMPARE_WITH_TIMEOUT(store.courses().size(), 4, 10000);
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
    store.startCourse(store.courses().at(1));
    QCOMPARE(store.statusMessage(), QStringLiteral("Enrolled in ZEF Adversarial Adjudication & Prioritization."));
    // Starting changes neither the counters nor the catalogue.
    QCOMPARE(store.completedCount(), qint64(3));
    QCOMPARE(idsOf(store.courses()), QStringList({"crs-vask", "crs-zef", "crs-tuld", "crs-brimloft"}));
}

QTEST_GUILESS_MAIN(TestAcademyStore)
#include "tst_academystore.moc"
