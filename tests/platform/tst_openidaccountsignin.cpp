/*
 * Drives OpenIdAccountSignIn end to end against a LoopbackOpenIdProvider. A ScriptedBrowser
 * receives every URL the sign-in opens, and outcomes are observed through InternalStore's signals
 * and the PortalSignInView shown in an InternalRootView. Each signIn row sets how discovery,
 * authorization and the token endpoint behave and what the user does after pressing the button. It
 * then checks sign-in, the page the loopback redirect serves, and the form of every authorization
 * URL and token request. The other tests check how the issuer is read from the environment and
 * QSettings, and how OpenIdProtocol judges the claims of an ID token.
 */
#include "platform/account/OpenIdAccountSignIn.h"
#include "platform/account/OpenIdProtocol.h"
#include "portals/admin/InternalAdminView.h"
#include "portals/admin/InternalRootView.h"
#include "portals/admin/InternalStore.h"
#include "support/LoopbackOpenIdProvider.h"
#include "support/RefreshGate.h"
#include "support/TestHost.h"
#include "support/WidgetProbe.h"
#include "ui/NavigationStack.h"
#include "ui/PortalRootView.h"
#include "ui/PortalSignInView.h"
#include "ui/Style.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>

using Authorize = LoopbackOpenIdProvider::Authorize;
using Discovery = LoopbackOpenIdProvider::Discovery;
using Token = LoopbackOpenIdProvider::Token;

namespace {

// What the user does once the button is pressed.
enum class Then { Wait, Cancel, PressAgain, CloseWindow };

// Returns the sorted texts of visible labels. It is taken before and after a failed attempt to
// prove that nothing new was shown, and sorting makes the comparison independent of child order.
QStringList visibleTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisible())
            texts.append(label->text());
    }
    texts.sort();
    return texts;
}

// The sign-in view is whatever page tops the portal's navigation stack. The cast yields null once
// a page of another type replaces it.
PortalSignInView *signInView(InternalRootView &root)
{
    return qobject_cast<PortalSignInView *>(root.portal()->stack()->currentPage());
}

} // namespace

class TestOpenIdAccountSignIn final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void signIn_data();
    void signIn();
    void settings_precedenceAndUsability_data();
    void settings_precedenceAndUsability();
    void idToken_audienceForms_data();
    void idToken_audienceForms();
};

void TestOpenIdAccountSignIn::initTestCase()
{
    // Test mode sends QStandardPaths lookups to test locations. The organization and application
    // names then choose the QSettings store that the settings test writes and clears.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("QEL Halden Test"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_openidaccountsignin"));
    Style::applyApplicationStyle();
}

void TestOpenIdAccountSignIn::signIn_data()
{
    QTest::addColumn<Authorize>("authorize");
    QTest::addColumn<Discovery>("discovery");
    QTest::addColumn<Token>("token");
    QTest::addColumn<bool>("tamper");
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<int>("timeLimitMs");
    QTest::addColumn<Then>("then");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("page"); // what the loopback page says, when the browser gets there
    QTest::addColumn<int>("attempts"); // authorization pages the product opens
    QTest::addColumn<int>("tokenRequests"); // one per code that came back with the right state and issuer

    // The loopback page shows this text whenever a redirect reached the listener, except after a
    // denial, which shows the cancelled text instead. Rows where no redirect ever arrives expect
    // no page, written as an empty string.
    const QString back = QStringLiteral("You can close this page and return to");
    const QString cancelled = QStringLiteral("Sign-in was cancelled");
    // clang-format off
    QTest::newRow("success")                         << Authorize::Approve    << Discovery::Good        << Token::Good      << false << false << 20000 << Then::Wait        << true  << back << 1 << 1;
    // A code returned with the wrong state, or from another issuer, is dropped before any
    // exchange, so no token request is made, yet the page still tells the user to go back.
    QTest::newRow("state mismatch")                  << Authorize::WrongState << Discovery::Good        << Token::Good      << false << false << 20000 << Then::Wait        << false << back << 1 << 0;
    QTest::newRow("error=access_denied")             << Authorize::Deny       << Discovery::Good        << Token::Good      << false << false << 20000 << Then::Wait        << false << cancelled << 1 << 0;
    QTest::newRow("redirect from another issuer")    << Authorize::WrongIss   << Discovery::Good        << Token::Good      << false << false << 20000 << Then::Wait        << false << back << 1 << 0;
    // Tamper makes the browser alter the code challenge, so the single token request carries a
    // verifier the provider refuses.
    QTest::newRow("wrong verifier refused")          << Authorize::Approve    << Discovery::Good        << Token::Good      << true  << false << 20000 << Then::Wait        << false << back << 1 << 1;
    // From here through the not-JSON row, the code comes back correctly, so exactly one token POST
    // is made and the outcome depends only on how its answer is judged.
    QTest::newRow("nonce mismatch")                  << Authorize::Approve    << Discovery::Good        << Token::WrongNonce << false << false << 20000 << Then::Wait       << false << back << 1 << 1;
    QTest::newRow("token from another issuer")       << Authorize::Approve    << Discovery::Good        << Token::WrongIss  << false << false << 20000 << Then::Wait        << false << back << 1 << 1;
    QTest::newRow("token for another client")        << Authorize::Approve    << Discovery::Good        << Token::WrongAud  << false << false << 20000 << Then::Wait        << false << back << 1 << 1;
    QTest::newRow("expired token")                   << Authorize::Approve    << Discovery::Good        << Token::Expired   << false << false << 20000 << Then::Wait        << false << back << 1 << 1;
    QTest::newRow("unsigned token")                  << Authorize::Approve    << Discovery::Good        << Token::Unsigned  << false << false << 20000 << Then::Wait        << false << back << 1 << 1;
    QTest::newRow("token endpoint 400")              << Authorize::Approve    << Discovery::Good        << Token::Status400 << false << false << 20000 << Then::Wait        << false << back << 1 << 1;
    QTest::newRow("token endpoint 500")              << Authorize::Approve    << Discovery::Good        << Token::Status500 << false << false << 20000 << Then::Wait        << false << back << 1 << 1;
    QTest::newRow("token answer not JSON")           << Authorize::Approve    << Discovery::Good        << Token::NotJson   << false << false << 20000 << Then::Wait        << false << back << 1 << 1;
    // Discovery failures end the attempt before any browser page opens, so no pages, no token
    // requests and no loopback page are expected.
    QTest::newRow("discovery unreachable")           << Authorize::Approve    << Discovery::Good        << Token::Good      << false << true  << 20000 << Then::Wait        << false << QString() << 0 << 0;
    QTest::newRow("discovery of another issuer")     << Authorize::Approve    << Discovery::OtherIssuer << Token::Good      << false << false << 20000 << Then::Wait        << false << QString() << 0 << 0;
    QTest::newRow("discovery without S256")          << Authorize::Approve    << Discovery::NoS256      << Token::Good      << false << false << 20000 << Then::Wait        << false << QString() << 0 << 0;
    QTest::newRow("discovery not JSON")              << Authorize::Approve    << Discovery::NotJson     << Token::Good      << false << false << 20000 << Then::Wait        << false << QString() << 0 << 0;
    // The first attempt hangs at authorization. After the provider switches to Approve, a second
    // press opens a second page that succeeds, giving two pages but only one token request.
    QTest::newRow("second press during an attempt")  << Authorize::Hang       << Discovery::Good        << Token::Good      << false << false << 20000 << Then::PressAgain  << true  << back << 2 << 1;
    QTest::newRow("Cancel")                          << Authorize::Hang       << Discovery::Good        << Token::Good      << false << false << 20000 << Then::Cancel      << false << QString() << 1 << 0;
    QTest::newRow("window closed while waiting")     << Authorize::Hang       << Discovery::Good        << Token::Good      << false << false << 20000 << Then::CloseWindow << false << QString() << 1 << 0;
    // A 300 ms limit against a hanging authorization ends the attempt by time alone.
    QTest::newRow("time limit")                      << Authorize::Hang       << Discovery::Good        << Token::Good      << false << false << 300   << Then::Wait        << false << QString() << 1 << 0;
    // clang-format on
}

void TestOpenIdAccountSignIn::signIn()
{
    QFETCH(Authorize, authorize);
    QFETCH(Discovery, discovery);
    QFETCH(Token, token);
    QFETCH(bool, tamper);
    QFETCH(bool, unreachable);
    QFETCH(int, timeLimitMs);
    QFETCH(Then, then);
    QFETCH(bool, succeeds);
    QFETCH(QString, page);
    QFETCH(int, attempts);
    QFETCH(int, tokenRequests);

    LoopbackOpenIdProvider provider;
    QVERIFY(provider.start());
    provider.authorize = authorize;
    provider.discovery = discovery;
    provider.token = token;
    ScriptedBrowser browser;
    browser.tamperChallenge = tamper;

    OpenIdAccountSignIn::Settings settings;
    // The unreachable flag swaps in TestHost::unreachableBaseUrl, so discovery fails at the
    // transport and not because of what the provider answered.
    settings.issuer = unreachable ? TestHost::unreachableBaseUrl() + QStringLiteral("/oidc") : provider.issuer();
    settings.clientId = provider.clientId;
    settings.name = QStringLiteral("Halden ID");
    // The lambda is the only way the sign-in opens URLs, and its result is whatever
    // ScriptedBrowser::open returns. The browser was declared earlier, so it outlives the account
    // that captures it by reference.
    OpenIdAccountSignIn account(settings, [&browser](const QUrl &url) { return browser.open(url); });
    // Set before the button is pressed, so the first attempt already runs under this row's limit.
    account.setTimeLimit(std::chrono::milliseconds(timeLimitMs));

    InternalStore store(RefreshGate::immediate());
    // The spies count from before the first press, so any emission during the flow shows up in the
    // counts checked below.
    QSignalSpy signedIn(&store, &BuiltInPortalStore::isSignedInChanged);
    QSignalSpy emailChanged(&store, &BuiltInPortalStore::currentEmailChanged);
    // The window is owned here; the CloseWindow case resets this pointer to destroy it in the
    // middle of an attempt.
    auto root = WidgetProbe::showWindow<InternalRootView>(store, &account);
    // A QPointer reveals deletion. After a failure, a non-null pointer shows that the view was
    // kept and not rebuilt.
    QPointer<PortalSignInView> view = signInView(*root);
    QVERIFY(view);
    QAbstractButton *button = WidgetProbe::button(root.get(), QStringLiteral("Sign in with Halden ID"));
    QVERIFY(button);
    QVERIFY(!view->accountWaitingRow()->isVisible());
    // The labels visible before the press are the baseline that a failed attempt must restore
    // exactly.
    const QStringList textsBefore = visibleTexts(root.get());

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(view->accountWaitingRow()->isVisible());
    QVERIFY(WidgetProbe::label(root.get(), QStringLiteral("Waiting for the browser\u2026")));
    // The button stays enabled while waiting, which is what lets the PressAgain row start a second
    // attempt.
    QVERIFY(button->isEnabled());

    switch (then) {
    case Then::Wait: break;
    case Then::Cancel:
        // Waits until the provider has seen the authorization GET, so Cancel interrupts an attempt
        // that is already waiting for the browser rather than one still in discovery.
        QTRY_COMPARE_WITH_TIMEOUT(provider.authorizationRequests.size(), 1, 10000);
        QTest::mouseClick(view->accountCancelButton(), Qt::LeftButton);
        // Checked without retry: cancelling must stop the attempt within the click itself.
        QVERIFY(!account.isRunning());
        break;
    case Then::PressAgain:
        QTRY_COMPARE_WITH_TIMEOUT(provider.authorizationRequests.size(), 1, 10000);
        // The switch to Approve must precede the second press, so that only the second attempt
        // completes while the first stays hung.
        provider.authorize = Authorize::Approve;
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(view->accountWaitingRow()->isVisible());
        break;
    case Then::CloseWindow:
        QTRY_COMPARE_WITH_TIMEOUT(provider.authorizationRequests.size(), 1, 10000);
        // Destroying the window must stop the attempt at once and leave the store untouched.
        // Returning here skips the page and URL checks, which need the window.
        root.reset();
        QVERIFY(!account.isRunning());
        QVERIFY(!store.isSignedIn());
        QCOMPARE(signedIn.count(), 0);
        QCOMPARE(emailChanged.count(), 0);
        return;
    }

    // Every remaining row waits for the attempt to end, whether it succeeded, failed, was
    // cancelled or ran out of time.
    QTRY_VERIFY_WITH_TIMEOUT(!account.isRunning(), 15000);
    if (!page.isEmpty())
        QTRY_VERIFY2_WITH_TIMEOUT(QString::fromUtf8(browser.lastPage).contains(page), browser.lastPage.constData(), 10000);

    if (succeeds) {
        QTRY_VERIFY_WITH_TIMEOUT(store.isSignedIn(), 10000);
        // On success, the navigation stack replaces the sign-in page with the admin view.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<InternalAdminView *>(root->portal()->stack()->currentPage()), 10000);
        QCOMPARE(store.currentEmail(), QStringLiteral("account.admin@qel-halden.com"));
        QCOMPARE(signedIn.count(), 1);
        QCOMPARE(emailChanged.count(), 1);
        // The provider issued exactly one token, in the PressAgain row as well, since the hung
        // first attempt never reaches the token endpoint.
        QCOMPARE(provider.tokensIssued, 1);
    } else {
        // Nothing changes and nothing is said: the same screen, the same texts.
        QVERIFY(!view.isNull());
        // The same pointer as before means the sign-in page was neither popped nor replaced.
        QCOMPARE(signInView(*root), view.data());
        QVERIFY(!view->accountWaitingRow()->isVisible());
        QVERIFY(!view->isAccountSignInRunning());
        QCOMPARE(visibleTexts(root.get()), textsBefore);
        QVERIFY(!store.isSignedIn());
        QCOMPARE(signedIn.count(), 0);
        QCOMPARE(emailChanged.count(), 0);
    }

    // Every authorization page the product opened had PKCE S256, the two scopes, a fresh
    // state and nonce, and a redirect to the loopback address with a port.
    QCOMPARE(browser.opened.size(), attempts);
    // States and nonces are collected across every page opened, so uniqueness is checked across
    // attempts as well as within one.
    QStringList states;
    QStringList nonces;
    for (const QUrl &opened : std::as_const(browser.opened)) {
        const QUrlQuery request(opened);
        QCOMPARE(request.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
        QCOMPARE(request.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
            QStringLiteral("openid profile email"));
        QCOMPARE(request.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
        // An S256 challenge is the unpadded base64url form of a 32-byte SHA-256 digest, which is
        // always 43 characters.
        QCOMPARE(request.queryItemValue(QStringLiteral("code_challenge")).size(), 43);
        QVERIFY(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:[0-9]+/$"))
                    .match(request.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded))
                    .hasMatch());
        states.append(request.queryItemValue(QStringLiteral("state")));
        nonces.append(request.queryItemValue(QStringLiteral("nonce")));
    }
    for (const QStringList &values : {states, nonces}) {
        // A set drops duplicates, so equal sizes mean no state or nonce repeats, which matters in
        // the two-attempt row.
        QCOMPARE(QSet<QString>(values.cbegin(), values.cend()).size(), values.size());
        for (const QString &value : values)
            QVERIFY(value.size() >= 43);
    }
    // What reached the provider came from those pages (a browser may send one GET twice).
    for (const QUrlQuery &request : std::as_const(provider.authorizationRequests))
        QVERIFY(states.contains(request.queryItemValue(QStringLiteral("state"))));
    // Every verifier sent must keep to the PKCE unreserved characters and to a length of 43 to
    // 128.
    for (const QUrlQuery &request : std::as_const(provider.tokenRequests)) {
        const QString verifier = request.queryItemValue(QStringLiteral("code_verifier"), QUrl::FullyDecoded);
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$")).match(verifier).hasMatch());
    }
    // One POST per code that came back, and none without one.
    QCOMPARE(provider.tokenRequests.size(), tokenRequests);

    // The loopback listener stops taking redirects once the attempt is over.
    for (const QUrl &opened : std::as_const(browser.opened)) {
        // The port is read back from each page's redirect_uri. A connect that fails within two
        // seconds shows that no listener remains there, including the hung first attempt of the
        // PressAgain row.
        const QUrl redirect(QUrlQuery(opened).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
        QVERIFY(!probe.waitForConnected(2000));
    }
}

void TestOpenIdAccountSignIn::settings_precedenceAndUsability_data()
{
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("userSetting");
    QTest::addColumn<QString>("issuer");
    QTest::addColumn<bool>("usable");

    // clang-format off
    QTest::newRow("nothing configured")          << ""                          << ""                             << ""                              << false;
    QTest::newRow("user setting")                << ""                          << "https://id.example.org"       << "https://id.example.org"        << true;
    QTest::newRow("environment wins")            << "https://env.example.org/x" << "https://id.example.org"       << "https://env.example.org/x"     << true;
    // Plain http is read back unchanged but counts as unusable unless it points at the loopback
    // address.
    QTest::newRow("plain http beyond loopback")  << ""                          << "http://id.example.org"        << "http://id.example.org"         << false;
    QTest::newRow("plain http on loopback")      << "http://127.0.0.1:8765/account" << ""                         << "http://127.0.0.1:8765/account" << true;
    // A query part makes an issuer unusable, even though it is returned verbatim.
    QTest::newRow("issuer with a query")         << ""                          << "https://id.example.org/?x=1"  << "https://id.example.org/?x=1"   << false;
    // clang-format on
}

void TestOpenIdAccountSignIn::settings_precedenceAndUsability()
{
    QFETCH(QString, environment);
    QFETCH(QString, userSetting);
    QFETCH(QString, issuer);
    QFETCH(bool, usable);

    // This QSettings uses the organization and application names set in initTestCase.
    QSettings settings;
    // Cleared first, so no earlier row's issuer leaks into this one.
    settings.clear();
    if (!userSetting.isEmpty())
        settings.setValue(QStringLiteral("account/issuer"), userSetting);
    // The client id is set on every row, so only the issuer varies.
    settings.setValue(QStringLiteral("account/clientId"), QStringLiteral("qel-desktop"));
    // Syncing writes the values out before fromEnvironmentAndSettings reads them.
    settings.sync();
    if (environment.isEmpty())
        qunsetenv("QEL_ACCOUNT_ISSUER");
    else
        qputenv("QEL_ACCOUNT_ISSUER", environment.toUtf8());

    const auto read = OpenIdAccountSignIn::Settings::fromEnvironmentAndSettings();
    // The environment and settings are undone right after reading and before any check, so a
    // failing comparison does not leave them set for the next row.
    qunsetenv("QEL_ACCOUNT_ISSUER");
    settings.clear();
    QCOMPARE(read.issuer, issuer);
    QCOMPARE(read.clientId, QStringLiteral("qel-desktop"));
    QCOMPARE(read.isUsable(), usable);

    // Without a name the button names "your account".
    OpenIdAccountSignIn account(read, [](const QUrl &) { return false; });
    QCOMPARE(account.accountName(), QStringLiteral("your account"));
}

void TestOpenIdAccountSignIn::idToken_audienceForms_data()
{
    // Each claims text may hold a %1 placeholder, which is replaced with an expiry one minute
    // ahead before encoding.
    QTest::addColumn<QByteArray>("claims");
    QTest::addColumn<bool>("accepted");

    // clang-format off
    QTest::newRow("audience as text")                << QByteArray(R"({"iss":"https://id.example","aud":"app","exp":%1,"nonce":"n1"})") << true;
    // A list audience is accepted when it contains the client id and azp names that client; the
    // next row has the same list but azp names another party, and is refused.
    QTest::newRow("audience list naming us")         << QByteArray(R"({"iss":"https://id.example","aud":["other","app"],"azp":"app","exp":%1,"nonce":"n1"})") << true;
    QTest::newRow("authorized party someone else")   << QByteArray(R"({"iss":"https://id.example","aud":["other","app"],"azp":"other","exp":%1,"nonce":"n1"})") << false;
    // Without a nonce, the expected n1 cannot be matched, so the token is refused.
    QTest::newRow("no nonce")                        << QByteArray(R"({"iss":"https://id.example","aud":"app","exp":%1})") << false;
    // The placeholder sits inside quotes here, so exp becomes a JSON string and the token is
    // refused.
    QTest::newRow("expiry as text")                  << QByteArray(R"({"iss":"https://id.example","aud":"app","exp":"%1","nonce":"n1"})") << false;
    // A claims array holds no placeholder, so replace leaves it unchanged, and the payload is not
    // an object.
    QTest::newRow("not an object")                   << QByteArray(R"(["https://id.example"])") << false;
    // clang-format on
}

void TestOpenIdAccountSignIn::idToken_audienceForms()
{
    QFETCH(QByteArray, claims);
    QFETCH(bool, accepted);
    constexpr auto base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    // QByteArray::replace changes claims in place; expiry is set to now plus 60 seconds, so
    // accepted rows are not already expired when checked.
    const QByteArray payload = claims.replace("%1", QByteArray::number(QDateTime::currentSecsSinceEpoch() + 60));
    // The header, the payload and a fixed third segment are joined with dots in compact JWT form,
    // with the first two base64url-encoded without padding.
    const QByteArray idToken
        = QByteArray(R"({"alg":"RS256"})").toBase64(base64Url) + '.' + payload.toBase64(base64Url) + ".c2lnbmF0dXJl";
    // Wraps the token in a Bearer token endpoint answer, which is the form acceptsTokenResponse
    // parses.
    const QByteArray response = R"({"token_type":"Bearer","id_token":")" + idToken + R"("})";
    // The expected issuer, client id and nonce match the iss, aud and nonce of the accepted rows,
    // so each refusal comes from the single field its row changes.
    QCOMPARE(OpenIdProtocol::acceptsTokenResponse(response, QStringLiteral("https://id.example"), QStringLiteral("app"),
                 QStringLiteral("n1"), QDateTime::currentDateTimeUtc()),
        accepted);
}

// A full application is needed here, because the sign-in test shows widgets and clicks them.
QTEST_MAIN(TestOpenIdAccountSignIn)
#include "tst_openidaccountsignin.moc"
