/*
 * Tests the wallet store's visible state from the outside: its starting values, a load that waits
 * on a refresh gate before publishing holdings and activity, how totalUsd sums the asset list,
 * what signAndTransfer changes, and what survives a sign-out followed by a preset sign-in. Most
 * tests build the store on an immediate gate; one holds the refresh in a RefreshGate until
 * release. The load helper blocks on dataLoaded, and cleanup removes the stored "wallet"
 * preference after each test.
 */
#include "platform/Preferences.h"
#include "portals/wallet/WalletStore.h"
#include "support/RecordIds.h"
#include "support/RefreshGate.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// Keeps list order, so a compare checks order as well as content and prints readable symbols on
// failure.
QStringList symbolsOf(const QList<IosWalletAsset> &assets)
{
    QStringList symbols;
    for (const IosWalletAsset &asset : assets)
        symbols.append(asset.symbol);
    return symbols;
}

// The spy is attached before loadData so an emission during the call is still counted; it then
// waits up to 10000 ms for exactly one dataLoaded.
void load(WalletStore &store)
{
    QSignalSpy loaded(&store, &WalletStore::dataLoaded);
    store.loadData();
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 10000);
}

// Name equals symbol and amount is 1.0, so in the sum tests only usdValue differs between
// holdings.
IosWalletAsset holding(const QString &symbol, double usdValue)
{
    return {symbol, symbol, 1.0, usdValue, QStringLiteral("QEL L1")};
}

} // namespace

class TestWalletStore final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void freshStore_hasInitialValues();
    void load_waitsForRefreshThenPublishesHoldingsAndActivity();
    void totalUsd_addsLeftToRightAsListStands();
    void signAndTransfer_emptyForm_onlyStatusChanges();
    void lockThenDemo_keepsFormStatusAndLists();
};

void TestWalletStore::initTestCase()
{
    // Test mode moves QStandardPaths writable locations to test directories, and the organization
    // and application names set below become part of those paths.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("qel-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_walletstore"));
}

void TestWalletStore::cleanup()
{
    // Runs after every test, so a sign-in or form stored under "wallet" by one test cannot change
    // the starting values another test checks.
    Preferences::remove(QStringLiteral("wallet"));
}

void TestWalletStore::freshStore_hasInitialValues()
{
    WalletStore store(RefreshGate::immediate());
    QVERIFY(store.assets().isEmpty());
    QVERIFY(store.txs().isEmpty());
    QCOMPARE(store.totalUsd(), 0.0);
    QCOMPARE(store.isSignedIn(), false);
    QCOMPARE(store.currentEmail(), QString());
    QCOMPARE(store.sendAsset(), QStringLiteral("QEL"));
    QCOMPARE(store.sendAmount(), QString());
    QCOMPARE(store.sendTarget(), QString());
    QCOMPARE(store.sendStatusMessage(), QString());
}

void TestWalletStore::load_waitsForRefreshThenPublishesHoldingsAndActivity()
{
    // A default gate holds each refresh until release; waitingCount of 1 shows loadData parked one
    // refresh while the lists stay empty.
    RefreshGate gate;
    WalletStore store(gate.refresh());
    QSignalSpy loaded(&store, &WalletStore::dataLoaded);
    store.loadData();
    QCOMPARE(gate.waitingCount(), 1);
    QVERIFY(store.assets().isEmpty());
    QCOMPARE(store.totalUsd(), 0.0);

    // release(true) lets the parked refresh succeed; dataLoaded may arrive through the event loop,
    // hence the polling compare.
    gate.release(true);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 10000);

    const QList<IosWalletAsset> expectedAssets {
        {"QEL", "QEL Halden Native", 12540.5, 6270.25, "QEL L1"},
        {"ETH", "Ethereum Wrap", 1.85, 5920.0, "Bridge"},
        {"USDC", "USD Coin Vault", 4500.0, 4500.0, "QEL L1"},
        {"BTC", "Bitcoin Wrap", 0.12, 7440.0, "Bridge"},
    };
    const QList<IosWalletTx> expectedTxs {
        {"tx-1", "RECEIVE", "QEL", 500.0, "0x4f...91a2", "Today 14:22", "CONFIRMED"},
        {"tx-2", "SEND", "USDC", 250.0, "0x12...c3d4", "Yesterday 09:15", "CONFIRMED"},
    };
    QCOMPARE(symbolsOf(store.assets()), QStringList({"QEL", "ETH", "USDC", "BTC"}));
    QVERIFY(store.assets() == expectedAssets);
    QCOMPARE(idsOf(store.txs()), QStringList({"tx-1", "tx-2"}));
    QVERIFY(store.txs() == expectedTxs);
    // 6270.25 + 5920 + 4500 + 7440 = 24130.25, the usdValue fields of the four expected assets.
    QCOMPARE(store.totalUsd(), 24130.25);
    // The form and the sign-in are untouched by loading.
    QCOMPARE(store.sendAsset(), QStringLiteral("QEL"));
    QCOMPARE(store.isSignedIn(), false);
}

void TestWalletStore::totalUsd_addsLeftToRightAsListStands()
{
    WalletStore store(RefreshGate::immediate());
    // In binary floating point 1e17 + 1 is 1e17 again, so only a left-to-right
    // sum gives 0 here; any other order gives 1.
    store.setAssets({holding("A", 1e17), holding("B", 1.0), holding("C", -1e17)});
    // 1e17 + 1 rounds back to 1e17, then minus 1e17 gives 0.
    QCOMPARE(store.totalUsd(), 0.0);
    store.setAssets({holding("B", 1.0), holding("A", 1e17), holding("C", -1e17)});
    // 1 + 1e17 also rounds to 1e17, so this order still ends at 0.
    QCOMPARE(store.totalUsd(), 0.0);
    store.setAssets({holding("A", 1e17), holding("C", -1e17), holding("B", 1.0)});
    // 1e17 - 1e17 is exactly 0, so the trailing 1 survives and the sum is 1.
    QCOMPARE(store.totalUsd(), 1.0);
    store.setAssets({});
    // An empty list sums to 0, not to a stale total.
    QCOMPARE(store.totalUsd(), 0.0);
}

void TestWalletStore::signAndTransfer_emptyForm_onlyStatusChanges()
{
    WalletStore store(RefreshGate::immediate());
    load(store);
    // An empty asset shows the broadcast message does not depend on the chosen asset.
    store.setSendAsset(QString());
    // Spies start after load so only emissions from signAndTransfer are counted.
    QSignalSpy txsChanged(&store, &WalletStore::txsChanged);
    QSignalSpy assetsChanged(&store, &WalletStore::assetsChanged);

    store.signAndTransfer();
    QCOMPARE(store.sendStatusMessage(), QStringLiteral("Transaction broadcast to QEL L1 network."));
    QCOMPARE(store.txs().size(), 2);
    QCOMPARE(store.totalUsd(), 24130.25);
    // Zero emissions: no transaction is appended and no balance changes.
    QCOMPARE(txsChanged.size(), 0);
    QCOMPARE(assetsChanged.size(), 0);
    QCOMPARE(store.sendAsset(), QString());

    // Any form content is accepted and kept as typed.
    store.setSendAsset(QStringLiteral("DOGE"));
    store.setSendAmount(QStringLiteral("-99999999"));
    store.setSendTarget(QStringLiteral("not an address"));
    store.signAndTransfer();
    QCOMPARE(store.sendStatusMessage(), QStringLiteral("Transaction broadcast to QEL L1 network."));
    QCOMPARE(store.sendAmount(), QStringLiteral("-99999999"));
    QCOMPARE(store.txs().size(), 2);
}

void TestWalletStore::lockThenDemo_keepsFormStatusAndLists()
{
    WalletStore store(RefreshGate::immediate());
    // Signing in before load gives an email that the later sign-out is expected to keep.
    store.signInWithEmail(QStringLiteral("kim@fund.example"));
    load(store);
    store.setSendAsset(QStringLiteral("ETH"));
    store.setSendAmount(QStringLiteral("0.5"));
    store.setSendTarget(QStringLiteral("0xabc"));
    store.signAndTransfer();

    store.signOut();
    QCOMPARE(store.isSignedIn(), false);
    // signOut clears the signed-in flag but leaves the email in place.
    QCOMPARE(store.currentEmail(), QStringLiteral("kim@fund.example"));
    store.signInWithPreset();
    QCOMPARE(store.sendAsset(), QStringLiteral("ETH"));
    QCOMPARE(store.sendAmount(), QStringLiteral("0.5"));
    QCOMPARE(store.sendTarget(), QStringLiteral("0xabc"));
    QCOMPARE(store.sendStatusMessage(), QStringLiteral("Transaction broadcast to QEL L1 network."));
    QCOMPARE(store.assets().size(), 4);
}

QTEST_GUILESS_MAIN(TestWalletStore)
#include "tst_walletstore.moc"
