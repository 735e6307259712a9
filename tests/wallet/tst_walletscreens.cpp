/*
 * Drives the wallet portal's widgets through clicks and key presses and checks what WalletRootView
 * shows for a given WalletStore. Each test builds a store, may sign it in, and shows a root window
 * through WidgetProbe::showWindow. It then finds labels, fields, buttons and row cards by their
 * text. A RefreshGate instance holds each store refresh until release(), so the screen can be
 * inspected mid-refresh and the attestation result chosen; the other tests use
 * RefreshGate::immediate(). The section picker switches between Assets, Send and Activity, and the
 * send fields and status survive a lock.
 */
#include "builtinportals/BuiltInPortals.h"
#include "platform/HostConfig.h"
#include "portals/common/SegmentedPicker.h"
#include "portals/wallet/WalletDashboardView.h"
#include "portals/wallet/WalletRootView.h"
#include "portals/wallet/WalletStore.h"
#include "support/FakeAccountSignIn.h"
#include "support/RefreshGate.h"
#include "support/WidgetProbe.h"
#include "ui/Card.h"
#include "ui/NavigationStack.h"
#include "ui/PortalRootView.h"
#include "ui/PortalSignInView.h"
#include "ui/Style.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace WidgetProbe;

namespace {

// Visible row cards (holdings or activity), top to bottom.
QList<Card *> visibleRows(QWidget *root)
{
    // Tests wait on this count to know the dashboard has loaded: 4 holdings rows or 2 activity
    // entries from the preset data.
    return namedCards(root);
}

// A row's icon is told apart from its text labels by carrying a symbol property; the first such
// label is returned, or null when the row has none.
QLabel *iconIn(QWidget *row)
{
    for (QLabel *label : row->findChildren<QLabel *>()) {
        if (label->property("symbol").isValid())
            return label;
    }
    return nullptr;
}

void selectSection(QWidget *root, int section)
{
    SegmentedPicker *picker = BuiltInPortals::visiblePicker(root);
    QVERIFY(picker);
    // Clicking the segment takes the same path a user takes, and the index check confirms the
    // picker accepted it before the test reads the section.
    QTest::mouseClick(picker->segment(section), Qt::LeftButton);
    QCOMPARE(picker->currentIndex(), section);
}

// Clears a field the way a user does, so the edit is written through.
void clearByKeyboard(QLineEdit *field)
{
    field->setFocus();
    // Key presses, unlike QLineEdit::setText, also raise textEdited, the signal QLineEdit emits
    // only for user edits.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
}

} // namespace

class TestWalletScreens final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void formats_data();
    void formats();
    void signIn_showsPortalTexts_addressNotShownAfter();
    void dashboard_balanceAndFirstHoldingsRow();
    void dashboard_beforeRefreshEnds_zeroTotalAndEmptyLists();
    void attestationLine_claimsOnlyWhatTheHandshakeEarned();
    void activity_sendRedOutgoing_restGreenIncoming();
    void activity_lowerCaseSend_drawnAsIncoming();
    void transfer_emptyFields_showsStatus_activityUnchanged();
    void lock_reopensOnAssets_fieldsKeepText();
};

void TestWalletScreens::initTestCase()
{
    // Test mode points QStandardPaths at test locations, so anything written through standard
    // paths stays out of the user's real folders.
    QStandardPaths::setTestModeEnabled(true);
    // Applied once before any window is built, so widgets are styled as in the application when
    // their colours and fonts are compared.
    Style::applyApplicationStyle();
}

void TestWalletScreens::formats_data()
{
    // Each value is checked in two forms: formatTotal adds a dollar sign, comma groups and two
    // decimals, while formatAmount gives two decimals and no grouping.
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("amount");

    // clang-format off
    QTest::newRow("built-in total")     << 24130.25    << "$24,130.25"     << "24130.25";
    QTest::newRow("zero")               << 0.0         << "$0.00"          << "0.00";
    QTest::newRow("below a thousand")   << 999.5       << "$999.50"        << "999.50";
    QTest::newRow("millions")           << 1234567.891 << "$1,234,567.89"  << "1234567.89";
    // Rounding comes before grouping: 999.999 rounds to 1000.00, which then gains a comma as
    // $1,000.00.
    QTest::newRow("rounds up a group")  << 999.999     << "$1,000.00"      << "1000.00";
    QTest::newRow("half balance")       << 12540.5     << "$12,540.50"     << "12540.50";
    QTest::newRow("small fraction")     << 0.12        << "$0.12"          << "0.12";
    // In a total the minus sign follows the dollar sign: -1500 becomes $-1,500.00.
    QTest::newRow("negative")           << -1500.0     << "$-1,500.00"     << "-1500.00";
    // clang-format on
}

void TestWalletScreens::formats()
{
    QFETCH(double, value);
    QFETCH(QString, total);
    QFETCH(QString, amount);
    QCOMPARE(WalletDashboardView::formatTotal(value), total);
    QCOMPARE(WalletDashboardView::formatAmount(value), amount);
}

void TestWalletScreens::signIn_showsPortalTexts_addressNotShownAfter()
{
    WalletStore store(RefreshGate::immediate());
    FakeAccountSignIn account;
    auto root = WidgetProbe::showWindow<WalletRootView>(store, &account);
    // The store is not signed in, so the root opens on the sign-in page, which shows the wallet
    // title and the host name configured for the Wallet role.
    QVERIFY(qobject_cast<PortalSignInView *>(BuiltInPortals::currentPage(Portal::Wallet, root.get())));
    QVERIFY(label(root.get(), QStringLiteral("QEL Wallet")));
    QVERIFY(label(root.get(), HostConfig::shared().hostName(HostConfig::Role::Wallet)));
    QLineEdit *emailField = field(root.get(), QStringLiteral("Wallet Account Email"));
    QLineEdit *passcode = field(root.get(), QStringLiteral("Passcode / Password"));
    QVERIFY(emailField && passcode);
    QCOMPARE(passcode->echoMode(), QLineEdit::Password);
    QVERIFY(button(root.get(), QStringLiteral("Use Demo Wallet")));
    QVERIFY(button(root.get(), QStringLiteral("Sign in with your account")));

    // Only the email is typed, yet Unlock Vault with an empty passcode still reaches the
    // dashboard.
    QTest::keyClicks(emailField, QStringLiteral("kim@fund.example"));
    QTest::mouseClick(button(root.get(), QStringLiteral("Unlock Vault")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        qobject_cast<WalletDashboardView *>(BuiltInPortals::currentPage(Portal::Wallet, root.get())), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(visibleRows(root.get()).size(), 4, 10000);
    QVERIFY(!label(root.get(), QStringLiteral("kim@fund.example"))); // the address is not shown
}

void TestWalletScreens::dashboard_balanceAndFirstHoldingsRow()
{
    WalletStore store(RefreshGate::immediate());
    // The store is signed in with its preset before the window is built, so no form is filled; the
    // four holdings rows mark the dashboard as loaded.
    store.signInWithPreset();
    auto root = WidgetProbe::showWindow<WalletRootView>(store, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(visibleRows(root.get()).size(), 4, 10000);

    QVERIFY(label(root.get(), QStringLiteral("Total Safekeeping Balance")));
    // The total of the preset holdings is shown as formatTotal writes it, in bold.
    QLabel *total = label(root.get(), QStringLiteral("$24,130.25"));
    QVERIFY(total);
    QVERIFY(total->font().bold());
    // An unsupported device earned no ticket: no claim of attestation.
    QVERIFY(label(root.get(), QStringLiteral("Device attestation unavailable")));
    QVERIFY(!label(root.get(), QStringLiteral("Hardware Attestation & Vault Wrap Active")));
    // The picker starts on Assets at index 0; Send is 1 and Activity 2, the indices selectSection
    // uses in the other tests.
    SegmentedPicker *picker = BuiltInPortals::visiblePicker(root.get());
    QCOMPARE(picker->label(), QStringLiteral("Section"));
    QCOMPARE(picker->currentIndex(), 0);
    QCOMPARE(picker->segmentText(0), QStringLiteral("Assets"));
    QCOMPARE(picker->segmentText(1), QStringLiteral("Send"));
    QCOMPARE(picker->segmentText(2), QStringLiteral("Activity"));

    const QList<Card *> rows = visibleRows(root.get());
    // Rows are named after their asset symbols, with QEL first and BTC fourth.
    QCOMPARE(rows.first()->accessibleName(), QStringLiteral("QEL"));
    QCOMPARE(rows.last()->accessibleName(), QStringLiteral("BTC"));
    Card *first = rows.first();
    QVERIFY(label(first, QStringLiteral("QEL")));
    QLabel *name = label(first, QStringLiteral("QEL Halden Native"));
    QVERIFY(name);
    QVERIFY(sameColor(textColor(name), Style::secondaryLabel(), 0));
    // The balance uses formatAmount plus the symbol, while the row's dollar value has no comma
    // groups, unlike the total.
    QLabel *balance = label(first, QStringLiteral("12540.50 QEL"));
    QVERIFY(balance);
    QLabel *usd = label(first, QStringLiteral("$6270.25"));
    QVERIFY(usd);
    // Name on the left, amounts on the right.
    QVERIFY(balance->mapTo(first, QPoint(0, 0)).x() > name->mapTo(first, QPoint(0, 0)).x() + name->width());
    QVERIFY(usd->mapTo(first, QPoint(usd->width(), 0)).x() > first->width() / 2);
    QLabel *icon = iconIn(first);
    QVERIFY(icon);
    // The native asset's icon is a named symbol painted in the primary tint.
    QCOMPARE(icon->property("symbol").toString(), QStringLiteral("circle.circle.fill"));
    QVERIFY(sameColor(inkOf(icon), Style::primaryTint()));
    QVERIFY(label(rows.at(1), QStringLiteral("1.85 ETH")));
    QVERIFY(label(rows.at(3), QStringLiteral("0.12 BTC")));
}

void TestWalletScreens::attestationLine_claimsOnlyWhatTheHandshakeEarned()
{
    const QString claim = QStringLiteral("Hardware Attestation & Vault Wrap Active");
    const QString unavailable = QStringLiteral("Device attestation unavailable");
    // The gate holds each refresh until release() is called, and its argument sets whether the
    // store ends up attested, as isDeviceAttested() shows.
    RefreshGate gate;
    WalletStore store(gate.refresh());
    store.signInWithPreset();
    auto root = WidgetProbe::showWindow<WalletRootView>(store, nullptr);

    // Nothing attested yet: no claim, the grey line instead.
    QTRY_COMPARE_WITH_TIMEOUT(gate.waitingCount(), 1, 10000);
    QVERIFY(!label(root.get(), claim));
    QVERIFY(label(root.get(), unavailable));
    QVERIFY(sameColor(textColor(label(root.get(), unavailable)), Style::secondaryLabel(), 0));

    // A handshake that earned a ticket: the claim with its green shield.
    gate.release(true);
    QTRY_VERIFY_WITH_TIMEOUT(label(root.get(), claim), 10000);
    QVERIFY(!label(root.get(), unavailable));
    QVERIFY(store.isDeviceAttested());

    // The next showing's handshake earns none (no TPM, a host that refused): the claim goes.
    store.signOut();
    store.signInWithPreset();
    QTRY_COMPARE_WITH_TIMEOUT(gate.waitingCount(), 1, 10000);
    gate.release(false);
    // Both the store flag and the label are polled, because either may lag behind the release.
    QTRY_VERIFY_WITH_TIMEOUT(!store.isDeviceAttested(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(label(root.get(), unavailable), 10000);
    QVERIFY(!label(root.get(), claim));
}

void TestWalletScreens::dashboard_beforeRefreshEnds_zeroTotalAndEmptyLists()
{
    RefreshGate gate;
    WalletStore store(gate.refresh());
    auto root = WidgetProbe::showWindow<WalletRootView>(store, nullptr);
    // With nothing typed, Unlock Vault still signs in and starts one held refresh.
    QTest::mouseClick(button(root.get(), QStringLiteral("Unlock Vault")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(gate.waitingCount(), 1, 10000);
    // While the refresh is held, the total reads $0.00 and neither section lists any rows.
    QVERIFY(label(root.get(), QStringLiteral("$0.00")));
    QCOMPARE(visibleRows(root.get()).size(), 0);
    selectSection(root.get(), 2);
    QCOMPARE(visibleRows(root.get()).size(), 0);

    // Releasing with false withholds only the attestation; the holdings and the activity still
    // arrive.
    gate.release(false);
    QTRY_VERIFY_WITH_TIMEOUT(label(root.get(), QStringLiteral("$24,130.25")), 10000);
    QCOMPARE(visibleRows(root.get()).size(), 2); // still on the activity section
}

void TestWalletScreens::activity_sendRedOutgoing_restGreenIncoming()
{
    WalletStore store(RefreshGate::immediate());
    store.signInWithPreset();
    auto root = WidgetProbe::showWindow<WalletRootView>(store, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(visibleRows(root.get()).size(), 4, 10000);
    selectSection(root.get(), 2);

    const QList<Card *> rows = visibleRows(root.get());
    QCOMPARE(rows.size(), 2);
    // Direction shows in the icon's symbol, accessible name and colour: a green down-left arrow
    // for incoming, a red up-right arrow for outgoing.
    QLabel *incoming = iconIn(rows.at(0));
    QCOMPARE(incoming->property("symbol").toString(), QStringLiteral("arrow.down.left"));
    QCOMPARE(incoming->accessibleName(), QStringLiteral("Incoming"));
    QVERIFY(sameColor(inkOf(incoming), Style::green()));
    // The title joins the type and the asset, and the amount has two decimals followed by the
    // asset symbol.
    QVERIFY(label(rows.at(0), QStringLiteral("RECEIVE QEL")));
    QVERIFY(label(rows.at(0), QStringLiteral("500.00 QEL")));
    QVERIFY(label(rows.at(0), QStringLiteral("CONFIRMED")));
    QLabel *target = label(rows.at(0), QStringLiteral("0x4f...91a2"));
    QVERIFY(target);
    QVERIFY(WidgetProbe::isMonospaced(target->font()));
    QVERIFY(!label(rows.at(0), QStringLiteral("Today 14:22"))); // the time is not shown

    QLabel *outgoing = iconIn(rows.at(1));
    QCOMPARE(outgoing->property("symbol").toString(), QStringLiteral("arrow.up.right"));
    QCOMPARE(outgoing->accessibleName(), QStringLiteral("Outgoing"));
    QVERIFY(sameColor(inkOf(outgoing), Style::red()));
    QVERIFY(label(rows.at(1), QStringLiteral("SEND USDC")));
    QVERIFY(label(rows.at(1), QStringLiteral("250.00 USDC")));
}

void TestWalletScreens::activity_lowerCaseSend_drawnAsIncoming()
{
    WalletStore store(RefreshGate::immediate());
    store.signInWithPreset();
    auto root = WidgetProbe::showWindow<WalletRootView>(store, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(visibleRows(root.get()).size(), 4, 10000);
    selectSection(root.get(), 2);

    // The list is replaced while Activity is showing, using three spellings of send, so the view
    // must redraw without a change of section.
    store.setTxs({{"tx-9", "send", "ETH", 1.5, "0x99...0001", "Now", "PENDING"},
        {"tx-8", "Send", "ETH", 2.0, "0x99...0002", "Now", "PENDING"},
        {"tx-7", "SEND", "ETH", 3.0, "0x99...0003", "Now", "PENDING"}});
    // Waiting for the new title proves the view picked up the replaced list before any rows are
    // counted.
    QTRY_VERIFY_WITH_TIMEOUT(label(root.get(), QStringLiteral("send ETH")), 10000);
    const QList<Card *> rows = visibleRows(root.get());
    QCOMPARE(rows.size(), 3);
    // Only the upper-case SEND in the third row is drawn outgoing; send and Send get the incoming
    // arrow, and the rows keep the order given.
    QCOMPARE(iconIn(rows.at(0))->property("symbol").toString(), QStringLiteral("arrow.down.left"));
    QVERIFY(sameColor(inkOf(iconIn(rows.at(0))), Style::green()));
    QCOMPARE(iconIn(rows.at(1))->property("symbol").toString(), QStringLiteral("arrow.down.left"));
    QCOMPARE(iconIn(rows.at(2))->property("symbol").toString(), QStringLiteral("arrow.up.right"));
    QVERIFY(sameColor(inkOf(iconIn(rows.at(2))), Style::red()));
    QVERIFY(label(rows.at(0), QStringLiteral("1.50 ETH")));
}

void TestWalletScreens::transfer_emptyFields_showsStatus_activityUnchanged()
{
    WalletStore store(RefreshGate::immediate());
    store.signInWithPreset();
    auto root = WidgetProbe::showWindow<WalletRootView>(store, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(visibleRows(root.get()).size(), 4, 10000);
    selectSection(root.get(), 1);

    QVERIFY(label(root.get(), QStringLiteral("Send Assets")));
    QLineEdit *asset = field(root.get(), QStringLiteral("Asset (QEL, USDC, ETH)"));
    QLineEdit *amount = field(root.get(), QStringLiteral("Amount"));
    QLineEdit *target = field(root.get(), QStringLiteral("Recipient Address (0x...)"));
    QVERIFY(asset && amount && target);
    // The asset field starts filled with QEL; clearing it must reach the store, so sendAsset()
    // reads empty afterwards.
    QCOMPARE(asset->text(), QStringLiteral("QEL"));
    clearByKeyboard(asset);
    QCOMPARE(store.sendAsset(), QString());
    QVERIFY(amount->text().isEmpty() && target->text().isEmpty());
    QVERIFY(!label(root.get(), QStringLiteral("Transaction broadcast to QEL L1 network.")));

    // Even with every field empty, Sign & Transfer shows the broadcast status in blue.
    QTest::mouseClick(button(root.get(), QStringLiteral("Sign & Transfer")), Qt::LeftButton);
    QLabel *status = label(root.get(), QStringLiteral("Transaction broadcast to QEL L1 network."));
    QVERIFY(status);
    QVERIFY(sameColor(textColor(status), Style::blue(), 0));
    QCOMPARE(asset->text(), QString()); // nothing cleared or filled in

    // The transfer adds no transaction: Activity still has 2 rows, the store still has 2 entries,
    // and the total is unchanged.
    selectSection(root.get(), 2);
    QCOMPARE(visibleRows(root.get()).size(), 2);
    QCOMPARE(store.txs().size(), 2);
    selectSection(root.get(), 0);
    QVERIFY(label(root.get(), QStringLiteral("$24,130.25")));
}

void TestWalletScreens::lock_reopensOnAssets_fieldsKeepText()
{
    WalletStore store(RefreshGate::immediate());
    auto root = WidgetProbe::showWindow<WalletRootView>(store, nullptr);
    // Use Demo Wallet signs in from the form and leads to the dashboard.
    QTest::mouseClick(button(root.get(), QStringLiteral("Use Demo Wallet")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        qobject_cast<WalletDashboardView *>(BuiltInPortals::currentPage(Portal::Wallet, root.get())), 10000);
    selectSection(root.get(), 1);
    QTest::keyClicks(field(root.get(), QStringLiteral("Amount")), QStringLiteral("12.5"));
    QTest::keyClicks(field(root.get(), QStringLiteral("Recipient Address (0x...)")), QStringLiteral("0xfeed"));
    // Typing into the Amount field is mirrored into the store's sendAmount().
    QCOMPARE(store.sendAmount(), QStringLiteral("12.5"));
    QTest::mouseClick(button(root.get(), QStringLiteral("Sign & Transfer")), Qt::LeftButton);

    // Lock returns to the sign-in page, with the email field empty.
    QTest::mouseClick(button(root.get(), QStringLiteral("Lock")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        qobject_cast<PortalSignInView *>(BuiltInPortals::currentPage(Portal::Wallet, root.get())), 10000);
    QCOMPARE(field(root.get(), QStringLiteral("Wallet Account Email"))->text(), QString());

    QTest::mouseClick(button(root.get(), QStringLiteral("Use Demo Wallet")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(BuiltInPortals::visiblePicker(root.get()), 10000);
    // After unlocking again the picker is back on Assets at index 0, even though Send was selected
    // when the wallet was locked.
    QCOMPARE(BuiltInPortals::visiblePicker(root.get())->currentIndex(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(visibleRows(root.get()).size(), 4, 10000);

    selectSection(root.get(), 1);
    // The Send form keeps the asset, amount and recipient typed before the lock, and the status
    // line from the earlier transfer is still shown.
    QCOMPARE(field(root.get(), QStringLiteral("Asset (QEL, USDC, ETH)"))->text(), QStringLiteral("QEL"));
    QCOMPARE(field(root.get(), QStringLiteral("Amount"))->text(), QStringLiteral("12.5"));
    QCOMPARE(field(root.get(), QStringLiteral("Recipient Address (0x...)"))->text(), QStringLiteral("0xfeed"));
    QVERIFY(label(root.get(), QStringLiteral("Transaction broadcast to QEL L1 network.")));
}

QTEST_MAIN(TestWalletScreens)
#include "tst_walletscreens.moc"
