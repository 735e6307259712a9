/*
 * Tests the estate host's development OpenID provider over real HTTP. Each test row gets a fresh
 * host on a free port in init, and cleanup drops it. send issues a raw GET or form POST without
 * following redirects and reduces the reply to an Answer. authorizationUrl builds a PKCE
 * authorization request with fixed state and nonce. decide walks the consent page by scraping its
 * hidden request field and form action, then posting the chosen decision. The tests check
 * discovery and signing keys, a full sign-in by the product's own client, refusals at the
 * authorization endpoint and refusals at the token endpoint.
 */
#include "EstateHost.h"
#include "platform/account/OpenIdAccountSignIn.h"
#include "platform/account/OpenIdProtocol.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace {

// What one HTTP exchange returned, cut down to what the tests compare.
struct Answer
{
    // Stays 0 when the reply carries no HTTP status, for example when the wait in send runs out,
    // because an invalid attribute converts to 0.
    int status = 0;
    QByteArray body;
    // Resolved against the request URL, so a relative Location header still yields an absolute URL
    // that can be fetched again.
    QUrl location;
};

// Base64url without padding, the encoding used by JWT segments and JWK members such as the RSA
// modulus.
constexpr auto base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

// The estate host's development provider behaves as a standard one for a public
// native client: the real client completes the flow through its pages, and the
// token endpoint holds to PKCE, the client id, the redirect URI and one-use codes.
class TestDevAccountProvider final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void discovery_describesAStandardProvider();
    void client_completesThroughThePages_data();
    void client_completesThroughThePages();
    void authorize_refusesUnregisteredClientsWithoutRedirect_data();
    void authorize_refusesUnregisteredClientsWithoutRedirect();
    void token_refusesWhatAProviderMust_data();
    void token_refusesWhatAProviderMust();

private:
    Answer send(const QByteArray &method, const QUrl &url, const QByteArray &form = {});
    // Walks the authorization page as a user pressing `decision` would; the redirect it ends on.
    QUrl decide(const QUrl &authorizationUrl, const QString &decision);
    QUrl authorizationUrl(const QString &challenge, const QString &redirectUri, const QString &clientId) const;

    // Held by pointer so that cleanup can destroy it and each row starts from a newly started
    // host.
    std::unique_ptr<EstateHost> m_host;
    QNetworkAccessManager m_network;
};

// Port 0 lets the system choose a free port; a result of 0 fails the row before any request is
// sent.
void TestDevAccountProvider::init()
{
    EstateHost::Options options;
    options.log = false;
    m_host = std::make_unique<EstateHost>(options);
    QVERIFY(m_host->listen(0) != 0);
}

void TestDevAccountProvider::cleanup()
{
    m_host.reset();
}

// Redirects are left to the caller so that the 303 and its Location from the consent form stay
// visible, instead of being followed to the loopback redirect URI.
Answer TestDevAccountProvider::send(const QByteArray &method, const QUrl &url, const QByteArray &form)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = nullptr;
    if (method == "POST") {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply = m_network.post(request, form);
    } else {
        reply = m_network.get(request);
    }
    // The spy is attached before any event loop turns, so the finished signal cannot be missed;
    // isFinished covers replies that are already done. After 10 s without a reply the Answer is
    // read as it stands, which gives status 0.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(10000);
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.location = url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
    reply->deleteLater();
    return answer;
}

// Returns an empty URL if the page is not 200, if the hidden request value or the form action is
// missing, or if the page lacks the button text for the decision ("Continue as demo user" for
// approve, "Cancel" for anything else). Only a 303 from the form post counts as a decision taken.
QUrl TestDevAccountProvider::decide(const QUrl &authorizationUrl, const QString &decision)
{
    const Answer page = send("GET", authorizationUrl);
    if (page.status != 200)
        return {};
    const QRegularExpressionMatch form = QRegularExpression(QStringLiteral(R"re(name="request" value="([^"]+)")re"))
                                             .match(QString::fromUtf8(page.body));
    const QRegularExpressionMatch action
        = QRegularExpression(QStringLiteral(R"re(action="([^"]+)")re")).match(QString::fromUtf8(page.body));
    if (!form.hasMatch() || !action.hasMatch()
        || !page.body.contains(decision == QLatin1String("approve") ? "Continue as demo user" : "Cancel"))
        return {};
    // The action is resolved against the authorization URL so that a relative form action reaches
    // the same host.
    const Answer decided = send("POST", authorizationUrl.resolved(QUrl(action.captured(1))),
        OpenIdProtocol::formEncode(
            {{QStringLiteral("request"), form.captured(1)}, {QStringLiteral("decision"), decision}}));
    return decided.status == 303 ? decided.location : QUrl();
}

// The fixed state "s1" and nonce "n1" let the token test check the echoed state and the nonce
// inside the ID token. The challenge must already be the S256 hash of a verifier.
QUrl TestDevAccountProvider::authorizationUrl(
    const QString &challenge, const QString &redirectUri, const QString &clientId) const
{
    QUrl url(m_host->accountIssuer() + QStringLiteral("/authorize"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("client_id"), clientId);
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
    query.addQueryItem(QStringLiteral("scope"), QStringLiteral("openid profile email"));
    query.addQueryItem(QStringLiteral("state"), QStringLiteral("s1"));
    query.addQueryItem(QStringLiteral("nonce"), QStringLiteral("n1"));
    query.addQueryItem(QStringLiteral("code_challenge"), challenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    url.setQuery(query);
    return url;
}

// Reads discovery with the client's own parser, then checks for members that a standard provider
// publishes even though the client does not read them. "none" as the only token auth method marks
// a public client with no secret.
void TestDevAccountProvider::discovery_describesAStandardProvider()
{
    const Answer answer = send("GET", OpenIdProtocol::discoveryUrl(m_host->accountIssuer()));
    QCOMPARE(answer.status, 200);
    const auto endpoints = OpenIdProtocol::readDiscovery(answer.body, m_host->accountIssuer());
    QVERIFY(endpoints);
    QVERIFY(endpoints->issInAuthorizationResponse);
    const QJsonObject document = QJsonDocument::fromJson(answer.body).object();
    for (const char *required :
        {"jwks_uri", "response_types_supported", "subject_types_supported", "id_token_signing_alg_values_supported"})
        QVERIFY2(document.contains(QLatin1String(required)), required);
    QCOMPARE(document.value(QStringLiteral("token_endpoint_auth_methods_supported")).toArray(),
        QJsonArray {QStringLiteral("none")});

    const Answer keys = send("GET", QUrl(document.value(QStringLiteral("jwks_uri")).toString()));
    QCOMPARE(keys.status, 200);
    const QJsonObject key
        = QJsonDocument::fromJson(keys.body).object().value(QStringLiteral("keys")).toArray().first().toObject();
    QCOMPARE(key.value(QStringLiteral("kty")).toString(), QStringLiteral("RSA"));
    // 256 bytes of modulus is a 2048-bit RSA key.
    QCOMPARE(QByteArray::fromBase64(key.value(QStringLiteral("n")).toString().toLatin1(), base64Url).size(), 256);
}

void TestDevAccountProvider::client_completesThroughThePages_data()
{
    QTest::addColumn<QString>("decision");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("Continue as demo user") << QStringLiteral("approve") << true;
    QTest::newRow("Cancel") << QStringLiteral("deny") << false;
}

// Runs the real sign-in client with the host's own client id. Its browser callback defers to a
// later event-loop turn, walks the page with decide, then loads the redirect as a browser would,
// keeping the page that the client's loopback listener served.
void TestDevAccountProvider::client_completesThroughThePages()
{
    QFETCH(QString, decision);
    QFETCH(bool, succeeds);

    OpenIdAccountSignIn::Settings settings;
    settings.issuer = m_host->accountIssuer();
    settings.clientId = m_host->accountProvider().options().clientId;
    QByteArray loopbackPage;
    OpenIdAccountSignIn account(settings, [this, decision, &loopbackPage](const QUrl &url) {
        // The browser: later, as a user would, not inside the call that opened it.
        QTimer::singleShot(0, this, [this, url, decision, &loopbackPage] {
            const QUrl back = decide(url, decision);
            if (back.isValid())
                loopbackPage = send("GET", back).body;
        });
        return true;
    });

    std::optional<bool> outcome;
    // The task's result reaches the lambda only as the event loop turns. QTRY keeps the loop
    // running for up to 20 s so that the timer, both page exchanges and the loopback request can
    // complete.
    QCoro::connect(account.signIn({AccountSignIn::Scope::FullName, AccountSignIn::Scope::Email}), this,
        [&outcome](bool succeeded) { outcome = succeeded; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 20000);
    QCOMPARE(*outcome, succeeds);
    // The loopback page must match the outcome: a success text for approve, a cancellation text
    // for deny.
    QVERIFY(loopbackPage.contains(succeeds ? "You can close this page" : "Sign-in was cancelled"));
}

// Each row breaks one thing against "qel-desktop" at the plain-http loopback root: the client id,
// the redirect host, the redirect path or the scheme.
void TestDevAccountProvider::authorize_refusesUnregisteredClientsWithoutRedirect_data()
{
    QTest::addColumn<QString>("clientId");
    QTest::addColumn<QString>("redirectUri");
    // clang-format off
    QTest::newRow("another client")             << "someone-else" << "http://127.0.0.1:5000/";
    QTest::newRow("redirect to another host")   << "qel-desktop"  << "http://evil.example:5000/";
    QTest::newRow("redirect with another path") << "qel-desktop"  << "http://127.0.0.1:5000/other";
    QTest::newRow("https loopback is not ours") << "qel-desktop"  << "https://127.0.0.1:5000/";
    // clang-format on
}

// A real challenge keeps the request otherwise well formed, so the 400 comes from the client or
// redirect alone. Because send does not follow redirects, a redirect to the given URI would show
// as a 3xx status instead.
void TestDevAccountProvider::authorize_refusesUnregisteredClientsWithoutRedirect()
{
    QFETCH(QString, clientId);
    QFETCH(QString, redirectUri);
    const QString challenge = QString::fromLatin1(OpenIdProtocol::codeChallenge(OpenIdProtocol::randomToken()));
    const Answer answer = send("GET", authorizationUrl(challenge, redirectUri, clientId));
    QCOMPARE(answer.status, 400);
    QVERIFY(!answer.body.contains("Continue as demo user"));
}

// The "none" row, with an empty fault, is the baseline that must succeed; every other row spoils
// exactly one part of the exchange.
void TestDevAccountProvider::token_refusesWhatAProviderMust_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("none") << QString();
    QTest::newRow("wrong verifier") << QStringLiteral("verifier");
    QTest::newRow("another redirect URI") << QStringLiteral("redirect");
    QTest::newRow("another client id") << QStringLiteral("client");
    QTest::newRow("code used twice") << QStringLiteral("twice");
}

// Gets a real code by approving with a known verifier, checks that the redirect echoes state "s1"
// and carries iss equal to the issuer, then exchanges that code with the row's fault.
void TestDevAccountProvider::token_refusesWhatAProviderMust()
{
    QFETCH(QString, fault);
    const QString clientId = m_host->accountProvider().options().clientId;
    const QString redirectUri = QStringLiteral("http://127.0.0.1:49152/");
    const QByteArray verifier = OpenIdProtocol::randomToken();
    const QUrl back
        = decide(authorizationUrl(QString::fromLatin1(OpenIdProtocol::codeChallenge(verifier)), redirectUri, clientId),
            QStringLiteral("approve"));
    const QUrlQuery returned(back);
    QCOMPARE(returned.queryItemValue(QStringLiteral("state")), QStringLiteral("s1"));
    QCOMPARE(returned.queryItemValue(QStringLiteral("iss"), QUrl::FullyDecoded), m_host->accountIssuer());
    const QString code = returned.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    QVERIFY(!code.isEmpty());

    // Every call posts the same captured code and varies only the verifier, the redirect URI and
    // the client id.
    auto exchange = [&](const QString &useVerifier, const QString &useRedirect, const QString &useClient) {
        return send("POST", QUrl(m_host->accountIssuer() + QStringLiteral("/token")),
            OpenIdProtocol::formEncode({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                {QStringLiteral("code"), code}, {QStringLiteral("redirect_uri"), useRedirect},
                {QStringLiteral("client_id"), useClient}, {QStringLiteral("code_verifier"), useVerifier}}));
    };
    const QString rightVerifier = QString::fromLatin1(verifier);
    Answer answer;
    if (fault == QLatin1String("verifier"))
        answer = exchange(QString::fromLatin1(OpenIdProtocol::randomToken()), redirectUri, clientId);
    else if (fault == QLatin1String("redirect"))
        answer = exchange(rightVerifier, QStringLiteral("http://127.0.0.1:49153/"), clientId);
    else if (fault == QLatin1String("client"))
        answer = exchange(rightVerifier, redirectUri, QStringLiteral("someone-else"));
    else if (fault == QLatin1String("twice")) {
        // The first exchange must succeed, so that the refusal of the second can come only from
        // the code being reused.
        QCOMPARE(exchange(rightVerifier, redirectUri, clientId).status, 200);
        answer = exchange(rightVerifier, redirectUri, clientId);
    } else
        answer = exchange(rightVerifier, redirectUri, clientId);

    // On success the client's own check validates the ID token against the issuer, the client id
    // and nonce "n1" at the current time. The header must name RS256, and the 256-byte signature
    // must match the 2048-bit key checked in discovery.
    if (fault.isEmpty()) {
        QCOMPARE(answer.status, 200);
        QVERIFY(OpenIdProtocol::acceptsTokenResponse(
            answer.body, m_host->accountIssuer(), clientId, QStringLiteral("n1"), QDateTime::currentDateTimeUtc()));
        const QByteArray idToken
            = QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("id_token")).toString().toLatin1();
        const QJsonObject header
            = QJsonDocument::fromJson(QByteArray::fromBase64(idToken.split('.').first(), base64Url)).object();
        QCOMPARE(header.value(QStringLiteral("alg")).toString(), QStringLiteral("RS256"));
        QCOMPARE(QByteArray::fromBase64(idToken.split('.').last(), base64Url).size(), 256);
    } else {
        // A fault may be refused with either 400 or 401 and either invalid_grant or
        // invalid_client; no single fault is tied to one code.
        QVERIFY(answer.status == 400 || answer.status == 401);
        const QString error = QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("error")).toString();
        QVERIFY(error == QLatin1String("invalid_grant") || error == QLatin1String("invalid_client"));
    }
}

// No widgets are involved, so a core application's event loop is enough for the network and
// coroutine work.
QTEST_GUILESS_MAIN(TestDevAccountProvider)
#include "tst_devaccountprovider.moc"
