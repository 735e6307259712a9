#pragma once

#include "portals/common/BuiltInPortalPage.h"

class CardColumn;
class QLabel;
class QLineEdit;
class QPushButton;
class SegmentedPicker;
class StatusLine;
class WalletStore;
struct IosWalletAsset;
struct IosWalletTx;

// The safekeeping balance and, one at a time, the holdings, the transfer form
// and the activity list. The form's fields write through to the store.
class WalletDashboardView final : public BuiltInPortalPage
{
    Q_OBJECT
public:
    explicit WalletDashboardView(WalletStore &store, QWidget *parent = nullptr);

    // The balance card's attestation line: the claim, or the grey line without a ticket.
    static const QString attestedText;
    static const QString unattestedText;

    // "$%,.2f" with thousands grouped: 24130.25 reads "$24,130.25".
    static QString formatTotal(double usd);
    // "%.2f": two decimals, no grouping.
    static QString formatAmount(double value);

private:
    QWidget *makeTransferForm();
    void redrawAssets();
    void redrawTxs();
    void showSection(int section);
    QWidget *assetRow(const IosWalletAsset &asset);
    QWidget *txRow(const IosWalletTx &tx);

    WalletStore &m_store;
    QLabel *m_total;
    SegmentedPicker *m_section;
    CardColumn *m_assets;
    QWidget *m_form;
    CardColumn *m_txs;
    QLineEdit *m_sendAsset = nullptr;
    QLineEdit *m_sendAmount = nullptr;
    QLineEdit *m_sendTarget = nullptr;
    StatusLine *m_sendStatus = nullptr;
};
