/*
 * Builds the wallet dashboard: a balance card with an attestation line, then a three-way picker
 * that shows one of the holdings column, the transfer form or the activity column. The view keeps
 * no data of its own. It redraws the columns from the store on assetsChanged and txsChanged, and
 * it binds the form fields both ways to the store's texts. The transfer button calls the store
 * directly. The constructor must build the form before the first showSection call, because
 * showSection reads m_form.
 */
#include "WalletDashboardView.h"

#include "WalletStore.h"
#include "portals/common/CardColumn.h"
#include "portals/common/SegmentedPicker.h"
#include "portals/common/StatusLine.h"
#include "ui/Card.h"
#include "ui/NumberText.h"
#include "ui/Style.h"
#include "ui/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

using Style::TextStyle;

namespace {

// Besides drawing the icon, keeps the symbol name and colour on the label as the dynamic
// properties "symbol" and "tint".
QLabel *symbolLabel(const QString &symbol, const QColor &color, const QString &accessibleName, QWidget *parent)
{
    QLabel *icon = SymbolIcon::label(symbol, color, 22, accessibleName, parent);
    icon->setProperty("symbol", symbol);
    icon->setProperty("tint", color);
    return icon;
}

// Returns the same label, so it can be wrapped inline inside an addWidget call.
QLabel *unwrapped(QLabel *label)
{
    label->setWordWrap(false);
    return label;
}

// The layout has no parent; the caller must add it with addLayout, which takes ownership.
QVBoxLayout *stack(Qt::Alignment alignment)
{
    auto *layout = new QVBoxLayout;
    layout->setSpacing(2);
    layout->setAlignment(alignment);
    return layout;
}

// Binds a field to one text of the store both ways: every edit is written at
// once, and the field follows the store.
void bindField(QLineEdit *field, WalletStore &store, QString (WalletStore::*read)() const,
    void (WalletStore::*write)(const QString &), void (WalletStore::*changed)())
{
    // The first connection uses textEdited, which fires only on user edits and never on setText,
    // so the store's echo back cannot loop. The text check before setText leaves the field, and
    // its cursor, untouched when the store already holds the same text.
    field->setText((store.*read)());
    QObject::connect(
        field, &QLineEdit::textEdited, &store, [&store, write](const QString &text) { (store.*write)(text); });
    QObject::connect(&store, changed, field, [field, &store, read] {
        const QString text = (store.*read)();
        if (field->text() != text)
            field->setText(text);
    });
}

} // namespace

const QString WalletDashboardView::attestedText = QStringLiteral("Hardware Attestation & Vault Wrap Active");
const QString WalletDashboardView::unattestedText = QStringLiteral("Device attestation unavailable");

WalletDashboardView::WalletDashboardView(WalletStore &store, QWidget *parent)
    : BuiltInPortalPage(store, QStringLiteral("Wallet"), QStringLiteral("Lock"), parent)
    , m_store(store)
    , m_total(new QLabel)
    , m_section(new SegmentedPicker(
          QStringLiteral("Section"), {QStringLiteral("Assets"), QStringLiteral("Send"), QStringLiteral("Activity")}))
    , m_assets(new CardColumn(12))
    , m_txs(new CardColumn(10))
{
    // The card background is the primary tint at 5% opacity.
    QColor wash = Style::primaryTint();
    wash.setAlphaF(0.05f);
    auto *balance = new Card(wash, 12, 6);
    balance->addWidget(Style::label(
        QStringLiteral("Total Safekeeping Balance"), TextStyle::Caption, QFont::Normal, Style::secondaryLabel()));
    QFont totalFont = Style::font(TextStyle::Body, QFont::Bold);
    // The total uses the bold Body font, enlarged to 34 pixels.
    totalFont.setPixelSize(34);
    m_total->setFont(totalFont);
    // Plain text, so the formatted amount is never read as rich text.
    m_total->setTextFormat(Qt::PlainText);
    m_total->setAccessibleDescription(QStringLiteral("Total Safekeeping Balance"));
    balance->addWidget(m_total);
    // The claim only when this run's handshake earned a ticket; a device that could
    // not attest says so in grey instead.
    auto *attested = new QWidget(balance);
    auto *attestedRow = new QHBoxLayout(attested);
    attestedRow->setContentsMargins(0, 0, 0, 0);
    attestedRow->setSpacing(6);
    attestedRow->addWidget(
        symbolLabel(QStringLiteral("checkmark.shield.fill"), Style::green(), QStringLiteral("Protected"), attested), 0,
        Qt::AlignVCenter);
    attestedRow->addWidget(Style::label(attestedText, TextStyle::Caption), 1, Qt::AlignVCenter);
    balance->addWidget(attested);
    auto *unattested = new QWidget(balance);
    auto *unattestedRow = new QHBoxLayout(unattested);
    unattestedRow->setContentsMargins(0, 0, 0, 0);
    unattestedRow->setSpacing(6);
    unattestedRow->addWidget(symbolLabel(QStringLiteral("shield.lefthalf.filled"), Style::secondaryLabel(),
                                 QStringLiteral("Not attested"), unattested),
        0, Qt::AlignVCenter);
    unattestedRow->addWidget(
        Style::label(unattestedText, TextStyle::Caption, QFont::Normal, Style::secondaryLabel()), 1, Qt::AlignVCenter);
    balance->addWidget(unattested);
    // Both rows are always built. The store's flag is read on every call, so exactly one row is
    // visible: now, and after each isDeviceAttestedChanged.
    const auto showAttestation = [this, attested, unattested] {
        attested->setVisible(m_store.isDeviceAttested());
        unattested->setVisible(!m_store.isDeviceAttested());
    };
    showAttestation();
    connect(&store, &BuiltInPortalStore::isDeviceAttestedChanged, this, showAttestation);
    content()->addWidget(balance);

    // All three section widgets are added in this order. Only their visibility decides which one
    // shows.
    content()->addWidget(m_section);
    content()->addWidget(m_assets);
    // Must be assigned before showSection(0) below, which dereferences m_form.
    m_form = makeTransferForm();
    content()->addWidget(m_form);
    content()->addWidget(m_txs);

    // The picker's indices follow its labels: 0 is Assets, 1 is Send, 2 is Activity.
    connect(m_section, &SegmentedPicker::currentIndexChanged, this, &WalletDashboardView::showSection);
    connect(&store, &WalletStore::assetsChanged, this, &WalletDashboardView::redrawAssets);
    connect(&store, &WalletStore::txsChanged, this, &WalletDashboardView::redrawTxs);
    // The store's signals fire only on later changes, so the first draw and the first section are
    // set here by hand.
    redrawAssets();
    redrawTxs();
    showSection(0);
}

QWidget *WalletDashboardView::makeTransferForm()
{
    auto *form = new Card(Style::cardBackground(), 10, 12);
    form->addWidget(Style::label(QStringLiteral("Send Assets"), TextStyle::Headline));

    // Each placeholder also serves as the field's accessible name. The field goes into the form
    // card in call order: asset, amount, recipient.
    auto field = [form](const QString &placeholder) {
        auto *edit = new QLineEdit;
        edit->setPlaceholderText(placeholder);
        edit->setAccessibleName(placeholder);
        form->addWidget(edit);
        return edit;
    };
    m_sendAsset = field(QStringLiteral("Asset (QEL, USDC, ETH)"));
    m_sendAmount = field(QStringLiteral("Amount"));
    m_sendTarget = field(QStringLiteral("Recipient Address (0x...)"));
    bindField(
        m_sendAsset, m_store, &WalletStore::sendAsset, &WalletStore::setSendAsset, &WalletStore::sendAssetChanged);
    bindField(
        m_sendAmount, m_store, &WalletStore::sendAmount, &WalletStore::setSendAmount, &WalletStore::sendAmountChanged);
    bindField(
        m_sendTarget, m_store, &WalletStore::sendTarget, &WalletStore::setSendTarget, &WalletStore::sendTargetChanged);

    // Starts with the store's current message and follows every sendStatusMessageChanged.
    m_sendStatus = new StatusLine;
    m_sendStatus->setMessage(m_store.sendStatusMessage());
    connect(&m_store, &WalletStore::sendStatusMessageChanged, m_sendStatus,
        [this] { m_sendStatus->setMessage(m_store.sendStatusMessage()); });
    form->addWidget(m_sendStatus);

    // "&&": a single ampersand would turn into a keyboard mnemonic.
    auto *transfer = new QPushButton(QStringLiteral("Sign && Transfer"));
    // Accessible names take no mnemonics, so this one keeps a single ampersand.
    transfer->setAccessibleName(QStringLiteral("Sign & Transfer"));
    Style::makeProminent(transfer);
    // The click goes straight to the store. The view never reads the three fields itself.
    connect(transfer, &QPushButton::clicked, &m_store, &WalletStore::signAndTransfer);
    // Left-aligned in the card, so the button keeps its own width instead of stretching.
    form->content()->addWidget(transfer, 0, Qt::AlignLeft);
    return form;
}

// The en-US locale is fixed, so the grouping is always commas and a point, whatever the system
// locale is. The built-in holdings add up to 24130.25, which shows as "$24,130.25". A negative
// total gives "$-1,234.00".
QString WalletDashboardView::formatTotal(double usd)
{
    return QLatin1Char('$') + QLocale(QLocale::English, QLocale::UnitedStates).toString(usd, 'f', 2);
}

QString WalletDashboardView::formatAmount(double value)
{
    return NumberText::fixed(value, 2);
}

// Any index other than 0 or 1, including a negative one, shows the activity column.
void WalletDashboardView::showSection(int section)
{
    m_assets->setVisible(section == 0);
    m_form->setVisible(section == 1);
    m_txs->setVisible(section != 0 && section != 1);
}

// The total shares assetsChanged with the list, so both are recomputed together. Every call builds
// all rows anew from the store's current list.
void WalletDashboardView::redrawAssets()
{
    m_total->setText(formatTotal(m_store.totalUsd()));
    QList<QWidget *> rows;
    for (const IosWalletAsset &asset : m_store.assets())
        rows.append(assetRow(asset));
    m_assets->setRows(rows);
}

void WalletDashboardView::redrawTxs()
{
    QList<QWidget *> rows;
    for (const IosWalletTx &tx : m_store.txs())
        rows.append(txRow(tx));
    m_txs->setRows(rows);
}

// The row is laid out as icon, then symbol over name, then a stretch, then balance over dollar
// value. The dollar value uses formatAmount, so it is not grouped: 5920.0 shows "$5920.00", while
// the total is grouped.
QWidget *WalletDashboardView::assetRow(const IosWalletAsset &asset)
{
    auto *card = new Card(Style::cardBackground(), 10, 0);
    card->setAccessibleName(asset.symbol);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(symbolLabel(QStringLiteral("circle.circle.fill"), Style::primaryTint(), asset.symbol, card), 0,
        Qt::AlignVCenter);

    auto *left = stack(Qt::AlignLeft | Qt::AlignVCenter);
    left->addWidget(unwrapped(Style::label(asset.symbol, TextStyle::Headline)));
    left->addWidget(unwrapped(Style::label(asset.name, TextStyle::Caption, QFont::Normal, Style::secondaryLabel())));
    row->addLayout(left);
    // The stretch pushes the right-hand column against the card's edge.
    row->addStretch(1);

    auto *right = stack(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(
        unwrapped(Style::label(formatAmount(asset.balance) + QLatin1Char(' ') + asset.symbol, TextStyle::Headline)), 0,
        Qt::AlignRight);
    right->addWidget(unwrapped(Style::label(QLatin1Char('$') + formatAmount(asset.usdValue), TextStyle::Caption,
                         QFont::Normal, Style::secondaryLabel())),
        0, Qt::AlignRight);
    row->addLayout(right);
    card->addLayout(row);
    return card;
}

// Only a type of exactly "SEND" gets the red up-arrow. "RECEIVE" and any other text get the green
// down-arrow. The timestamp is not drawn.
QWidget *WalletDashboardView::txRow(const IosWalletTx &tx)
{
    auto *card = new Card(Style::cardBackground(), 10, 0);
    // Type and asset joined by a space, for example "SEND USDC". The same text is used as the
    // headline.
    card->setAccessibleName(tx.type + QLatin1Char(' ') + tx.asset);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    if (tx.isOutgoing())
        row->addWidget(symbolLabel(QStringLiteral("arrow.up.right"), Style::red(), QStringLiteral("Outgoing"), card), 0,
            Qt::AlignVCenter);
    else
        row->addWidget(symbolLabel(QStringLiteral("arrow.down.left"), Style::green(), QStringLiteral("Incoming"), card),
            0, Qt::AlignVCenter);

    auto *left = stack(Qt::AlignLeft | Qt::AlignVCenter);
    left->addWidget(unwrapped(Style::label(tx.type + QLatin1Char(' ') + tx.asset, TextStyle::Headline)));
    auto *target = unwrapped(Style::label(tx.target, TextStyle::Caption));
    // The shortened address is set in a monospaced font.
    target->setFont(Style::monospacedFont(TextStyle::Caption));
    left->addWidget(target);
    row->addLayout(left);
    row->addStretch(1);

    auto *right = stack(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(
        unwrapped(Style::label(formatAmount(tx.amount) + QLatin1Char(' ') + tx.asset, TextStyle::Subheadline)), 0,
        Qt::AlignRight);
    right->addWidget(unwrapped(Style::label(tx.status, TextStyle::Caption2, QFont::Normal, Style::secondaryLabel())), 0,
        Qt::AlignRight);
    row->addLayout(right);
    card->addLayout(row);
    return card;
}
