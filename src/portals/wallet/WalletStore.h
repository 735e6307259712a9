#pragma once

#include "IosWalletAsset.h"
#include "IosWalletTx.h"
#include "portals/common/BuiltInPortalStore.h"

#include <QList>
#include <QString>

// The wallet portal's state: holdings, activity and the transfer form. A
// transfer only confirms on the status line: nothing moves and no host is asked.
class WalletStore final : public BuiltInPortalStore
{
    Q_OBJECT
    Q_PROPERTY(QList<IosWalletAsset> assets READ assets WRITE setAssets NOTIFY assetsChanged)
    Q_PROPERTY(QList<IosWalletTx> txs READ txs WRITE setTxs NOTIFY txsChanged)
    Q_PROPERTY(double totalUsd READ totalUsd NOTIFY assetsChanged)
    Q_PROPERTY(QString sendAsset READ sendAsset WRITE setSendAsset NOTIFY sendAssetChanged)
    Q_PROPERTY(QString sendAmount READ sendAmount WRITE setSendAmount NOTIFY sendAmountChanged)
    Q_PROPERTY(QString sendTarget READ sendTarget WRITE setSendTarget NOTIFY sendTargetChanged)
    Q_PROPERTY(QString sendStatusMessage READ sendStatusMessage NOTIFY sendStatusMessageChanged)

public:
    explicit WalletStore(Refresh refresh = {}, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(WalletStore)

    static WalletStore &shared();

    QList<IosWalletAsset> assets() const { return m_assets; }
    void setAssets(const QList<IosWalletAsset> &assets);
    QList<IosWalletTx> txs() const { return m_txs; }
    void setTxs(const QList<IosWalletTx> &txs);
    // The holdings' dollar values added left to right from 0.0, as they stand now.
    double totalUsd() const;

    QString sendAsset() const { return m_sendAsset; }
    void setSendAsset(const QString &text);
    QString sendAmount() const { return m_sendAmount; }
    void setSendAmount(const QString &text);
    QString sendTarget() const { return m_sendTarget; }
    void setSendTarget(const QString &text);
    QString sendStatusMessage() const { return m_sendStatusMessage; }

    // "Sign & Transfer": whatever the form holds, only the status line changes.
    void signAndTransfer();

    static QList<IosWalletAsset> builtInAssets();
    static QList<IosWalletTx> builtInTxs();

Q_SIGNALS:
    void assetsChanged();
    void txsChanged();
    void sendAssetChanged();
    void sendAmountChanged();
    void sendTargetChanged();
    void sendStatusMessageChanged();

protected:
    void publishBuiltInData() override;

private:
    QList<IosWalletAsset> m_assets;
    QList<IosWalletTx> m_txs;
    QString m_sendAsset = QStringLiteral("QEL");
    QString m_sendAmount;
    QString m_sendTarget;
    QString m_sendStatusMessage;
};
