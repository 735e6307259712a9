/*
 * Qt Test suite that drives NativeShellView windows through the sign-in, MFA enrollment and home
 * pages the way a person would, and checks input rules, layout geometry, the enrollment link and
 * QR code, secret clipboard handling, brand marks and the vault health probe. initTestCase first
 * builds a private desktop (XDG directories plus a fake xdg-open on PATH), so link-handler
 * detection depends only on files the test writes; setLinkHandlerRegistered switches that on and
 * off. makeShell creates shown windows and records them in m_windows, and cleanup deletes them
 * after every test function and data row. reachHome chains sign-in and enrollment using a TOTP
 * computed from the secret the page displays. The vault tests point the probe at a TestHost that
 * answers, holds or drops each health request, then wait on vaultLinesChanged.
 */
#include "app/NativeShellState.h"
#include "app/NativeShellView.h"
#include "app/QelNativeApp.h"
#include "app/RootView.h"
#include "app/ShellPages.h"
#include "platform/AppPackage.h"
#include "platform/HttpClient.h"
#include "security/totp/Totp.h"
#include "support/TestHost.h"
#include "support/UrlCatcher.h"
#include "support/WidgetProbe.h"
#include "ui/BrandMark.h"
#include "ui/QrCodeView.h"
#include "ui/SecretClipboard.h"
#include "ui/SteadyLayout.h"
#include "ui/Style.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFontInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Types as a person would: key presses for plain ASCII, an input method commit for
// everything else (emoji pickers and compose keys deliver text that way).
void type(QLineEdit *field, const QString &text)
{
    // Focus goes to the field first, as it would when a person clicks into it before typing.
    field->setFocus();
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    if (ascii) {
        QTest::keyClicks(field, text);
        return;
    }
    // A single commit inserts the text at the cursor in one event, so a surrogate pair or a base
    // letter with its combining accent reaches the field unsplit.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(field, &commit);
}

void click(QPushButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// Assumes the page has a layout whose first item holds a widget. With a spacer or no item there,
// the call returns null or dereferences null.
QWidget *firstElement(QWidget *page)
{
    return page->layout()->itemAt(0)->widget();
}

} // namespace

// QtTest runs the private slots in declaration order. Each slot ending in _data supplies the rows
// for the slot of the same name without that suffix, and each row runs that slot once.
class TestNativeShell final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before any test and prepares the isolated desktop and the shared HTTP client.
    void initTestCase();
    // Runs after every test function and after every data row, so no window leaks into the next
    // case.
    void cleanup();

    void signIn_rejected_data();
    void signIn_rejected();
    void signIn_accepted_data();
    void signIn_accepted();
    void signIn_errorClearedByValidSignIn();
    void returnInField_movesToTheNextFieldThenTheButton();
    void signIn_errorLeavesTheButtonInPlace();
    void wideWindow_centresThePageInACappedWidth();

    void enroll_showsSecretLinkAndQrCode();
    void enroll_linkOpensTheEnrollmentUri();
    void enroll_qrCodeScans_data();
    void enroll_qrCodeScans();
    void enrollmentUrl_tolerantParse_data();
    void enrollmentUrl_tolerantParse();
    void enroll_tallPageScrollsAndStaysInTheWindow_data();
    void enroll_tallPageScrollsAndStaysInTheWindow();
    void enroll_wrongCodeThenRightCode();
    void enroll_narrowWindow_wrapsTheSecretBetweenGroups();
    void enroll_copySecret_putsItOnTheClipboardForAMinute();
    void secretClipboard_leavesWhatWasCopiedLater();
    void enroll_withoutLinkHandler_saysToScanTheCode();

    void brandMark_data();
    void brandMark();
    void anyOtherStep_showsHome();
    void windows_holdTheirOwnStateAndSecret();

    void home_showsAccountStatusAndTiles_data();
    void home_showsAccountStatusAndTiles();
    void home_tilesAreWhiteBoxesWithGreyStroke();
    void home_vaultSectionEmptyUntilProbeEnds();
    void home_vaultChecksThenMarksEachLine();
    void home_eachShowingStartsAProbe();
    void home_otherProductsSendNoRequest();

private:
    // A shell for `label` on the sign-in page, shown, its probe aimed at `host` (or nowhere).
    NativeShellView *makeShell(const QString &label, const QString &vaultBase = TestHost::unreachableBaseUrl());
    // Signs in and enrols through the pages, as a person would.
    void reachHome(NativeShellView *shell, const QString &email);

    // Registers (or removes) an application for otpauth links in this test's own
    // desktop: a fake xdg-open on the PATH and a MIME association to an installed entry.
    void setLinkHandlerRegistered(bool registered);

    // One client shared by every probe that makeShell builds; the probes are handed a reference to
    // it, so it must outlive every window.
    std::unique_ptr<HttpClient> m_client;
    // QPointer turns into null if a window is destroyed elsewhere, so deleting its data() in
    // cleanup is then a no-op.
    QList<QPointer<QWidget>> m_windows;
    // Root of the private desktop. It lives as long as the test object, and QTemporaryDir removes
    // it by default when destroyed.
    QTemporaryDir m_desktop;
};

void TestNativeShell::initTestCase()
{
    // Test mode sends QStandardPaths writable locations, including ApplicationsLocation, to
    // test-specific folders, so the handler files written below never touch the user's own.
    QStandardPaths::setTestModeEnabled(true);
    Style::applyApplicationStyle();
    m_client = std::make_unique<HttpClient>();

    // A desktop of the test's own: nothing of this machine's MIME associations counts.
    QVERIFY(m_desktop.isValid());
    const QDir desktop(m_desktop.path());
    for (const char *folder : {"bin", "data", "config"})
        QVERIFY(desktop.mkpath(QLatin1String(folder)));
    // Pointing the system-wide XDG data and config search paths at empty folders hides the
    // machine's installed applications and mimeapps.list from handler lookup.
    qputenv("XDG_DATA_DIRS", desktop.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", desktop.filePath(QStringLiteral("config")).toUtf8());
    QFile opener(desktop.filePath(QStringLiteral("bin/xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nexit 0\n");
    opener.close();
    QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Prepended, so this xdg-open is found before any real one; other tools such as zbarimg are
    // still found further along PATH.
    qputenv("PATH", desktop.filePath(QStringLiteral("bin")).toUtf8() + ':' + qgetenv("PATH"));
    // Registered by default; enroll_withoutLinkHandler_saysToScanTheCode removes the registration
    // and restores it afterwards.
    setLinkHandlerRegistered(true);
}

void TestNativeShell::setLinkHandlerRegistered(bool registered)
{
    const QString applications = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QVERIFY(QDir().mkpath(applications));
    const QDir folder(applications);
    QFile entry(folder.filePath(QStringLiteral("authenticator.desktop")));
    QFile associations(folder.filePath(QStringLiteral("mimeapps.list")));
    // Removing a file that is already absent just returns false, which is ignored here, so
    // unregistering twice is harmless.
    if (!registered) {
        entry.remove();
        associations.remove();
        return;
    }
    // WriteOnly truncates, so registering again rewrites both files from scratch. Together, the
    // desktop entry declaring the otpauth scheme and the association naming that entry make a
    // complete handler.
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Authenticator\nExec=true %u\n"
                "MimeType=x-scheme-handler/otpauth;\n");
    QVERIFY(associations.open(QIODevice::WriteOnly));
    associations.write("[Default Applications]\nx-scheme-handler/otpauth=authenticator.desktop\n");
}

void TestNativeShell::cleanup()
{
    // Windows are deleted at once rather than with deleteLater, so none survive into the next row.
    for (const auto &window : std::as_const(m_windows))
        delete window.data();
    m_windows.clear();
}

NativeShellView *TestNativeShell::makeShell(const QString &label, const QString &vaultBase)
{
    // Only the Vault role is configured. By default it names TestHost::unreachableBaseUrl(); the
    // vault tests pass a live TestHost base instead.
    const VaultProbe probe(HostConfig({{HostConfig::Role::Vault, vaultBase}}), *m_client);
    auto *shell = new NativeShellView(label, probe);
    // The default size makes the inset and width assertions in the tests hold unless a test
    // resizes.
    shell->resize(QelNativeApp::defaultWidth, QelNativeApp::defaultHeight);
    // Shown, because isVisible() on child widgets is false while their window is hidden, and many
    // checks rely on it.
    shell->show();
    m_windows.append(shell);
    return shell;
}

void TestNativeShell::reachHome(NativeShellView *shell, const QString &email)
{
    auto *signIn = qobject_cast<ShellSignInPage *>(shell->currentPage());
    QVERIFY(signIn);
    type(signIn->emailField(), email);
    type(signIn->passwordField(), QStringLiteral("correct horse"));
    click(signIn->continueButton());
    auto *enroll = qobject_cast<ShellEnrollPage *>(shell->currentPage());
    QVERIFY(enroll);
    // The label groups the secret with blanks; removing them yields the plain secret that
    // Totp::current takes.
    const QString secret = enroll->secretLabel()->text().remove(u' ');
    // A current code at the time of typing, in milliseconds since the epoch as a double, like
    // every other Totp::current call here.
    type(enroll->codeField(), Totp::current(secret, double(QDateTime::currentMSecsSinceEpoch())));
    click(enroll->confirmButton());
    // A failed QVERIFY inside this helper returns only from the helper. The test is still marked
    // failed, but the caller's following checks run.
    QVERIFY(qobject_cast<ShellHomePage *>(shell->currentPage()));
}

void TestNativeShell::signIn_rejected_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");

    const QString fourEmoji = QString::fromUtf8("😀😀😀😀"); // eight UTF-16 units
    QString sevenAccented;
    for (int i = 0; i < 7; ++i)
        sevenAccented += QString::fromUtf8("e\u0301"); // fourteen UTF-16 units
    // clang-format off
    QTest::newRow("no at sign")                     << "ada.example.org" << "long enough";
    QTest::newRow("seven characters")               << "ada@example.org" << "1234567";
    QTest::newRow("four emoji are four characters") << "ada@example.org" << fourEmoji;
    QTest::newRow("seven accented letters")         << "ada@example.org" << sevenAccented;
    QTest::newRow("nothing typed")                  << ""                << "";
    // U+FF20, the full-width at sign, is a different character from '@', so the email check fails.
    // Because it is non-ASCII, type() commits the whole address at once.
    QTest::newRow("full-width at sign is no at")    << QString::fromUtf8("ada＠example.org") << "long enough";
    // clang-format on
}

void TestNativeShell::signIn_rejected()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    NativeShellView *shell = makeShell(QStringLiteral("QEL"));
    auto *page = qobject_cast<ShellSignInPage *>(shell->currentPage());
    QVERIFY(page);
    // No error shows before the first attempt.
    QVERIFY(!page->errorLine()->isVisible());

    type(page->emailField(), email);
    type(page->passwordField(), password);
    click(page->continueButton());

    // Comparing pointers checks that the very same page object stays, not a rebuilt one.
    QCOMPARE(shell->currentPage(), page);
    QCOMPARE(shell->state()->step(), NativeShellState::signInStep);
    QVERIFY(page->errorLine()->isVisible());
    QCOMPARE(page->errorLine()->text(), QStringLiteral("Use a work email and a password of at least 8 characters."));
    QCOMPARE(page->errorLine()->palette().color(QPalette::WindowText), Style::red());
    // A rejected attempt keeps both fields as typed, so the user can correct rather than retype.
    QCOMPARE(page->emailField()->text(), email);
    QCOMPARE(page->passwordField()->text(), password);

    // Any number of attempts: pressing again changes nothing.
    click(page->continueButton());
    QCOMPARE(shell->currentPage(), page);
}

void TestNativeShell::signIn_accepted_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");

    QString eightAccented;
    for (int i = 0; i < 8; ++i)
        eightAccented += QString::fromUtf8("e\u0301");
    // clang-format off
    QTest::newRow("work address")                 << "ada@example.org" << "correct horse";
    // Only an '@' somewhere and eight characters are required. Blanks count as characters, and no
    // trimming happens.
    QTest::newRow("at sign and eight blanks")     << "@"               << "        ";
    QTest::newRow("at sign anywhere")             << "ada@"            << "12345678";
    // Each of the eight is one character even though it spans several code points: a skin-tone
    // modifier, a flag made of two regional indicators, and a family joined by zero-width joiners.
    QTest::newRow("eight emoji")                  << "ada@example.org" << QString::fromUtf8("😀🎉👍🏽🇳🇴👨‍👩‍👧🔑✨🙂");
    QTest::newRow("eight accented letters")       << "ada@example.org" << eightAccented;
    // " pass12 " is exactly eight characters only with its leading and trailing blanks. The email
    // is also stored untrimmed, which the state email check below confirms.
    QTest::newRow("eight letters, not trimmed")   << " x@y "           << " pass12 ";
    // clang-format on
}

void TestNativeShell::signIn_accepted()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    NativeShellView *shell = makeShell(QStringLiteral("QEL"));
    auto *page = qobject_cast<ShellSignInPage *>(shell->currentPage());
    QVERIFY(page);

    type(page->emailField(), email);
    type(page->passwordField(), password);
    click(page->continueButton());

    QCOMPARE(shell->state()->step(), NativeShellState::enrollStep);
    QVERIFY(qobject_cast<ShellEnrollPage *>(shell->currentPage()));
    // The state keeps the email exactly as typed, blanks included.
    QCOMPARE(shell->state()->email(), email);
}

void TestNativeShell::signIn_errorClearedByValidSignIn()
{
    NativeShellView *shell = makeShell(QStringLiteral("QEL"));
    auto *signIn = qobject_cast<ShellSignInPage *>(shell->currentPage());
    type(signIn->emailField(), QStringLiteral("ada@example.org"));
    type(signIn->passwordField(), QStringLiteral("short"));
    click(signIn->continueButton());
    QVERIFY(signIn->errorLine()->isVisible());

    // keyClicks inserts at the cursor, so this appends to the rejected "short". The result is
    // "short and longer", sixteen characters.
    type(signIn->passwordField(), QStringLiteral(" and longer"));
    click(signIn->continueButton());
    auto *enroll = qobject_cast<ShellEnrollPage *>(shell->currentPage());
    QVERIFY(enroll);
    // The enrollment page starts without the sign-in error, and the shared state error is cleared
    // too.
    QVERIFY(!enroll->errorLine()->isVisible());
    QVERIFY(shell->state()->error().isEmpty());
}

void TestNativeShell::returnInField_movesToTheNextFieldThenTheButton()
{
    NativeShellView *shell = makeShell(QStringLiteral("QEL"));
    // The window must be active, or hasFocus() stays false for every widget and the focus checks
    // cannot pass.
    QApplication::setActiveWindow(shell);
    QVERIFY(QTest::qWaitForWindowActive(shell));
    auto *page = qobject_cast<ShellSignInPage *>(shell->currentPage());
    // The email field has focus as soon as the page is shown, before any click.
    QVERIFY2(page->emailField()->hasFocus(), "typing goes to the e-mail field at once");
    QTest::keyClicks(page->emailField(), QStringLiteral("ada@example.org"));

    // Return walks down the form: e-mail, password, then the button; it never submits.
    QTest::keyClick(page->emailField(), Qt::Key_Return);
    QVERIFY(page->passwordField()->hasFocus());
    QTest::keyClicks(page->passwordField(), QStringLiteral("correct horse"));
    QTest::keyClick(page->passwordField(), Qt::Key_Return);
    // After Return in the last field, focus moves to the button, and the page and state show
    // neither submission nor error.
    QVERIFY(page->continueButton()->hasFocus());
    QCOMPARE(shell->currentPage(), page);
    QVERIFY(shell->state()->error().isEmpty());

    // The focused button acts on Return, as on Space.
    QTest::keyClick(page->continueButton(), Qt::Key_Return);
    auto *enroll = qobject_cast<ShellEnrollPage *>(shell->currentPage());
    QVERIFY(enroll);
    QVERIFY2(enroll->codeField()->hasFocus(), "typing goes to the code field at once");
    QTest::keyClicks(
        enroll->codeField(), Totp::current(shell->state()->secret(), double(QDateTime::currentMSecsSinceEpoch())));
    // Enter on the keypad walks the form just as Return does.
    QTest::keyClick(enroll->codeField(), Qt::Key_Enter);
    QVERIFY(enroll->confirmButton()->hasFocus());
    QCOMPARE(shell->currentPage(), enroll);
    QTest::keyClick(enroll->confirmButton(), Qt::Key_Return);
    QVERIFY(qobject_cast<ShellHomePage *>(shell->currentPage()));
}

void TestNativeShell::signIn_errorLeavesTheButtonInPlace()
{
    NativeShellView *shell = makeShell(QStringLiteral("QEL"));
    auto *page = qobject_cast<ShellSignInPage *>(shell->currentPage());
    // The button's top edge, measured in window coordinates, before any error exists.
    const int before = page->continueButton()->mapTo(shell, QPoint(0, 0)).y();
    // Pressing with both fields empty produces the error line.
    click(page->continueButton());
    QVERIFY(page->errorLine()->isVisible());
    // Lets any pending layout pass run, so a shifted button would show up in the next measurement.
    QCoreApplication::processEvents();
    QCOMPARE(page->continueButton()->mapTo(shell, QPoint(0, 0)).y(), before);

    // And back when the error goes.
    shell->state()->setError(QString());
    QCoreApplication::processEvents();
    QVERIFY(!page->errorLine()->isVisible());
    QCOMPARE(page->continueButton()->mapTo(shell, QPoint(0, 0)).y(), before);
}

void TestNativeShell::wideWindow_centresThePageInACappedWidth()
{
    NativeShellView *shell = makeShell(QStringLiteral("QEL"));
    shell->resize(900, 1000);
    QCoreApplication::processEvents();
    QWidget *page = shell->currentPage();
    const QRect area(page->mapTo(shell, QPoint(0, 0)), page->size());
    // In a window 900 wide, the page is capped at 560 and centred: (900 - 560) / 2 = 170 from the
    // left, with the usual inset at the top.
    QCOMPARE(area.width(), 560);
    QCOMPARE(area.left(), (900 - 560) / 2);
    QCOMPARE(area.top(), NativeShellView::inset);

    // The usual window keeps its insets.
    shell->resize(QelNativeApp::defaultWidth, QelNativeApp::defaultHeight);
    QCoreApplication::processEvents();
    QCOMPARE(page->mapTo(shell, QPoint(0, 0)).x(), NativeShellView::inset);
    // Below the cap, the page fills the window minus an inset on each side. For example, a
    // 520-wide window with 28-point insets leaves 464.
    QCOMPARE(page->width(), QelNativeApp::defaultWidth - 2 * NativeShellView::inset);
}

void TestNativeShell::enroll_showsSecretLinkAndQrCode()
{
    NativeShellView *shell = makeShell(QStringLiteral("QEL"));
    auto *signIn = qobject_cast<ShellSignInPage *>(shell->currentPage());
    type(signIn->emailField(), QStringLiteral("ada@example.org"));
    type(signIn->passwordField(), QStringLiteral("correct horse"));
    click(signIn->continueButton());
    auto *page = qobject_cast<ShellEnrollPage *>(shell->currentPage());
    QVERIFY(page);

    // Eight groups of four, single blanks, the window's own secret; monospaced and selectable.
    const QString shown = page->secretLabel()->text();
    // Eight groups of four make 32 characters, plus 7 separating blanks gives 39.
    QCOMPARE(shown.size(), 39);
    const QStringList groups = shown.split(u' ');
    QCOMPARE(groups.size(), 8);
    for (const QString &group : groups)
        QCOMPARE(group.size(), 4);
    // Joining the groups without separators gives exactly this window's secret.
    QCOMPARE(groups.join(QString()), shell->state()->secret());
    QVERIFY(WidgetProbe::isMonospaced(page->secretLabel()->font()));
    QVERIFY(page->secretLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Tab focus is what lets the SelectAll shortcut below reach the label from the keyboard.
    QVERIFY(page->secretLabel()->focusPolicy() & Qt::TabFocus);
    // Copied from the keyboard, for pasting into an authenticator on this machine.
    page->secretLabel()->setFocus();
    QTest::keySequence(page->secretLabel(), QKeySequence::SelectAll);
    QCOMPARE(page->secretLabel()->selectedText(), shown);

    QVERIFY(page->link());
    QVERIFY(page->link()->isVisible());
    // The accessible name equals the visible text, so screen readers announce the same words.
    QCOMPARE(page->link()->accessibleName(), QStringLiteral("Add QEL to Google Authenticator"));
    QCOMPARE(page->link()->text(), QStringLiteral("Add QEL to Google Authenticator"));
    QVERIFY(page->link()->focusPolicy() & Qt::TabFocus);

    QrCodeView *qr = page->qrCode();
    QVERIFY(qr);
    QVERIFY(qr->isVisible());
    QVERIFY(qr->isValid()); // libqrencode was found and loaded on first use
    QVERIFY(!qr->accessibleName().isEmpty());
    // Fits a 520-wide window beside the page insets.
    QVERIFY(qr->width() <= QelNativeApp::defaultWidth - 2 * NativeShellView::inset);

    // The texts, in order, under the mark.
    auto *layout = page->layout();
    // Fixed layout order: mark, heading, explanation, secret, copy button, link, no-handler line,
    // QR code, then the code field.
    QVERIFY(qobject_cast<BrandMark *>(layout->itemAt(0)->widget()));
    QCOMPARE(
        qobject_cast<QLabel *>(layout->itemAt(1)->widget())->text(), QStringLiteral("Set up Google Authenticator"));
    QCOMPARE(qobject_cast<QLabel *>(layout->itemAt(2)->widget())->text(),
        QStringLiteral("This is MFA enrollment. Add QEL to Google Authenticator, then type the 6-digit code. "
                       "Opening Authenticator adds the account immediately."));
    QCOMPARE(layout->itemAt(3)->widget(), page->secretLabel());
    QCOMPARE(layout->itemAt(4)->widget(), page->copySecretButton());
    QCOMPARE(layout->itemAt(5)->widget(), page->link());
    QCOMPARE(layout->itemAt(6)->widget(), page->noLinkHandlerLine());
    QVERIFY(page->link()->isEnabled());
    // Hidden here because initTestCase registered an otpauth handler.
    QVERIFY(!page->noLinkHandlerLine()->isVisible());
    QCOMPARE(layout->itemAt(7)->widget(), qr);
    QCOMPARE(layout->itemAt(8)->widget(), page->codeField());
    QCOMPARE(layout->spacing(), 16);
    QCOMPARE(page->codeField()->placeholderText(), QStringLiteral("6-digit code"));
    QCOMPARE(page->confirmButton()->text(), QStringLiteral("Confirm MFA and continue"));
}

void TestNativeShell::enroll_linkOpensTheEnrollmentUri()
{
    // A recorder for the otpauth scheme; recorder.opened then lists each URL opened with that
    // scheme while it lives.
    const UrlCatcher recorder({QStringLiteral("otpauth")});
    NativeShellView *shell = makeShell(QStringLiteral("QEL"));
    // The email is set before the step, so the enrollment page appears with it and without going
    // through sign-in.
    shell->state()->setEmail(QStringLiteral("ada@example.org"));
    shell->state()->setStep(NativeShellState::enrollStep);
    auto *page = qobject_cast<ShellEnrollPage *>(shell->currentPage());
    QVERIFY(page && page->link());

    click(page->link());

    QCOMPARE(recorder.opened.size(), 1);
    // The opened URL equals the tolerant parse of the enrollment URI, and its string form
    // round-trips unchanged.
    QCOMPARE(recorder.opened.first(), QUrl(shell->state()->enrollmentUri(), QUrl::TolerantMode));
    QCOMPARE(recorder.opened.first().toString(), shell->state()->enrollmentUri());
    // The URI carries the label and '@' raw, unlike the QR payload checked in enroll_qrCodeScans.
    QCOMPARE(shell->state()->enrollmentUri(),
        QStringLiteral("otpauth://totp/QEL:ada@example.org?secret=") + shell->state()->secret()
            + QStringLiteral("&issuer=QEL&algorithm=SHA1&digits=6&period=30"));
}

void TestNativeShell::enroll_qrCodeScans_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("email");
    // In encodedLabel, '@' becomes %40, a blank becomes %20 and '+' becomes %2B.
    QTest::addColumn<QString>("encodedLabel"); // the label as the code carries it

    // clang-format off
    QTest::newRow("QEL")                << "QEL"       << "ada.lovelace@analytical-engine.example.org"
                                        << "QEL:ada.lovelace%40analytical-engine.example.org";
    QTest::newRow("QEL Vault")          << "QEL Vault" << "ada@example.org" << "QEL%20Vault:ada%40example.org";
    QTest::newRow("address with a plus") << "QEL Vault" << "ana+ops@example.org"
                                        << "QEL%20Vault:ana%2Bops%40example.org";
    // clang-format on
}

void TestNativeShell::enroll_qrCodeScans()
{
    QFETCH(QString, label);
    QFETCH(QString, email);
    QFETCH(QString, encodedLabel);
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // The test fails rather than skips when zbarimg is missing from PATH.
    QVERIFY2(!zbarimg.isEmpty(), "zbarimg (zbar-tools, from scripts/install-deps) is needed to read the code");
    NativeShellView *shell = makeShell(label);
    shell->state()->setEmail(email);
    shell->state()->setStep(NativeShellState::enrollStep);
    auto *page = qobject_cast<ShellEnrollPage *>(shell->currentPage());
    QVERIFY(page && page->qrCode());
    QVERIFY(page->qrCode()->isVisible());
    // The link is there too: QUrl's tolerant mode encodes a blank rather than refusing it.
    QVERIFY(page->link());
    // The link text names the label as given, blanks included.
    QCOMPARE(page->link()->text(), QStringLiteral("Add %1 to Google Authenticator").arg(label));

    // What the screen shows, read back by a QR decoder.
    QTemporaryDir folder;
    const QString png = folder.filePath(QStringLiteral("qr.png"));
    // grab() renders exactly what the widget paints. Decoding that image checks the pixels on
    // screen, not just the string behind them.
    QVERIFY(page->qrCode()->grab().save(png));
    QProcess decoder;
    // --raw prints only the decoded payload, and -q suppresses the summary lines.
    decoder.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), png});
    // Allows up to 30 seconds for the decoder.
    QVERIFY(decoder.waitForFinished(30000));
    QCOMPARE(decoder.exitCode(), 0);
    // trimmed() drops the newline that zbarimg ends its output with.
    const QString scanned = QString::fromUtf8(decoder.readAllStandardOutput()).trimmed();
    // The issuer is the encoded part before ':'; for example "QEL%20Vault:ada%40example.org" gives
    // "QEL%20Vault".
    const QString encodedIssuer = encodedLabel.section(u':', 0, 0);
    // The QR payload is fully percent-encoded, label and issuer alike, with the same algorithm,
    // digits and period as the link.
    QCOMPARE(scanned,
        QStringLiteral("otpauth://totp/") + encodedLabel + QStringLiteral("?secret=") + shell->state()->secret()
            + QStringLiteral("&issuer=") + encodedIssuer + QStringLiteral("&algorithm=SHA1&digits=6&period=30"));
}

void TestNativeShell::enrollmentUrl_tolerantParse_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("encoded"); // empty: refused, no link

    const QString tail = QStringLiteral("?secret=GEZDGNBV&issuer=QEL%20Vault");
    // clang-format off
    QTest::newRow("blank in the label is encoded") << "otpauth://totp/QEL Vault:ada@example.org?secret=GEZDGNBV&issuer=QEL Vault"
                                                  << "otpauth://totp/QEL%20Vault:ada@example.org" + tail;
    // '+' stays literal in the path and is not turned into %2B.
    QTest::newRow("plus stays")                    << "otpauth://totp/QEL Vault:ana+ops@example.org?secret=GEZDGNBV&issuer=QEL Vault"
                                                  << "otpauth://totp/QEL%20Vault:ana+ops@example.org" + tail;
    // A blank in the host makes the URL invalid, so there is no value and no link.
    QTest::newRow("blank in the host is refused")  << "otpauth://to tp/QEL:ada@example.org" << "";
    // 99999999 is above the 65535 port maximum, so the URL is refused.
    QTest::newRow("port out of range is refused")  << "otpauth://totp:99999999/QEL:ada@example.org" << "";
    // clang-format on
}

void TestNativeShell::enrollmentUrl_tolerantParse()
{
    QFETCH(QString, uri);
    QFETCH(QString, encoded);
    const std::optional<QUrl> url = ShellEnrollPage::enrollmentUrl(uri);
    // A value is returned exactly when the row expects an encoded form.
    QCOMPARE(url.has_value(), !encoded.isEmpty());
    if (url)
        QCOMPARE(QString::fromLatin1(url->toEncoded()), encoded);
}

void TestNativeShell::enroll_tallPageScrollsAndStaysInTheWindow_data()
{
    QTest::addColumn<int>("emailLength");
    QTest::addColumn<bool>("qrCode");

    // clang-format off
    QTest::newRow("usual address")       << 30   << true;
    QTest::newRow("long address")        << 400  << true;
    // A 3000-character address is the case where the page drops the QR code.
    QTest::newRow("absurdly long")       << 3000 << false; // no code would fit the window
    // clang-format on
}

void TestNativeShell::enroll_tallPageScrollsAndStaysInTheWindow()
{
    QFETCH(int, emailLength);
    QFETCH(bool, qrCode);
    NativeShellView *shell = makeShell(QStringLiteral("QEL"));
    // Twelve characters of "@example.org" plus emailLength - 12 'a's make the address exactly
    // emailLength long; for example, 30 gives eighteen 'a's.
    shell->state()->setEmail(QString(emailLength - 12, u'a') + QStringLiteral("@example.org"));
    // The error line is shown too, making the page as tall as this step gets.
    shell->state()->setError(QStringLiteral("That code is not valid."));
    shell->state()->setStep(NativeShellState::enrollStep);
    auto *page = qobject_cast<ShellEnrollPage *>(shell->currentPage());
    QVERIFY(page);
    QCOMPARE(page->qrCode() != nullptr, qrCode);
    if (page->qrCode())
        QVERIFY(page->qrCode()->width() <= shell->width() - 2 * NativeShellView::inset);
    QVERIFY(page->width() <= shell->width() - 2 * NativeShellView::inset);

    // Everything stays reachable: the button is either in view or scrolled to.
    auto *scroll = shell->findChild<QScrollArea *>();
    QVERIFY(scroll);
    // Scrolls as needed; afterwards the whole button must lie inside the viewport.
    scroll->ensureWidgetVisible(page->confirmButton());
    const QRect button(page->confirmButton()->mapTo(scroll->viewport(), QPoint(0, 0)), page->confirmButton()->size());
    QVERIFY(scroll->viewport()->rect().contains(button));
    if (emailLength == 30)
        QCOMPARE(scroll->verticalScrollBar()->maximum(), 0); // a usual page fits 740 high
    if (emailLength == 400)
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0); // a taller one scrolls, not squeezed
}

void TestNativeShell::enroll_wrongCodeThenRightCode()
{
    NativeShellView *shell = makeShell(QStringLiteral("QEL"));
    auto *signIn = qobject_cast<ShellSignInPage *>(shell->currentPage());
    type(signIn->emailField(), QStringLiteral("ada@example.org"));
    type(signIn->passwordField(), QStringLiteral("correct horse"));
    click(signIn->continueButton());
    auto *page = qobject_cast<ShellEnrollPage *>(shell->currentPage());
    QVERIFY(page);
    const QString secret = page->secretLabel()->text().remove(u' ');

    // The code of an earlier step: two steps ago, unless that one happens to equal a code valid now.
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    QString stale;
    // The search starts two 30-second steps back and moves back one step at a time, trying
    // eighteen candidates from 60 s to 570 s. A candidate is skipped if it equals the code of any
    // of four steps around now, so a coincidental match with a currently valid code cannot make
    // the rejection test flaky.
    for (double back = 60000.0; stale.isEmpty() && back < 20 * 30000.0; back += 30000.0) {
        const QString candidate = Totp::current(secret, now - back);
        bool valid = false;
        for (double shift : {-30000.0, 0.0, 30000.0, 60000.0})
            valid = valid || Totp::current(secret, now + shift) == candidate;
        if (!valid)
            stale = candidate;
    }
    QVERIFY(!stale.isEmpty());
    // A hyphen is inserted after the third digit, for example 123456 → 123-456. The field must
    // keep that text exactly after the rejection.
    const QString typed = stale.left(3) + u'-' + stale.mid(3);
    type(page->codeField(), typed);
    click(page->confirmButton());
    QCOMPARE(shell->currentPage(), page);
    QVERIFY(page->errorLine()->isVisible());
    QCOMPARE(page->errorLine()->text(), QStringLiteral("That code is not valid."));
    QCOMPARE(page->codeField()->text(), typed);
    // A rejected code leaves the secret unchanged, so the account already added to an
    // authenticator stays usable.
    QCOMPARE(shell->state()->secret(), secret);

    // Five digits are no code either.
    page->codeField()->selectAll();
    type(page->codeField(), QStringLiteral("12345"));
    click(page->confirmButton());
    QCOMPARE(shell->currentPage(), page);

    // The right code from the shown secret, typed with a blank in the middle.
    page->codeField()->selectAll();
    const QString right = Totp::current(secret, double(QDateTime::currentMSecsSinceEpoch()));
    // A blank in the middle, for example 123 456, is accepted with the correct digits.
    type(page->codeField(), right.left(3) + u' ' + right.mid(3));
    click(page->confirmButton());
    QCOMPARE(shell->state()->step(), NativeShellState::homeStep);
    QVERIFY(qobject_cast<ShellHomePage *>(shell->currentPage()));
}

void TestNativeShell::enroll_narrowWindow_wrapsTheSecretBetweenGroups()
{
    NativeShellView *shell = makeShell(QStringLiteral("QEL Vault"));
    // 420 wide is narrower than one line of the 39-character secret.
    shell->resize(420, 600);
    shell->state()->setEmail(QStringLiteral("ada@example.org"));
    shell->state()->setStep(NativeShellState::enrollStep);
    auto *page = qobject_cast<ShellEnrollPage *>(shell->currentPage());
    QVERIFY(page);
    QCoreApplication::processEvents();
    QLabel *secret = page->secretLabel();
    auto *scroll = shell->findChild<QScrollArea *>();

    // The whole secret inside the window: it breaks between groups rather than running off.
    const QRect shown(secret->mapTo(scroll->viewport(), QPoint(0, 0)), secret->size());
    QVERIFY2(shown.right() < scroll->viewport()->width(), "the secret ends inside the window");
    const QFontMetrics metrics(secret->font());
    // The unwrapped text is wider than the label, which proves wrapping was needed.
    QVERIFY2(metrics.horizontalAdvance(secret->text()) > secret->width(), "the window is too narrow for one line");
    QVERIFY(secret->height() >= 2 * metrics.height());
    // Each group still fits a line whole.
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("WWWW")) < secret->width());
    QVERIFY(secret->wordWrap());
    // Wrapping changes no text: the seven blanks stay, and the breaks fall at them.
    QCOMPARE(secret->text().count(u' '), 7);
}

void TestNativeShell::enroll_copySecret_putsItOnTheClipboardForAMinute()
{
    NativeShellView *shell = makeShell(QStringLiteral("QEL"));
    shell->state()->setEmail(QStringLiteral("ada@example.org"));
    shell->state()->setStep(NativeShellState::enrollStep);
    auto *page = qobject_cast<ShellEnrollPage *>(shell->currentPage());
    QVERIFY(page && page->copySecretButton());
    QCOMPARE(page->copySecretButton()->text(), QStringLiteral("Copy secret"));
    // Cleared first, so a leftover clipboard value cannot satisfy the check.
    QApplication::clipboard()->clear();

    click(page->copySecretButton());
    // The secret as an authenticator takes it, without the blanks between groups.
    QCOMPARE(QApplication::clipboard()->text(), shell->state()->secret());
    const QMimeData *data = QApplication::clipboard()->mimeData();
    QVERIFY(data);
    // This MIME hint marks the content as a secret for KDE's clipboard tools.
    QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    QCOMPARE(page->copySecretButton()->text(), QStringLiteral("Copied"));
    // The button label reverts within five seconds, well before the clipboard itself is cleared.
    QTRY_COMPARE_WITH_TIMEOUT(page->copySecretButton()->text(), QStringLiteral("Copy secret"), 5000);
    // The one-minute hold is checked through the constant rather than by waiting a minute.
    QCOMPARE(SecretClipboard::defaultKeepFor, std::chrono::milliseconds(60000));
}

void TestNativeShell::secretClipboard_leavesWhatWasCopiedLater()
{
    QClipboard *clipboard = QApplication::clipboard();
    // A 50 ms hold keeps the clearing check short.
    SecretClipboard::copy(QStringLiteral("GEZDGNBVGY3TQOJQ"), std::chrono::milliseconds(50));
    QCOMPARE(clipboard->text(), QStringLiteral("GEZDGNBVGY3TQOJQ"));
    QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(), QString(), 5000);

    // Something copied meanwhile is the user's: it stays.
    SecretClipboard::copy(QStringLiteral("GEZDGNBVGY3TQOJQ"), std::chrono::milliseconds(50));
    clipboard->setText(QStringLiteral("meeting notes"));
    // The wait is long past the 50 ms hold. The user's text survives, so clearing only happens
    // while the clipboard still holds the secret.
    QTest::qWait(200);
    QCOMPARE(clipboard->text(), QStringLiteral("meeting notes"));
}

void TestNativeShell::enroll_withoutLinkHandler_saysToScanTheCode()
{
    // Unregistered before the shell is built, so the page finds no handler for otpauth.
    setLinkHandlerRegistered(false);
    const UrlCatcher recorder({QStringLiteral("otpauth")});
    NativeShellView *shell = makeShell(QStringLiteral("QEL"));
    shell->state()->setEmail(QStringLiteral("ada@example.org"));
    shell->state()->setStep(NativeShellState::enrollStep);
    auto *page = qobject_cast<ShellEnrollPage *>(shell->currentPage());
    QVERIFY(page && page->link() && page->noLinkHandlerLine());
    QVERIFY(page->noLinkHandlerLine()->isVisible());
    QCOMPARE(page->noLinkHandlerLine()->text(),
        QStringLiteral("No app on this computer opens authenticator links: scan the QR code with your phone."));
    QVERIFY(!page->link()->isEnabled());
    QVERIFY(page->qrCode() && page->qrCode()->isVisible());
    // A click on a disabled button emits nothing, so no URL reaches the recorder.
    click(page->link());
    QVERIFY(recorder.opened.isEmpty());
    setLinkHandlerRegistered(true);

    // An association to an application that is not installed is no handler either.
    const QDir applications(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation));
    // Only the entry is removed; the association file from the line above remains and points to a
    // missing application.
    QVERIFY(QFile::remove(applications.filePath(QStringLiteral("authenticator.desktop"))));
    // Going back to sign-in and then to enrollment brings up the enrollment page afresh, so it
    // checks for handlers again.
    shell->state()->setStep(NativeShellState::signInStep);
    shell->state()->setStep(NativeShellState::enrollStep);
    page = qobject_cast<ShellEnrollPage *>(shell->currentPage());
    QVERIFY(page && page->noLinkHandlerLine()->isVisible());
    // Both files are written again, so later tests find the handler registered.
    setLinkHandlerRegistered(true);
    shell->state()->setStep(NativeShellState::signInStep);
    shell->state()->setStep(NativeShellState::enrollStep);
    page = qobject_cast<ShellEnrollPage *>(shell->currentPage());
    QVERIFY(page && !page->noLinkHandlerLine()->isVisible() && page->link()->isEnabled());
}

void TestNativeShell::brandMark_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QString>("name");
    QTest::addColumn<BrandMark::Asset>("asset");

    // clang-format off
    QTest::newRow("default")          << "QEL"       << QSize(96, 128) << "QEL Halden"       << BrandMark::Asset::QelMark;
    // "QEL Vault" gets the same 96 by 128 mark and name as "QEL".
    QTest::newRow("vault")            << "QEL Vault" << QSize(96, 128) << "QEL Halden"       << BrandMark::Asset::QelMark;
    QTest::newRow("brisko")           << "Brisko"    << QSize(220, 80) << "Pellow Solutions" << BrandMark::Asset::BriskoMark;
    // Only the exact label "Brisko" picks its own mark. A lower-case or blank-padded label falls
    // back to the default mark, frame and name.
    QTest::newRow("brisko, lower")    << "brisko"    << QSize(96, 128) << "QEL Halden"       << BrandMark::Asset::QelMark;
    QTest::newRow("brisko, trailing") << "Brisko "   << QSize(96, 128) << "QEL Halden"       << BrandMark::Asset::QelMark;
    // clang-format on
}

void TestNativeShell::brandMark()
{
    QFETCH(QString, label);
    QFETCH(QSize, frame);
    QFETCH(QString, name);
    QFETCH(BrandMark::Asset, asset);

    NativeShellView *shell = makeShell(label);
    // The same mark check runs on each of the three pages in turn.
    for (qint64 step : {NativeShellState::signInStep, NativeShellState::enrollStep, NativeShellState::homeStep}) {
        shell->state()->setStep(step);
        auto *mark = qobject_cast<BrandMark *>(firstElement(shell->currentPage()));
        QVERIFY2(mark, "the mark heads every page");
        QCOMPARE(mark->size(), frame);
        QCOMPARE(mark->accessibleName(), name);
        QCOMPARE(mark->asset(), asset);
        // Pinned to the top-leading corner, 28 points in.
        QCOMPARE(mark->mapTo(shell, QPoint(0, 0)), QPoint(NativeShellView::inset, NativeShellView::inset));
    }
}

void TestNativeShell::anyOtherStep_showsHome()
{
    NativeShellView *shell = makeShell(QStringLiteral("QEL"));
    // A step outside the three known ones, here 7 or -1, shows the home page rather than nothing.
    shell->state()->setStep(7);
    QVERIFY(qobject_cast<ShellHomePage *>(shell->currentPage()));
    shell->state()->setStep(-1);
    QVERIFY(qobject_cast<ShellHomePage *>(shell->currentPage()));
}

void TestNativeShell::windows_holdTheirOwnStateAndSecret()
{
    // Forces the current package to the QEL label for this test.
    AppPackage::overrideCurrentForTesting({QStringLiteral("QEL"), std::nullopt});
    QelNativeApp app;
    // Recorded in m_windows so cleanup deletes the window after the test.
    auto *first = qobject_cast<RootView *>(app.openWindow());
    QVERIFY(first);
    m_windows.append(first);
    QCOMPARE(first->size(), QSize(520, 740));
    QVERIFY(!first->windowTitle().isEmpty());
    // Ctrl+N only reaches the window once it is active.
    QApplication::setActiveWindow(first);
    QVERIFY(QTest::qWaitForWindowActive(first));

    // The new window is whichever top-level widget was not in this snapshot.
    const auto before = QApplication::topLevelWidgets();
    QTest::keyClick(first, Qt::Key_N, Qt::ControlModifier);
    RootView *second = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!before.contains(widget))
            second = qobject_cast<RootView *>(widget);
    }
    QVERIFY2(second, "Ctrl+N opens another window");
    m_windows.append(second);

    auto *firstShell = qobject_cast<NativeShellView *>(first->content());
    auto *secondShell = qobject_cast<NativeShellView *>(second->content());
    QVERIFY(firstShell && secondShell);
    // Each window generates its own secret.
    QVERIFY(firstShell->state()->secret() != secondShell->state()->secret());

    // Signing in in one window leaves the other on its sign-in page.
    auto *page = qobject_cast<ShellSignInPage *>(firstShell->currentPage());
    type(page->emailField(), QStringLiteral("ada@example.org"));
    type(page->passwordField(), QStringLiteral("correct horse"));
    click(page->continueButton());
    QCOMPARE(firstShell->state()->step(), NativeShellState::enrollStep);
    QCOMPARE(secondShell->state()->step(), NativeShellState::signInStep);
    QVERIFY(secondShell->state()->email().isEmpty());
}

void TestNativeShell::home_showsAccountStatusAndTiles_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("tiles");
    QTest::addColumn<bool>("vault");

    // clang-format off
    QTest::newRow("default")     << "QEL"       << QStringList{"Home", "Security", "Activity"}                  << false;
    QTest::newRow("brisko")      << "Brisko"    << QStringList{"Home", "Security", "Activity"}                  << false;
    QTest::newRow("vault")       << "QEL Vault" << QStringList{"Library", "Shares", "Hard pull", "Audit chain"} << true;
    // A lower-case 'v' is not the vault product: default tiles and no vault section.
    QTest::newRow("vault, case") << "QEL vault" << QStringList{"Home", "Security", "Activity"}                  << false;
    // clang-format on
}

void TestNativeShell::home_showsAccountStatusAndTiles()
{
    QFETCH(QString, label);
    QFETCH(QStringList, tiles);
    QFETCH(bool, vault);

    NativeShellView *shell = makeShell(label);
    // A long address with no blanks checks that the label wraps instead of widening the page.
    const QString email = QStringLiteral("ada.lovelace+a-very-long-unbroken-address@analytical-engine.example.org");
    reachHome(shell, email);
    auto *page = qobject_cast<ShellHomePage *>(shell->currentPage());
    QVERIFY(page);

    auto *layout = page->layout();
    // The home page spacing is 12, against 16 on the enrollment page.
    QCOMPARE(layout->spacing(), 12);
    QVERIFY(qobject_cast<BrandMark *>(layout->itemAt(0)->widget()));
    QCOMPARE(qobject_cast<QLabel *>(layout->itemAt(1)->widget())->text(), label);
    auto *account = qobject_cast<QLabel *>(layout->itemAt(2)->widget());
    QCOMPARE(account->text(), email);
    QCOMPARE(account->palette().color(QPalette::WindowText), Style::secondaryLabel());
    QCOMPARE(
        qobject_cast<QLabel *>(layout->itemAt(3)->widget())->text(), QStringLiteral("Google Authenticator enrolled"));
    QCOMPARE(page->vaultSection() != nullptr, vault);

    QStringList shown;
    for (QWidget *tile : page->tiles()) {
        // A tile's first QLabel child holds its title.
        shown.append(tile->findChild<QLabel *>()->text());
        QCOMPARE(tile->width(), page->width()); // full width
    }
    QCOMPARE(shown, tiles);
    // A long unbroken address wraps instead of widening the page past the window.
    QVERIFY(page->width() <= shell->width() - 2 * NativeShellView::inset);
    QVERIFY(account->width() <= page->width());
}

void TestNativeShell::home_tilesAreWhiteBoxesWithGreyStroke()
{
    NativeShellView *shell = makeShell(QStringLiteral("QEL"));
    shell->state()->setStep(NativeShellState::homeStep);
    auto *page = qobject_cast<ShellHomePage *>(shell->currentPage());
    QWidget *tile = page->tiles().first();
    const QImage image = tile->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // The leftmost pixel at half height lies on the stroke.
    const QColor stroke = image.pixelColor(0, int(image.height() / 2));
    // Four device-independent pixels in from the right edge, scaled by the device pixel ratio,
    // lies inside the box.
    const QColor inside = image.pixelColor(int(image.width() - 4 * ratio), int(image.height() / 2));
    const QRgb grey = QColor::fromRgbF(0.86f, 0.86f, 0.86f).rgb();
    QCOMPARE(stroke.rgb(), grey);
    // White to the eye: the scheme keeps pure white for colours that never change.
    QVERIFY2(inside.red() >= 250 && inside.green() >= 250 && inside.blue() >= 250, qPrintable(inside.name()));
    const QColor corner = image.pixelColor(0, 0); // rectangular, not rounded
    QCOMPARE(corner.rgb(), grey);
    // The bottom-right corner and the right edge at half height are stroke too, so the border runs
    // around the tile.
    QCOMPARE(image.pixelColor(image.width() - 1, image.height() - 1).rgb(), grey);
    QCOMPARE(image.pixelColor(image.width() - 1, image.height() / 2).rgb(), grey);
}

void TestNativeShell::home_vaultSectionEmptyUntilProbeEnds()
{
    TestHost host;
    QVERIFY(host.start());
    // Console's answer is held back until release(), which keeps the probe unfinished.
    TestAnswer slow = TestAnswer::text("console is fine");
    slow.held = true;
    host.answer("GET", QStringLiteral("/console/health"), slow);
    // mid(1) skips the first service, console; each of the others answers "<name> ok" at once.
    for (const QString &service : VaultProbe::services().mid(1))
        host.answer("GET", u'/' + service + QStringLiteral("/health"), TestAnswer::text(service.toUtf8() + " ok"));

    NativeShellView *shell = makeShell(QStringLiteral("QEL Vault"), host.baseUrl());
    // Both spies exist before the step changes, so neither the first request nor the single change
    // is missed.
    QSignalSpy received(&host, &TestHost::requestReceived);
    QSignalSpy linesChanged(shell->state(), &NativeShellState::vaultLinesChanged);
    shell->state()->setStep(NativeShellState::homeStep);
    auto *page = qobject_cast<ShellHomePage *>(shell->currentPage());
    QVERIFY(page && page->vaultSection());

    // The probe starts with the page, while the section still holds nothing.
    QVERIFY(received.wait(10000));
    // Seven answers may already have arrived, but nothing shows while console is pending.
    QVERIFY(page->vaultSection()->shownLines().isEmpty());
    QVERIFY(shell->state()->vaultLines().isEmpty());

    // release() reports that one held answer was let go.
    QCOMPARE(host.release(), 1);
    QVERIFY(linesChanged.wait(10000));
    // One emission carries all eight lines, which are published together and not one by one.
    QCOMPARE(linesChanged.size(), 1);
    const QStringList expected {
        "console: console is fine",
        "library: library ok",
        "session: session ok",
        "authz: authz ok",
        "audit: audit ok",
        "hardpull: hardpull ok",
        "share: share ok",
        "render: render ok",
    };
    // Each line reads "name: body", in the services' order.
    QCOMPARE(page->vaultSection()->shownLines(), expected);
    for (QLabel *line : page->vaultSection()->findChildren<QLabel *>()) {
        if (!expected.contains(line->text()))
            continue;
        // Only the service lines are checked; other labels in the section are skipped.
        QCOMPARE(line->font().pixelSize(), Style::font(Style::TextStyle::Footnote).pixelSize());
        QCOMPARE(line->palette().color(QPalette::WindowText), Style::secondaryLabel());
    }
}

void TestNativeShell::home_vaultChecksThenMarksEachLine()
{
    TestHost host;
    QVERIFY(host.start());
    TestAnswer slow = TestAnswer::text("console is fine");
    slow.held = true;
    host.answer("GET", QStringLiteral("/console/health"), slow);
    // The library answer has drop set, so that service comes back not reached.
    TestAnswer dropped;
    dropped.drop = true;
    host.answer("GET", QStringLiteral("/library/health"), dropped);
    // mid(2) skips console and library; every other service answers "ok".
    for (const QString &service : VaultProbe::services().mid(2))
        host.answer("GET", u'/' + service + QStringLiteral("/health"), TestAnswer::text("ok"));

    NativeShellView *shell = makeShell(QStringLiteral("QEL Vault"), host.baseUrl());
    QSignalSpy received(&host, &TestHost::requestReceived);
    QSignalSpy linesChanged(shell->state(), &NativeShellState::vaultLinesChanged);
    shell->state()->setStep(NativeShellState::homeStep);
    auto *page = qobject_cast<ShellHomePage *>(shell->currentPage());
    QVERIFY(page && page->vaultSection());

    // While the probe runs, a row says so.
    QVERIFY(received.wait(10000));
    // The state reports checking while console is held.
    QVERIFY(shell->state()->isCheckingVault());
    QWidget *checking = page->vaultSection()->checkingRow();
    QVERIFY(checking->isVisible());
    QCOMPARE(checking->accessibleName(), QStringLiteral("Checking vault services…"));
    QVERIFY(WidgetProbe::label(checking, QStringLiteral("Checking vault services…")));

    QCOMPARE(host.release(), 1);
    QVERIFY(linesChanged.wait(10000));
    QVERIFY(!shell->state()->isCheckingVault());
    QVERIFY(!checking->isVisible());
    // Only the second service, library, is false.
    QCOMPARE(shell->state()->vaultLinesReached(), (QList<bool> {true, false, true, true, true, true, true, true}));

    // Each line marked, by its name for a screen reader too.
    QStringList marks;
    for (QLabel *label : page->vaultSection()->findChildren<QLabel *>()) {
        // The marks are the labels that carry both a pixmap and an accessible name.
        if (!label->accessibleName().isEmpty() && label->pixmap().isNull() == false)
            marks.append(label->accessibleName());
    }
    QCOMPARE(marks.size(), 8);
    QCOMPARE(marks.count(QStringLiteral("Reached")), 7);
    QCOMPARE(marks.at(1), QStringLiteral("Not reached"));
}

void TestNativeShell::home_eachShowingStartsAProbe()
{
    TestHost host;
    QVERIFY(host.start());
    NativeShellView *shell = makeShell(QStringLiteral("QEL Vault"), host.baseUrl());
    QSignalSpy linesChanged(shell->state(), &NativeShellState::vaultLinesChanged);
    shell->state()->setStep(NativeShellState::homeStep);
    QVERIFY(linesChanged.wait(10000));
    // One request per service, eight in all, with no answers configured on the host.
    QCOMPARE(host.requests().size(), 8);
    // The body after "console: " is empty here, since the host was given no answer text.
    QCOMPARE(shell->state()->vaultLines().first(), QStringLiteral("console: "));

    // Shown again (the window hidden and shown): another probe, and the lines stay meanwhile.
    shell->hide();
    shell->show();
    QVERIFY(linesChanged.wait(10000));
    // A second showing doubles the count to sixteen.
    QCOMPARE(host.requests().size(), 16);
}

void TestNativeShell::home_otherProductsSendNoRequest()
{
    TestHost host;
    QVERIFY(host.start());
    // The three non-vault labels, including lower-case "QEL vault", all share one host.
    for (const QString &label : {QStringLiteral("QEL"), QStringLiteral("Brisko"), QStringLiteral("QEL vault")}) {
        NativeShellView *shell = makeShell(label, host.baseUrl());
        shell->state()->setStep(NativeShellState::homeStep);
        // None of these home pages has a vault section.
        QVERIFY(!qobject_cast<ShellHomePage *>(shell->currentPage())->vaultSection());
    }
    // A vault shell afterwards: when its probe is done, its eight requests are all the host saw.
    NativeShellView *vault = makeShell(QStringLiteral("QEL Vault"), host.baseUrl());
    QSignalSpy linesChanged(vault->state(), &NativeShellState::vaultLinesChanged);
    vault->state()->setStep(NativeShellState::homeStep);
    QVERIFY(linesChanged.wait(10000));
    QCOMPARE(host.requests().size(), 8);
}

// QTEST_MAIN creates the application object and runs every slot; the moc include is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestNativeShell)
#include "tst_nativeshell.moc"
