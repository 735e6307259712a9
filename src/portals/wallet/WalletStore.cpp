/*
 * Holds the wallet's holdings, activity and transfer-form texts, with a notify signal for each.
 * publishBuiltInData fills the two lists through their setters, so any bound view redraws. The
 * form setters emit only on a real change. That keeps the two-way field bindings from firing
 * twice.
 */
#include "WalletStore.h"

namespace {

// Three pairs of a settings key and an email text, handed to the base store at construction.
BuiltInPortalStore::SignInAddresses walletAddresses()
{
    return {
        {QStringLiteral("wallet/holderEmail"), QStringLiteral("holder@wallet.qel-halden.com")},
        {QStringLiteral("wallet/accountEmail"), QStringLiteral("account.holder@wallet.qel-halden.com")},
        {QStringLiteral("wallet/demoEmail"), QStringLiteral("demo@wallet.qel-halden.com")},
    };
}

} // namespace

WalletStore::WalletStore(Refresh refresh, QObject *parent)
    : BuiltInPortalStore(walletAddresses(), std::move(refresh), parent)
{ }

WalletStore &WalletStore::shared()
{
    // Lives for the whole process; never destroyed behind a running load.
    static WalletStore *store = new WalletStore;
    return *store;
}

// Emits on every call, even when the new list equals the old one. This signal also notifies
// totalUsd.
void WalletStore::setAssets(const QList<IosWalletAsset> &assets)
{
    m_assets = assets;
    Q_EMIT assetsChanged();
}

void WalletStore::setTxs(const QList<IosWalletTx> &txs)
{
    m_txs = txs;
    Q_EMIT txsChanged();
}

// An empty list gives 0.0. The built-in holdings give 6270.25 + 5920.0 + 4500.0 + 7440.0 =
// 24130.25.
double WalletStore::totalUsd() const
{
    double total = 0.0;
    for (const IosWalletAsset &asset : m_assets)
        total += asset.usdValue;
    return total;
}

void WalletStore::setSendAsset(const QString &text)
{
    // An equal text returns without emitting, so a field echoing the store's own value triggers
    // nothing.
    if (m_sendAsset == text)
        return;
    m_sendAsset = text;
    Q_EMIT sendAssetChanged();
}

void WalletStore::setSendAmount(const QString &text)
{
    if (m_sendAmount == text)
        return;
    m_sendAmount = text;
    Q_EMIT sendAmountChanged();
}

void WalletStore::setSendTarget(const QString &text)
{
    if (m_sendTarget == text)
        return;
    m_sendTarget = text;
    Q_EMIT sendTargetChanged();
}

void WalletStore::signAndTransfer()
{
    const QString message = QStringLiteral("Transaction broadcast to QEL L1 network.");
    // A second click sets the same text, so it emits nothing.
    if (m_sendStatusMessage == message)
        return;
    m_sendStatusMessage = message;
    Q_EMIT sendStatusMessageChanged();
}

QList<IosWalletAsset> WalletStore::builtInAssets()
{
    // Each entry lists symbol, name, balance, dollar value and network, in that order.
    return {
        {QStringLiteral("QEL"), QStringLiteral("QEL Halden Native"), 12540.5, 6270.25, QStringLiteral("QEL L1")},
        {QStringLiteral("ETH"), QStringLiteral("Ethereum Wrap"), 1.85, 5920.0, QStringLiteral("Bridge")},
        {QStringLiteral("USDC"), QStringLiteral("USD Coin Vault"), 4500.0, 4500.0, QStringLiteral("QEL L1")},
        {QStringLiteral("BTC"), QStringLiteral("Bitcoin Wrap"), 0.12, 7440.0, QStringLiteral("Bridge")},
    };
}

QList<IosWalletTx> WalletStore::builtInTxs()
{
    return {
        {QStringLiteral("tx-1"), QStringLiteral("RECEIVE"), QStringLiteral("QEL"), 500.0, QStringLiteral("0x4f...91a2"),
            QStringLiteral("Today 14:22"), QStringLiteral("CONFIRMED")},
        {QStringLiteral("tx-2"), QStringLiteral("SEND"), QStringLiteral("USDC"), 250.0, QStringLiteral("0x12...c3d4"),
            QStringLiteral("Yesterday 09:15"), QStringLiteral("CONFIRMED")},
    };
}

void WalletStore::publishBuiltInData()
{
    // Assets go first, then transactions. Each setter emits its own signal.
    setAssets(builtInAssets());
    setTxs(builtInTxs());
}
