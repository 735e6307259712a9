/*
 * Runs a scripted OpenID Connect provider on a loopback HTTP server for tests of a sign-in client.
 * Every request reaches answer through the server's missing handler, and answer routes the
 * discovery, authorize and token paths. The public mode fields pick normal or faulty replies,
 * while request lists and counters record what arrived. authorizeAnswer stores a one-minute grant
 * under a random code, and tokenAnswer takes it back and checks client, redirect URI and PKCE
 * verifier before issuing an HMAC-signed ID token. ScriptedBrowser acts as the user's browser,
 * fetching the authorization URL and following its redirects.
 */
#include "LoopbackOpenIdProvider.h"

#include <QCryptographicHash>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkReply>
#include <QRandomGenerator>

namespace {

using Status = QHttpServerResponder::StatusCode;
// Base64url without '=' padding, the form used by JWT segments and S256 code challenges.
constexpr auto base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// paddedTo lets a test fix the body size: spaces after compact JSON keep it valid, and zero or a
// smaller value leaves the body as it is.
QHttpServerResponse json(const QJsonObject &object, Status status = Status::Ok, qint64 paddedTo = 0)
{
    QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (paddedTo > body.size())
        body.append(QByteArray(paddedTo - body.size(), ' '));
    return QHttpServerResponse(QByteArrayLiteral("application/json"), body, status);
}

QHttpServerResponse oauthError(const char *error)
{
    return json(QJsonObject {{QStringLiteral("error"), QLatin1String(error)}}, Status::BadRequest);
}

// Answers 302 Found with a Location of the target carrying this query in place of any it had.
QHttpServerResponse redirect(QUrl target, const QUrlQuery &query)
{
    target.setQuery(query);
    QHttpServerResponse response(Status::Found);
    response.setHeader("Location", target.toEncoded());
    return response;
}

// 32 random bytes, filled as eight quint32 words, give 43 base64url characters.
QString randomText()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(base64Url));
}

} // namespace

// Random per instance, so ID tokens from one provider do not verify under another's key.
LoopbackOpenIdProvider::LoopbackOpenIdProvider(QObject *parent)
    : QObject(parent)
    , m_key(randomText().toLatin1())
{
    // No routes are registered, so every request reaches answer here, whatever its path or method.
    m_server.setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        answer(request).write(std::move(responder));
    });
}

bool LoopbackOpenIdProvider::start()
{
    // Port 0 asks the system for a free port; listen returns 0 on failure, which start reports as
    // false.
    m_port = m_server.listen(QHostAddress::LocalHost, 0);
    return m_port != 0;
}

QString LoopbackOpenIdProvider::issuer() const
{
    // Built from the listening port, so it only means something after start has succeeded.
    return QStringLiteral("http://127.0.0.1:%1/oidc").arg(m_port);
}

QHttpServerResponse LoopbackOpenIdProvider::answer(const QHttpServerRequest &request)
{
    const QString path = request.url().path();
    const bool get = request.method() == QHttpServerRequest::Method::Get;
    const bool post = request.method() == QHttpServerRequest::Method::Post;

    if (get && path == QLatin1String("/oidc/.well-known/openid-configuration")) {
        ++discoveryRequests;
        // NotJson answers with an HTML page instead of the document.
        if (discovery == Discovery::NotJson)
            return QHttpServerResponse(QByteArrayLiteral("text/html"), QByteArrayLiteral("<html>maintenance</html>"));
        // OtherIssuer names a foreign issuer, and NoS256 offers only plain PKCE; every endpoint
        // sits under the issuer URL.
        QJsonObject document {
            {QStringLiteral("issuer"),
                discovery == Discovery::OtherIssuer ? QStringLiteral("https://impostor.example") : issuer()},
            {QStringLiteral("authorization_endpoint"), issuer() + QStringLiteral("/authorize")},
            {QStringLiteral("token_endpoint"), issuer() + QStringLiteral("/token")},
            {QStringLiteral("jwks_uri"), issuer() + QStringLiteral("/jwks")},
            {QStringLiteral("response_types_supported"), QJsonArray {QStringLiteral("code")}},
            {QStringLiteral("code_challenge_methods_supported"),
                discovery == Discovery::NoS256 ? QJsonArray {QStringLiteral("plain")}
                                               : QJsonArray {QStringLiteral("S256")}},
            {QStringLiteral("authorization_response_iss_parameter_supported"), true},
        };
        return json(document, Status::Ok, discoveryBytes);
    }
    if (get && path == QLatin1String("/oidc/authorize"))
        return authorizeAnswer(QUrlQuery(request.url()));
    if (post && path == QLatin1String("/oidc/token")) {
        QUrlQuery form;
        // Form bodies use '+' for blanks; QUrlQuery leaves it alone.
        form.setQuery(QString::fromUtf8(QByteArray(request.body()).replace('+', ' ')));
        return tokenAnswer(form);
    }
    // Any other path, or a known path with the wrong method, gets 404.
    return QHttpServerResponse(Status::NotFound);
}

QHttpServerResponse LoopbackOpenIdProvider::authorizeAnswer(const QUrlQuery &query)
{
    // Recorded before any check, so rejected requests are listed too.
    authorizationRequests.append(query);
    const QUrl redirectUri(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    // RFC 8252 7.3: any port on the loopback address, the registered path.
    if (query.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded) != clientId
        || redirectUri.scheme() != QLatin1String("http") || redirectUri.host() != QLatin1String("127.0.0.1")
        || redirectUri.path() != QLatin1String("/"))
        return QHttpServerResponse(
            QByteArrayLiteral("text/plain"), QByteArrayLiteral("unknown client"), Status::BadRequest);

    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    QUrlQuery answer;
    // Hang answers with a page and never redirects, so the client keeps waiting. Deny redirects
    // with access_denied and still echoes state and iss. The other three modes fall through to the
    // checks below.
    switch (authorize) {
    case Authorize::Hang:
        return QHttpServerResponse(QByteArrayLiteral("text/html"), QByteArrayLiteral("<html>Sign in?</html>"));
    case Authorize::Deny:
        answer.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        answer.addQueryItem(QStringLiteral("state"), state);
        answer.addQueryItem(QStringLiteral("iss"), issuer());
        return redirect(redirectUri, answer);
    case Authorize::Approve:
    case Authorize::WrongState:
    case Authorize::WrongIss: break;
    }
    // A bad response type or PKCE request redirects with invalid_request, carrying state but no
    // iss.
    if (query.queryItemValue(QStringLiteral("response_type")) != QLatin1String("code")
        || query.queryItemValue(QStringLiteral("code_challenge_method")) != QLatin1String("S256")
        || query.queryItemValue(QStringLiteral("code_challenge")).isEmpty()) {
        answer.addQueryItem(QStringLiteral("error"), QStringLiteral("invalid_request"));
        answer.addQueryItem(QStringLiteral("state"), state);
        return redirect(redirectUri, answer);
    }
    const QString code = randomText();
    // The grant keeps the redirect URI, challenge and nonce for the token exchange and expires 60
    // seconds from now.
    m_codes.insert(code,
        Grant {redirectUri.toString(), query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded),
            query.queryItemValue(QStringLiteral("nonce"), QUrl::FullyDecoded),
            QDateTime::currentDateTimeUtc().addSecs(60)});
    answer.addQueryItem(QStringLiteral("code"), code);
    // WrongState appends x to the echoed state and WrongIss names another issuer, so the client's
    // checks of each can be tested.
    answer.addQueryItem(
        QStringLiteral("state"), authorize == Authorize::WrongState ? state + QStringLiteral("x") : state);
    answer.addQueryItem(QStringLiteral("iss"),
        authorize == Authorize::WrongIss ? QStringLiteral("https://impostor.example") : issuer());
    return redirect(redirectUri, answer);
}

QHttpServerResponse LoopbackOpenIdProvider::tokenAnswer(const QUrlQuery &form)
{
    tokenRequests.append(form);
    // Status500 and Status400 answer before the code is looked up, so the code stays unspent.
    if (token == Token::Status500)
        return QHttpServerResponse(Status::InternalServerError);
    if (token == Token::Status400)
        return oauthError("invalid_request");

    const QString code = form.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // One use only: a code shown twice is spent either way.
    const Grant grant = m_codes.take(code);
    const QString verifier = form.queryItemValue(QStringLiteral("code_verifier"), QUrl::FullyDecoded);
    // Recomputes the S256 challenge as base64url of SHA-256 over the verifier, for comparison with
    // the one stored at authorize time.
    const QString challenge = QString::fromLatin1(
        QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256).toBase64(base64Url));
    // The verifier must be 43 to 128 characters; every failed check gives the same invalid_grant.
    if (form.queryItemValue(QStringLiteral("grant_type")) != QLatin1String("authorization_code") || code.isEmpty()
        || grant.expires < QDateTime::currentDateTimeUtc()
        || form.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded) != clientId
        || form.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded) != grant.redirectUri
        || verifier.size() < 43 || verifier.size() > 128 || challenge != grant.challenge)
        return oauthError("invalid_grant");

    // NotJson only takes effect after the code has been spent and every check has passed.
    if (token == Token::NotJson)
        return QHttpServerResponse(QByteArrayLiteral("text/html"), QByteArrayLiteral("<html>ok</html>"));
    // Counts only token replies sent as JSON.
    ++tokensIssued;
    QHttpServerResponse response = json(
        QJsonObject {
            {QStringLiteral("access_token"), randomText()},
            {QStringLiteral("token_type"), QStringLiteral("Bearer")},
            {QStringLiteral("expires_in"), 300},
            {QStringLiteral("id_token"), QString::fromLatin1(idToken(grant.nonce))},
        },
        Status::Ok, tokenBytes);
    response.setHeader("Cache-Control", "no-store");
    return response;
}

// Builds a compact JWT: base64url header and claims, then an HMAC-SHA256 signature, joined by
// dots. WrongIss, WrongAud and WrongNonce each bend one claim. Expired moves exp ten minutes into
// the past.
QByteArray LoopbackOpenIdProvider::idToken(const QString &nonce) const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QJsonObject header {
        {QStringLiteral("alg"), token == Token::Unsigned ? QStringLiteral("none") : QStringLiteral("HS256")},
        {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QJsonObject claims {
        {QStringLiteral("iss"), token == Token::WrongIss ? QStringLiteral("https://impostor.example") : issuer()},
        {QStringLiteral("sub"), QStringLiteral("248289761001")},
        {QStringLiteral("aud"), token == Token::WrongAud ? QStringLiteral("another-client") : clientId},
        {QStringLiteral("exp"), token == Token::Expired ? now - 600 : now + 300},
        {QStringLiteral("iat"), token == Token::Expired ? now - 900 : now},
        {QStringLiteral("nonce"), token == Token::WrongNonce ? nonce + QStringLiteral("x") : nonce},
        {QStringLiteral("name"), QStringLiteral("Demo User")},
        {QStringLiteral("email"), QStringLiteral("demo.user@example.org")},
    };
    const QByteArray signingInput = QJsonDocument(header).toJson(QJsonDocument::Compact).toBase64(base64Url) + '.'
        + QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(base64Url);
    // With alg none the token ends after the second dot, with an empty signature.
    if (token == Token::Unsigned)
        return signingInput + '.';
    return signingInput + '.'
        + QMessageAuthenticationCode::hash(signingInput, m_key, QCryptographicHash::Sha256).toBase64(base64Url);
}

bool ScriptedBrowser::open(const QUrl &url)
{
    // Every URL is recorded, even when canOpen is false and nothing is fetched.
    opened.append(url);
    if (!canOpen)
        return false;
    QUrl target = url;
    // Swaps the client's code_challenge for a fixed value, so the verifier sent later no longer
    // matches and the token request fails with invalid_grant.
    if (tamperChallenge) {
        QUrlQuery query(target);
        query.removeAllQueryItems(QStringLiteral("code_challenge"));
        query.addQueryItem(
            QStringLiteral("code_challenge"), QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
        target.setQuery(query);
    }
    // Redirects are followed as a browser does, across origins, to the loopback listener.
    QNetworkRequest request(target);
    // Follows redirects except from https to http, which lets the provider's redirect reach the
    // http loopback listener.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network.get(request);
    // Fires once the whole redirect chain has ended; lastPageUrl is then the final URL.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        lastPage = reply->readAll();
        lastPageUrl = reply->url();
        reply->deleteLater();
        Q_EMIT pageLoaded();
    });
    return true;
}
