// The sales root never waits on the secure store. Under a Secret Service that
// takes the bus name and never answers, the screen the settings call for is there
// at once; a stored session whose cookie cannot be read falls back to sign-in.
#include "SalesRig.h"

#include "portals/sales/SalesRootView.h"
#include "support/PrivateSessionBus.h"
#include "ui/PortalRootView.h"
#include "ui/Style.h"

#include <QApplication>
#include <QProcess>
#include <QTest>

#include <cstdio>

namespace {

const char *screenOf(const SalesRootView &root)
{
    return root.portal()->isShowingMain() ? "dashboard" : "sign-in";
}

// A child on the hung service's bus: which screen shows as the root is built, and
// after the stored cookie has been tried; a deals fetch made at once must wait for
// that read and never go out without the cookie.
int childRoot(int argc, char *argv[], bool signedIn)
{
    QApplication app(argc, argv);
    useTestSettings();
    clearTestSettings();
    if (signedIn)
        QSettings().setValue(QLatin1String(SalesStore::emailSettingKey), QStringLiteral("ae@qel-halden.com"));
    Style::applyApplicationStyle();

    TestHost host;
    if (!host.start())
        return 2;
    FakeAppAttestService attestService;
    HttpClient http;
    AttestClient::Config config = SalesAttest::configFor(host.baseUrl());
    config.service = QStringLiteral("com.qelhalden.test-hung.sales.appattest");
    AttestClient attest(config, &attestService, &http);
    SalesStore store(
        HostConfig({{HostConfig::Role::Sales, host.baseUrl()}}), &http, &attest, SecureStore(config.service));
    SalesRootView root(&store, []() -> QCoro::Task<bool> { co_return false; });
    root.resize(520, 740);
    root.show();
    std::printf("at once: %s\n", screenOf(root));

    const bool fetched = TestTasks::waitFor(store.fetchDeals());
    std::printf("fetch finished: %d\n", int(fetched));
    std::printf("after the read: %s, restoring %d\n", screenOf(root), int(store.isRestoring()));
    std::printf("requests: %d\n", int(host.requests().size()));
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestSalesHungKeyring final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void root_showsScreenAtOnce_data();
    void root_showsScreenAtOnce();
};

void TestSalesHungKeyring::root_showsScreenAtOnce_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QStringList>("expected");
    // clang-format off
    QTest::newRow("nobody signed in: the form") << false << QStringList{
        "at once: sign-in", "fetch finished: 1", "after the read: sign-in, restoring 0", "requests: 1", "exit: 0"};
    QTest::newRow("somebody signed in: the dashboard, then sign-in when the cookie cannot be read") << true << QStringList{
        "at once: dashboard", "fetch finished: 1", "after the read: sign-in, restoring 0", "requests: 0", "exit: 0"};
    // clang-format on
}

void TestSalesHungKeyring::root_showsScreenAtOnce()
{
    QFETCH(bool, signedIn);
    QFETCH(QStringList, expected);

    PrivateSessionBus bus;
    QVERIFY(bus.start());
    QProcess service;
    QByteArray said;
    QVERIFY(bus.startHungSecretService(service, said));

    QProcess child;
    QProcessEnvironment environment = bus.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--root"), signedIn ? QStringLiteral("1") : QStringLiteral("0")});
    QVERIFY(child.waitForFinished(60000));
    QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.append(QStringLiteral("exit: %1").arg(child.exitCode()));
    QCOMPARE(lines, expected);

    service.kill();
    service.waitForFinished();
}

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--hung-secret-service") == 0)
        return PrivateSessionBus::runHungSecretService();
    if (argc > 2 && qstrcmp(argv[1], "--root") == 0)
        return childRoot(argc, argv, qstrcmp(argv[2], "1") == 0);

    QCoreApplication app(argc, argv);
    TestSalesHungKeyring test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sales_hungkeyring.moc"
