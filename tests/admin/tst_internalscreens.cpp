/*
 * Drives the administration portal's widgets from end to end. Each test builds an InternalStore,
 * shows an InternalRootView over it with WidgetProbe::showWindow, clicks buttons and picker
 * segments with QTest, and checks the texts, colours and positions of widgets found by their text.
 * Most tests sign in with the store's preset before showing the window and pass
 * RefreshGate::immediate(). Even so, they poll with QTRY_ macros until cards or buttons appear,
 * because the console fills in only after a load publishes. One test holds a RefreshGate open to
 * see the console before data arrives, and one stands in for the desktop colour-scheme portal to
 * watch a live theme switch.
 */
#include "builtinportals/BuiltInPortals.h"
#include "portals/admin/InternalAdminView.h"
#include "portals/admin/InternalRootView.h"
#include "portals/admin/InternalStore.h"
#include "portals/common/SegmentedPicker.h"
#include "support/FakeAccountSignIn.h"
#include "support/RefreshGate.h"
#include "support/StandInPortal.h"
#include "support/WidgetProbe.h"
#include "ui/Card.h"
#include "ui/DesktopScheme.h"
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

// The visible request or user cards, top to bottom, by their headline texts.
QStringList visibleCards(QWidget *root)
{
    QStringList names;
    // Uses each card's accessible name, so the order is that of namedCards. On the console the
    // first entry is the header card, which the tests drop with mid(1).
    for (Card *card : namedCards(root))
        names.append(card->accessibleName());
    return names;
}

} // namespace

// Each private slot is one QtTest case. initTestCase runs before all of them, and every case
// builds its own store and window, so no state carries between cases.
class TestInternalScreens final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void signIn_showsPortalTexts();
    void console_headerPickerAndFirstRequestCard();
    void console_countsStartAtZeroUntilLoaded();
    void approveSecond_countsAndStatus();
    void rejectAll_emptyListAndStatus();
    void buttons_approveGreenRejectRed();
    void rejectFill_followsALiveSchemeSwitch();
    void decisions_keepTheControlsBelowInPlace();
    void usersSegment_showsDomains();
    void signOut_pickerStartsAtApprovalsAgain();
};

void TestInternalScreens::initTestCase()
{
    // Test mode gives QStandardPaths separate test locations. The application style is applied
    // once, before any window exists, so the colour checks below compare against the Style palette
    // in effect.
    QStandardPaths::setTestModeEnabled(true);
    Style::applyApplicationStyle();
}

void TestInternalScreens::signIn_showsPortalTexts()
{
    // The store is not signed in, so the first page shown must be the sign-in form.
    InternalStore store(RefreshGate::immediate());
    FakeAccountSignIn account;
    // showWindow returns an owning smart pointer. root.get() is the search root for every probe in
    // the test.
    auto root = WidgetProbe::showWindow<InternalRootView>(store, &account);
    QVERIFY(qobject_cast<PortalSignInView *>(BuiltInPortals::currentPage(Portal::Administration, root.get())));
    QVERIFY(label(root.get(), QStringLiteral("Zidiza Doded Iri")));
    // The address line is built from the configured administration host name plus "/admin", so the
    // test follows HostConfig rather than a fixed address.
    QVERIFY(label(root.get(), HostConfig::shared().hostName(HostConfig::Role::Administration) + "/admin"));
    QVERIFY(field(root.get(), QStringLiteral("Administrator Email")));
    QVERIFY(field(root.get(), QStringLiteral("Password")));
    QVERIFY(button(root.get(), QStringLiteral("Enter Admin Panel")));
    QVERIFY(button(root.get(), QStringLiteral("Use Demo Administrator")));
    QVERIFY(button(root.get(), QStringLiteral("Sign in with your account")));
}

void TestInternalScreens::console_headerPickerAndFirstRequestCard()
{
    InternalStore store(RefreshGate::immediate());
    store.signInWithPreset();
    auto root = WidgetProbe::showWindow<InternalRootView>(store, nullptr);
    // Polls for up to ten seconds because the request cards appear only after the data load has
    // been published, even with an immediate gate.
    QTRY_COMPARE_WITH_TIMEOUT(visibleCards(root.get()).size(), 4, 10000); // header and three requests

    QVERIFY(label(root.get(), QStringLiteral("Centralized Estate Access Control")));
    QVERIFY(label(root.get(),
        QStringLiteral("All user roles and administrative approvals across sales, docs, internal, "
                       "academy, and grants are centrally managed here.")));
    auto *picker = BuiltInPortals::visiblePicker(root.get());
    QVERIFY(picker);
    QCOMPARE(picker->label(), QStringLiteral("Mode"));
    // Index 0 is the approvals segment. Each segment label carries its list's size in parentheses:
    // 3 built-in requests and 2 users.
    QCOMPARE(picker->currentIndex(), 0);
    QCOMPARE(picker->segmentText(0), QStringLiteral("Approvals (3)"));
    QCOMPARE(picker->segmentText(1), QStringLiteral("Users (2)"));

    // The cards are compared with the store's own e-mails rather than fixed texts, because the
    // built-in addresses can come from preferences.
    const QList<IosInternalApproval> requests = store.approvals();
    QCOMPARE(visibleCards(root.get()).mid(1),
        QStringList({requests.at(0).email, requests.at(1).email, requests.at(2).email}));
    QLabel *role = label(root.get(), QStringLiteral("Role: Deal Closer"));
    QVERIFY(role);
    // The tolerance of 0 asks for exactly Style::blue(), unlike the looser pixel checks further
    // down.
    QVERIFY(sameColor(textColor(role), Style::blue(), 0));
    QLabel *when = label(root.get(), QStringLiteral("10 mins ago"));
    QVERIFY(when);
    // "10 mins ago" sits at the right end of the line that starts with the e-mail.
    QLabel *email = label(root.get(), requests.at(0).email);
    QVERIFY(email);
    const QPoint emailAt = email->mapTo(root.get(), QPoint(0, 0));
    const QPoint whenAt = when->mapTo(root.get(), QPoint(0, 0));
    // The timestamp must start right of the e-mail's natural width and lie within one label height
    // of it vertically, which puts both on one row.
    QVERIFY(whenAt.x() > emailAt.x() + email->sizeHint().width());
    QVERIFY(qAbs(whenAt.y() - emailAt.y()) < email->height());
    QVERIFY(label(root.get(), QStringLiteral("Domain: ") + requests.at(0).domain));
    // Three request cards, each with one Approve and one Reject button.
    QCOMPARE(withText<QAbstractButton>(root.get(), QStringLiteral("Approve")).size(), 3);
    QCOMPARE(withText<QAbstractButton>(root.get(), QStringLiteral("Reject")).size(), 3);
}

void TestInternalScreens::console_countsStartAtZeroUntilLoaded()
{
    // A default-constructed gate holds every refresh until release, so the test can inspect the
    // console before any data is published.
    RefreshGate gate;
    InternalStore store(gate.refresh());
    auto root = WidgetProbe::showWindow<InternalRootView>(store, nullptr);
    // Signing in through the demo button is what starts the load here; the store was not signed in
    // beforehand.
    QTest::mouseClick(button(root.get(), QStringLiteral("Use Demo Administrator")), Qt::LeftButton);
    // Exactly one refresh is pending once the console is up.
    QTRY_COMPARE_WITH_TIMEOUT(gate.waitingCount(), 1, 10000);
    auto *picker = BuiltInPortals::visiblePicker(root.get());
    QVERIFY(picker);
    // Before the load publishes, both segment counts read zero rather than being left blank.
    QCOMPARE(picker->segmentText(0), QStringLiteral("Approvals (0)"));
    QCOMPARE(picker->segmentText(1), QStringLiteral("Users (0)"));
    // release(false) ends the refresh as failed. The store still publishes its built-in lists, so
    // the counts rise to 3 and 2.
    gate.release(false);
    QTRY_COMPARE_WITH_TIMEOUT(picker->segmentText(0), QStringLiteral("Approvals (3)"), 10000);
    QCOMPARE(picker->segmentText(1), QStringLiteral("Users (2)"));
}

void TestInternalScreens::approveSecond_countsAndStatus()
{
    InternalStore store(RefreshGate::immediate());
    store.signInWithPreset();
    auto root = WidgetProbe::showWindow<InternalRootView>(store, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(withText<QAbstractButton>(root.get(), QStringLiteral("Approve")).size(), 3, 10000);
    const QList<IosInternalApproval> requests = store.approvals();

    // at(1) is the second card's button; the remaining e-mails checked just after confirm that the
    // middle request was the one approved.
    QTest::mouseClick(withText<QAbstractButton>(root.get(), QStringLiteral("Approve")).at(1), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(withText<QAbstractButton>(root.get(), QStringLiteral("Approve")).size(), 2, 10000);
    QCOMPARE(visibleCards(root.get()).mid(1), QStringList({requests.at(0).email, requests.at(2).email}));

    auto *picker = BuiltInPortals::visiblePicker(root.get());
    // Approving only lowers the approvals count; the users count stays at 2.
    QCOMPARE(picker->segmentText(0), QStringLiteral("Approvals (2)"));
    QCOMPARE(picker->segmentText(1), QStringLiteral("Users (2)"));
    QLabel *status = label(root.get(), QStringLiteral("Access request approved."));
    QVERIFY(status);
    // The status line takes the same blue as the role text.
    QVERIFY(sameColor(textColor(status), Style::blue(), 0));
    // Under the picker, above the cards.
    QVERIFY(status->mapTo(root.get(), QPoint(0, 0)).y() > picker->mapTo(root.get(), QPoint(0, 0)).y());
    QVERIFY(status->mapTo(root.get(), QPoint(0, 0)).y()
        < label(root.get(), requests.at(0).email)->mapTo(root.get(), QPoint(0, 0)).y());
}

void TestInternalScreens::rejectAll_emptyListAndStatus()
{
    InternalStore store(RefreshGate::immediate());
    store.signInWithPreset();
    auto root = WidgetProbe::showWindow<InternalRootView>(store, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(withText<QAbstractButton>(root.get(), QStringLiteral("Reject")).size(), 3, 10000);
    // Always clicks the first remaining Reject, then waits until one button fewer is left, so the
    // next click never lands on a button that is being removed. The counts run 3 to 2, 2 to 1 and
    // 1 to 0.
    for (int left = 3; left > 0; --left) {
        QTest::mouseClick(withText<QAbstractButton>(root.get(), QStringLiteral("Reject")).first(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(
            withText<QAbstractButton>(root.get(), QStringLiteral("Reject")).size(), left - 1, 10000);
    }
    QCOMPARE(visibleCards(root.get()).size(), 1); // the header card alone, no placeholder card
    QVERIFY(label(root.get(), QStringLiteral("Access request rejected.")));
    QCOMPARE(BuiltInPortals::visiblePicker(root.get())->segmentText(0), QStringLiteral("Approvals (0)"));
    // The empty list says there is nothing to approve, on the approvals segment only.
    QLabel *nothing = label(root.get(), QStringLiteral("Nothing to approve: no access requests are waiting."));
    // The empty-list text must be visible while the approvals segment is current.
    QVERIFY(nothing && nothing->isVisible());
    QVERIFY(sameColor(textColor(nothing), Style::secondaryLabel(), 0));
    // Switching to the users segment must hide the empty-approvals text.
    QTest::mouseClick(BuiltInPortals::visiblePicker(root.get())->segment(1), Qt::LeftButton);
    QVERIFY(!nothing->isVisible());
}

void TestInternalScreens::decisions_keepTheControlsBelowInPlace()
{
    InternalStore store(RefreshGate::immediate());
    store.signInWithPreset();
    auto root = WidgetProbe::showWindow<InternalRootView>(store, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(withText<QAbstractButton>(root.get(), QStringLiteral("Approve")).size(), 3, 10000);
    // Approve and Reject side by side at one height.
    const QList<QAbstractButton *> approves = withText<QAbstractButton>(root.get(), QStringLiteral("Approve"));
    const QList<QAbstractButton *> rejects = withText<QAbstractButton>(root.get(), QStringLiteral("Reject"));
    QCOMPARE(approves.first()->height(), rejects.first()->height());
    QCOMPARE(
        approves.first()->mapTo(root.get(), QPoint(0, 0)).y(), rejects.first()->mapTo(root.get(), QPoint(0, 0)).y());

    // The status line appears above the cards without pushing them down: the card
    // that was second takes the place of the decided one.
    const int firstCardY = approves.first()->parentWidget()->mapTo(root.get(), QPoint(0, 0)).y();
    // No status line exists yet, so the one found after the click cannot be left over from
    // earlier.
    QVERIFY(!label(root.get(), QStringLiteral("Access request approved.")));
    QTest::mouseClick(approves.first(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(withText<QAbstractButton>(root.get(), QStringLiteral("Approve")).size(), 2, 10000);
    // Lets pending layout work run, so that positions are final before they are measured.
    QCoreApplication::processEvents();
    QVERIFY(label(root.get(), QStringLiteral("Access request approved."))->isVisible());
    const QList<QAbstractButton *> left = withText<QAbstractButton>(root.get(), QStringLiteral("Approve"));
    // The card that was second now starts at the recorded position, so the new status line took no
    // room from the list.
    QCOMPARE(left.first()->parentWidget()->mapTo(root.get(), QPoint(0, 0)).y(), firstCardY);
}

void TestInternalScreens::buttons_approveGreenRejectRed()
{
    InternalStore store(RefreshGate::immediate());
    store.signInWithPreset();
    auto root = WidgetProbe::showWindow<InternalRootView>(store, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(withText<QAbstractButton>(root.get(), QStringLiteral("Approve")).size(), 3, 10000);
    QAbstractButton *approve = withText<QAbstractButton>(root.get(), QStringLiteral("Approve")).first();
    QAbstractButton *reject = withText<QAbstractButton>(root.get(), QStringLiteral("Reject")).first();

    // A prominent green fill with white text; a red-tinted bordered button with red text.
    const QImage approveImage = approve->grab().toImage();
    // Samples 4 pixels in from the left edge at mid-height, where the button's fill shows. It
    // allows a difference of 10 from Style::green().
    QVERIFY(sameColor(approveImage.pixelColor(4, approveImage.height() / 2), Style::green(), 10));
    const QImage rejectImage = reject->grab().toImage();
    const QColor rejectFill = rejectImage.pixelColor(4, rejectImage.height() / 2);
    // The reject fill only has to lean red: its red channel must exceed both green and blue by
    // more than 10. The failure message prints the sampled colour.
    QVERIFY2(rejectFill.red() > rejectFill.green() + 10 && rejectFill.red() > rejectFill.blue() + 10,
        qPrintable(rejectFill.name()));
    bool redInk = false;
    // Scans the button's pixels until one comes within 40 of Style::red(), which is taken as the
    // red label ink. Both loops stop at the first hit.
    for (int x = 0; x < rejectImage.width() && !redInk; ++x) {
        for (int y = 0; y < rejectImage.height() && !redInk; ++y)
            redInk = sameColor(rejectImage.pixelColor(x, y), Style::red(), 40);
    }
    QVERIFY(redInk);
}

void TestInternalScreens::rejectFill_followsALiveSchemeSwitch()
{
    InternalStore store(RefreshGate::immediate());
    store.signInWithPreset();
    auto root = WidgetProbe::showWindow<InternalRootView>(store, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(withText<QAbstractButton>(root.get(), QStringLiteral("Reject")).size(), 3, 10000);
    QAbstractButton *reject = withText<QAbstractButton>(root.get(), QStringLiteral("Reject")).first();
    // The red wash over the card, as drawn: the fill inside the button against the card beside it.
    auto washAndGround = [&] {
        const QImage shot = root->grab().toImage();
        const QPoint inside = reject->mapTo(root.get(), QPoint(4, reject->height() / 2));
        const QPoint beside = reject->mapTo(root.get(), QPoint(reject->width() + 60, reject->height() / 2));
        return std::pair {shot.pixelColor(inside), shot.pixelColor(beside)};
    };
    // The wash is the scheme's red at 0.12 over what it stands on.
    auto expectedWash = [](const QColor &ground) {
        const QColor red = Style::red();
        // Blends each channel as 12% scheme red over 88% ground. For example, a red channel of 200
        // over a ground of 100 gives qRound(24 + 88) = 112.
        auto mix = [](int over, int under) { return qRound(over * 0.12 + under * 0.88); };
        return QColor(mix(red.red(), ground.red()), mix(red.green(), ground.green()), mix(red.blue(), ground.blue()));
    };
    const auto [lightWash, lightGround] = washAndGround();
    // A tolerance of 3 absorbs rounding in the blend.
    QVERIFY2(sameColor(lightWash, expectedWash(lightGround), 3), qPrintable(lightWash.name()));

    // The desktop portal prefers dark while the window is open.
    StandInPortal portal(1);
    QVERIFY(portal.start());
    DesktopScheme::followNow();
    QTRY_COMPARE(Style::scheme(), Style::Scheme::Dark);
    const auto [darkWash, darkGround] = washAndGround();
    // A ground lightness below 80 shows that the card itself repainted dark, not only the button.
    QVERIFY(darkGround.lightness() < 80);
    QVERIFY2(sameColor(darkWash, expectedWash(darkGround), 3),
        qPrintable(darkWash.name() + " expected " + expectedWash(darkGround).name()));

    // After the portal's scheme changes again, Style must follow back to Light, and the wash must
    // match the light one measured at the start within 2.
    portal.setColorScheme(2);
    QTRY_COMPARE(Style::scheme(), Style::Scheme::Light);
    QVERIFY(sameColor(washAndGround().first, lightWash, 2));
}

void TestInternalScreens::usersSegment_showsDomains()
{
    InternalStore store(RefreshGate::immediate());
    store.signInWithPreset();
    auto root = WidgetProbe::showWindow<InternalRootView>(store, nullptr);
    auto *picker = BuiltInPortals::visiblePicker(root.get());
    // Waits for the users count so the users list is loaded before switching segments.
    QTRY_COMPARE_WITH_TIMEOUT(picker->segmentText(1), QStringLiteral("Users (2)"), 10000);
    QTest::mouseClick(picker->segment(1), Qt::LeftButton);
    QCOMPARE(picker->currentIndex(), 1);

    // On the users segment, cards are headed by user names in store order rather than by e-mails.
    QCOMPARE(visibleCards(root.get()).mid(1), QStringList({"Executive Operator", "Principal Analyst"}));
    // User cards carry no Approve buttons.
    QCOMPARE(withText<QAbstractButton>(root.get(), QStringLiteral("Approve")).size(), 0);
    // A user's domains are shown in order, joined by ", " after the "Domains: " prefix.
    QVERIFY(label(root.get(), QStringLiteral("Domains: sales, docs, internal, academy, grants")));
    QVERIFY(label(root.get(), QStringLiteral("Domains: sales, academy")));
    QLabel *role = label(root.get(), QStringLiteral("SuperAdmin"));
    QVERIFY(role);
    QVERIFY(sameColor(textColor(role), Style::blue(), 0));
    QVERIFY(label(root.get(), store.users().at(0).email));

    // A user without domains shows the prefix alone.
    store.setUsers({{QStringLiteral("usr-9"), QStringLiteral("Guest"), QStringLiteral("guest@x.example"),
        QStringLiteral("Viewer"), {}}});
    QTRY_VERIFY_WITH_TIMEOUT(label(root.get(), QStringLiteral("Domains: ")), 10000);
    QCOMPARE(picker->segmentText(1), QStringLiteral("Users (1)"));
}

void TestInternalScreens::signOut_pickerStartsAtApprovalsAgain()
{
    InternalStore store(RefreshGate::immediate());
    auto root = WidgetProbe::showWindow<InternalRootView>(store, nullptr);
    // Signs in through the form's demo button rather than the preset, so both sign-in and sign-out
    // go through the view.
    QTest::mouseClick(button(root.get(), QStringLiteral("Use Demo Administrator")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        qobject_cast<InternalAdminView *>(BuiltInPortals::currentPage(Portal::Administration, root.get())), 10000);
    auto *picker = BuiltInPortals::visiblePicker(root.get());
    QTRY_COMPARE_WITH_TIMEOUT(picker->segmentText(1), QStringLiteral("Users (2)"), 10000);
    // Leaves the picker on Users before signing out, so the later check proves that the index is
    // reset.
    QTest::mouseClick(picker->segment(1), Qt::LeftButton);
    QTest::mouseClick(button(root.get(), QStringLiteral("Sign Out")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        qobject_cast<PortalSignInView *>(BuiltInPortals::currentPage(Portal::Administration, root.get())), 10000);
    // After sign-out the form's e-mail field comes back empty, even though the store keeps the
    // last e-mail.
    QCOMPARE(field(root.get(), QStringLiteral("Administrator Email"))->text(), QString());

    // Entering with the form as it stands is expected to open the console again.
    QTest::mouseClick(button(root.get(), QStringLiteral("Enter Admin Panel")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        qobject_cast<InternalAdminView *>(BuiltInPortals::currentPage(Portal::Administration, root.get())), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(BuiltInPortals::visiblePicker(root.get()), 10000);
    // Looked up again rather than reusing the earlier pointer, which belonged to the console shown
    // before sign-out.
    picker = BuiltInPortals::visiblePicker(root.get());
    QCOMPARE(picker->currentIndex(), 0);
    QCOMPARE(withText<QAbstractButton>(root.get(), QStringLiteral("Approve")).size(), 3);
}

// QTEST_MAIN creates a full application object, which these widget tests need.
QTEST_MAIN(TestInternalScreens)
#include "tst_internalscreens.moc"
