/*
 * Serves a development OpenID Connect sign-in flow in-process, with answer() routing each request
 * under the path prefix to discovery, the key set, the authorization page, the decision form post
 * or the token exchange. An authorization GET stores a Pending under a random id carried in the
 * page's hidden field; the form post takes that Pending out and, on approval, turns it into a
 * Grant under a random one-time code sent back to the registered loopback redirect. The token post
 * takes the Grant, checks client id, redirect URI and PKCE verifier, and returns an RS256-signed
 * ID token. Both tables live in memory, are capped, and are pruned of expired entries on each
 * request; the RSA key is made at the first readiness check.
 */
#include "DevAccountProvider.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

namespace {

using Status = QHttpServerResponder::StatusCode;
// Unpadded base64url, used for random ids, the JWK numbers and each JWT part.
constexpr auto base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// A code must be redeemed within 60 s of the approval that made it.
constexpr int codeLifetimeSeconds = 60;
// The authorization page must be decided within 600 s of being shown.
constexpr int decisionLifetimeSeconds = 600;
// Used both as the ID token's exp offset and as expires_in in the token response.
constexpr int idTokenLifetimeSeconds = 300;
// Keeps a client in a loop from growing the host without bound.
constexpr qsizetype maxOutstanding = 1000;

// Bytes from the system generator, encoded unpadded base64url: 24 bytes give 32 characters and 32
// bytes give 43, all from A-Z, a-z, 0-9, '-' and '_', so they go into HTML attributes and queries
// unescaped.
QString randomText(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toBase64(base64Url));
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Sets both headers so neither HTTP/1.1 nor HTTP/1.0 caches keep pages, codes or tokens.
QHttpServerResponse noStore(QHttpServerResponse response)
{
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("Pragma", "no-cache");
    return response;
}

QHttpServerResponse json(const QJsonObject &object, Status status = Status::Ok)
{
    return QHttpServerResponse(QByteArrayLiteral("application/json"), compactJson(object), status);
}

// RFC 6749 5.2.
QHttpServerResponse tokenError(const char *error, Status status = Status::BadRequest)
{
    return noStore(json(QJsonObject {{QStringLiteral("error"), QLatin1String(error)}}, status));
}

// A page of our own: no outside resources, no scripts, not to be framed.
QHttpServerResponse page(const QString &title, const QString &body, Status status = Status::Ok)
{
    // The title is HTML-escaped but the body goes in as given, so callers must escape anything
    // they put into it; the policy below allows only inline styles.
    const QString html = QStringLiteral(
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>%1</title>"
        "<meta name=\"viewport\" content=\"width=device-width\">"
        "<style>body{font-family:sans-serif;max-width:28em;margin:4em auto;padding:0 1em;color:#10141a}"
        "button{font-size:1em;padding:.6em 1.2em;margin:.3em .6em 0 0;border-radius:8px;border:1px solid #888}"
        "button.primary{background:#10141a;color:#fff;border-color:#10141a}</style></head>"
        "<body><h1>%1</h1>%2</body></html>")
                             .arg(title.toHtmlEscaped(), body);
    QHttpServerResponse response(QByteArrayLiteral("text/html; charset=utf-8"), html.toUtf8(), status);
    response.setHeader(
        "Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'");
    response.setHeader("X-Frame-Options", "DENY");
    response.setHeader("Referrer-Policy", "no-referrer");
    return noStore(std::move(response));
}

// 303 See Other makes the browser follow the form POST with a GET; setQuery replaces any query on
// the target.
QHttpServerResponse redirect(QUrl target, const QUrlQuery &query)
{
    target.setQuery(query);
    QHttpServerResponse response(Status::SeeOther);
    response.setHeader("Location", target.toEncoded());
    response.setHeader("Referrer-Policy", "no-referrer");
    return noStore(std::move(response));
}

// Every parameter at most once (RFC 6749 3.1); a repeated one reads as invalid.
struct Parameters
{
    QUrlQuery query;
    bool repeated = false;

    // Flags repeated when any name appears twice, e.g. "a=1&b=2&a=3"; each caller checks repeated
    // before trusting a value.
    explicit Parameters(const QUrlQuery &from)
        : query(from)
    {
        QStringList seen;
        for (const auto &[name, value] : from.queryItems()) {
            if (seen.contains(name))
                repeated = true;
            seen.append(name);
        }
    }
    // A missing parameter reads as an empty string, so only has() tells absent from empty.
    QString operator[](const char *name) const { return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); }
    bool has(const char *name) const { return query.hasQueryItem(QLatin1String(name)); }
};

QUrlQuery formBody(const QHttpServerRequest &request)
{
    // application/x-www-form-urlencoded writes blanks as '+', which QUrlQuery leaves alone.
    QByteArray body = request.body();
    // A literal plus arrives as %2B and survives, so only form-encoded blanks become spaces.
    body.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(body));
}

// RFC 8252 7.3: a loopback IP literal, any port, plain http; the path we register is "/".
bool isRegisteredRedirect(const QUrl &url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.port() <= 0 || url.path() != QLatin1String("/")
        || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return false;
    const QHostAddress host(url.host());
    return host == QHostAddress(QHostAddress::LocalHost) || host == QHostAddress(QHostAddress::LocalHostIPv6);
}

// Compiled once; an unpadded base64url SHA-256 digest is 43 characters, the pattern's lower bound,
// so S256 challenges fit.
const QRegularExpression &pkceText()
{
    // RFC 7636 4.1: 43 to 128 characters of the unreserved set.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    return pattern;
}

// Unsigned big-endian bytes of the named key parameter, the form JWK n and e take; empty when the
// parameter cannot be read.
QByteArray bigNumber(const EVP_PKEY *key, const char *name)
{
    BIGNUM *number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1)
        return {};
    QByteArray bytes(BN_num_bytes(number), Qt::Uninitialized);
    BN_bn2bin(number, reinterpret_cast<unsigned char *>(bytes.data()));
    BN_free(number);
    return bytes;
}

} // namespace

struct DevAccountProvider::Key
{
    EVP_PKEY *key = nullptr;
    QByteArray modulus;
    QByteArray exponent;
    QString id;

    // A failed keygen leaves key null and modulus empty, which isReady reports; the id is the
    // first 12 bytes of the modulus's SHA-256, 16 base64url characters, shared by the JWKS kid and
    // the token header.
    Key()
    {
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048));
        if (!key)
            return;
        modulus = bigNumber(key, OSSL_PKEY_PARAM_RSA_N);
        exponent = bigNumber(key, OSSL_PKEY_PARAM_RSA_E);
        id = QString::fromLatin1(
            QCryptographicHash::hash(modulus, QCryptographicHash::Sha256).left(12).toBase64(base64Url));
    }
    ~Key() { EVP_PKEY_free(key); }
    // No copies, so the EVP_PKEY is freed by exactly one destructor.
    Q_DISABLE_COPY_MOVE(Key)

    QByteArray sign(const QByteArray &input) const
    {
        // The first EVP_DigestSign with a null buffer reports the maximum length; the second
        // writes and may shrink it. Any failure returns empty, which idToken turns into a server
        // error.
        QByteArray signature;
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        size_t length = 0;
        const auto *data = reinterpret_cast<const unsigned char *>(input.constData());
        if (context && EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key) == 1
            && EVP_DigestSign(context, nullptr, &length, data, size_t(input.size())) == 1) {
            signature.resize(qsizetype(length));
            if (EVP_DigestSign(
                    context, reinterpret_cast<unsigned char *>(signature.data()), &length, data, size_t(input.size()))
                == 1)
                signature.resize(qsizetype(length));
            else
                signature.clear();
        }
        EVP_MD_CTX_free(context);
        return signature;
    }
};

struct DevAccountProvider::Pending
{
    // Copied from the authorize request; redirectUri is the validated URI in fully encoded form
    // and expires is the decision deadline.
    QString redirectUri;
    QString state;
    QString nonce;
    QString challenge;
    QStringList scopes;
    QDateTime expires;
};

struct DevAccountProvider::Grant
{
    // The approved request plus the code's own, shorter expiry.
    Pending request;
    QDateTime expires;
};

DevAccountProvider::DevAccountProvider(Options options)
    : m_options(std::move(options))
{ }

DevAccountProvider::~DevAccountProvider() = default;

void DevAccountProvider::setBaseUrl(const QString &baseUrl)
{
    m_issuer = baseUrl + QLatin1String(pathPrefix);
}

QString DevAccountProvider::issuer() const
{
    return m_issuer;
}

// Once m_key exists it is not rebuilt, so a failed keygen keeps this false for the provider's
// lifetime.
bool DevAccountProvider::isReady() const
{
    // Made on first use: a host that never signs anyone in pays nothing for it.
    if (!m_key)
        m_key = std::make_unique<Key>();
    return m_key->key && !m_key->modulus.isEmpty();
}

std::optional<QHttpServerResponse> DevAccountProvider::answer(const QHttpServerRequest &request)
{
    const QString path = request.url().path();
    const QString prefix = QLatin1String(pathPrefix);
    // "/account" and "/account/..." match, "/accounts" does not.
    if (path != prefix && !path.startsWith(prefix + QLatin1Char('/')))
        return std::nullopt;
    // Checked before routing, so even discovery answers 503 without a key.
    if (!isReady())
        return QHttpServerResponse(Status::ServiceUnavailable);
    // Pruning first means an expired Pending cannot be decided and the caps count only live
    // entries.
    forgetExpired();

    // "/account/jwks" leaves "/jwks".
    const QString rest = path.mid(prefix.size());
    const auto method = request.method();
    using Method = QHttpServerRequest::Method;
    if (method == Method::Get && rest == QLatin1String("/.well-known/openid-configuration"))
        return discovery();
    if (method == Method::Get && rest == QLatin1String("/jwks"))
        return keys();
    if (method == Method::Get && rest == QLatin1String("/authorize"))
        return authorizePage(QUrlQuery(request.url()));
    if (method == Method::Post && rest == QLatin1String("/authorize"))
        return decide(formBody(request));
    if (method == Method::Post && rest == QLatin1String("/token"))
        return token(formBody(request));
    // A known path with the wrong method also gets 404.
    return QHttpServerResponse(Status::NotFound);
}

QHttpServerResponse DevAccountProvider::discovery() const
{
    const QJsonArray scopes {QStringLiteral("openid"), QStringLiteral("profile"), QStringLiteral("email")};
    return json(QJsonObject {
        {QStringLiteral("issuer"), m_issuer},
        {QStringLiteral("authorization_endpoint"), m_issuer + QStringLiteral("/authorize")},
        {QStringLiteral("token_endpoint"), m_issuer + QStringLiteral("/token")},
        {QStringLiteral("jwks_uri"), m_issuer + QStringLiteral("/jwks")},
        {QStringLiteral("response_types_supported"), QJsonArray {QStringLiteral("code")}},
        {QStringLiteral("response_modes_supported"), QJsonArray {QStringLiteral("query")}},
        {QStringLiteral("grant_types_supported"), QJsonArray {QStringLiteral("authorization_code")}},
        {QStringLiteral("subject_types_supported"), QJsonArray {QStringLiteral("public")}},
        {QStringLiteral("id_token_signing_alg_values_supported"), QJsonArray {QStringLiteral("RS256")}},
        {QStringLiteral("scopes_supported"), scopes},
        {QStringLiteral("claims_supported"),
            QJsonArray {QStringLiteral("iss"), QStringLiteral("sub"), QStringLiteral("aud"), QStringLiteral("exp"),
                QStringLiteral("iat"), QStringLiteral("nonce"), QStringLiteral("name"), QStringLiteral("email"),
                QStringLiteral("email_verified")}},
        {QStringLiteral("token_endpoint_auth_methods_supported"), QJsonArray {QStringLiteral("none")}},
        {QStringLiteral("code_challenge_methods_supported"), QJsonArray {QStringLiteral("S256")}},
        {QStringLiteral("authorization_response_iss_parameter_supported"), true},
    });
}

QHttpServerResponse DevAccountProvider::keys() const
{
    // The single JWK; its kid matches the kid in every ID token header.
    const QJsonObject key {
        {QStringLiteral("kty"), QStringLiteral("RSA")},
        {QStringLiteral("use"), QStringLiteral("sig")},
        {QStringLiteral("alg"), QStringLiteral("RS256")},
        {QStringLiteral("kid"), m_key->id},
        {QStringLiteral("n"), QString::fromLatin1(m_key->modulus.toBase64(base64Url))},
        {QStringLiteral("e"), QString::fromLatin1(m_key->exponent.toBase64(base64Url))},
    };
    return json(QJsonObject {{QStringLiteral("keys"), QJsonArray {key}}});
}

QHttpServerResponse DevAccountProvider::authorizePage(const QUrlQuery &query)
{
    const Parameters parameters(query);
    // Strict parsing makes a malformed redirect invalid, which isRegisteredRedirect refuses.
    const QUrl redirectUri(parameters["redirect_uri"], QUrl::StrictMode);
    // Never send the browser to a place this client did not register (RFC 6749 4.1.2.1).
    if (parameters.repeated || parameters["client_id"] != m_options.clientId || !isRegisteredRedirect(redirectUri))
        return page(QStringLiteral("Sign-in request refused"),
            QStringLiteral("<p>This application is not registered here, or its return address is not one "
                           "it registered.</p>"),
            Status::BadRequest);

    const QString state = parameters["state"];
    // Reached only once client and redirect are verified, so errors go only to a registered
    // address; state is echoed only if the client sent one.
    auto refuse = [&](const char *error) {
        QUrlQuery answer;
        answer.addQueryItem(QStringLiteral("error"), QLatin1String(error));
        if (parameters.has("state"))
            answer.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(state)));
        answer.addQueryItem(QStringLiteral("iss"), QString::fromLatin1(QUrl::toPercentEncoding(m_issuer)));
        return redirect(redirectUri, answer);
    };
    if (parameters["response_type"] != QLatin1String("code"))
        return refuse("unsupported_response_type");
    // Splits on blanks and skips runs of them: "openid  profile" gives two scopes.
    const QStringList scopes = parameters["scope"].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!scopes.contains(QStringLiteral("openid")))
        return refuse("invalid_scope");
    // PKCE is required of every client here, and only S256 (RFC 7636 4.4.1).
    if (parameters["code_challenge_method"] != QLatin1String("S256")
        || !pkceText().match(parameters["code_challenge"]).hasMatch())
        return refuse("invalid_request");
    // At 1000 waiting requests a new one is refused rather than stored.
    if (m_pending.size() >= maxOutstanding)
        return refuse("temporarily_unavailable");

    auto pending
        = std::make_shared<Pending>(Pending {redirectUri.toString(QUrl::FullyEncoded), state, parameters["nonce"],
            parameters["code_challenge"], scopes, QDateTime::currentDateTimeUtc().addSecs(decisionLifetimeSeconds)});
    // Keeps state empty when the client sent none, so decide echoes none.
    pending->state = parameters.has("state") ? state : QString();
    // 24 bytes give a 32-character id, the page's only handle to this Pending.
    const QString id = randomText(24);
    m_pending.insert(id, pending);

    QStringList shares;
    if (scopes.contains(QStringLiteral("profile")))
        shares.append(QStringLiteral("your name"));
    if (scopes.contains(QStringLiteral("email")))
        shares.append(QStringLiteral("your e-mail address"));
    // Scopes "openid email" give "It will learn your e-mail address."
    const QString sharing = shares.isEmpty()
        ? QString()
        : QStringLiteral("<p>It will learn %1.</p>").arg(shares.join(QStringLiteral(" and ")));
    // %5 is the issuer's path, e.g. "/account", so the form posts back to "/account/authorize";
    // the id needs no escaping since it is base64url.
    return page(QStringLiteral("Sign in to the QEL estate"),
        QStringLiteral("<p>The application <b>%1</b> asks to sign you in as <b>%2</b> (%3).</p>%4"
                       "<form method=\"post\" action=\"%5/authorize\">"
                       "<input type=\"hidden\" name=\"request\" value=\"%6\">"
                       "<button class=\"primary\" type=\"submit\" name=\"decision\" value=\"approve\">"
                       "Continue as demo user</button>"
                       "<button type=\"submit\" name=\"decision\" value=\"deny\">Cancel</button></form>")
            .arg(m_options.clientId.toHtmlEscaped(), m_options.userName.toHtmlEscaped(),
                m_options.userEmail.toHtmlEscaped(), sharing, QUrl(m_issuer).path().toHtmlEscaped(), id));
}

QHttpServerResponse DevAccountProvider::decide(const QUrlQuery &form)
{
    const Parameters parameters(form);
    // take removes the Pending even when refused, so each page can be decided once; an unknown id
    // yields null.
    const std::shared_ptr<Pending> pending = m_pending.take(parameters["request"]);
    if (parameters.repeated || !pending)
        return page(QStringLiteral("Sign-in request expired"),
            QStringLiteral("<p>Start the sign-in again from the application.</p>"), Status::BadRequest);

    QUrlQuery answer;
    auto add = [&answer](const QString &name, const QString &value) {
        answer.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    // Approval while the code table is full falls through to access_denied.
    if (parameters["decision"] == QLatin1String("approve") && m_codes.size() < maxOutstanding) {
        // 32 bytes give a 43-character code.
        const QString code = randomText(32);
        m_codes.insert(code,
            std::make_shared<Grant>(Grant {*pending, QDateTime::currentDateTimeUtc().addSecs(codeLifetimeSeconds)}));
        add(QStringLiteral("code"), code);
    } else {
        add(QStringLiteral("error"), QStringLiteral("access_denied"));
    }
    // Empty state is not echoed, matching the reset done in authorizePage.
    if (!pending->state.isEmpty())
        add(QStringLiteral("state"), pending->state);
    add(QStringLiteral("iss"), m_issuer);
    // Always the redirect stored with the request, never one from the form.
    return redirect(QUrl(pending->redirectUri), answer);
}

QHttpServerResponse DevAccountProvider::token(const QUrlQuery &form)
{
    const Parameters parameters(form);
    // Each check returns before the code is taken, so these failures leave the code redeemable.
    if (parameters.repeated)
        return tokenError("invalid_request");
    if (parameters["grant_type"] != QLatin1String("authorization_code"))
        return tokenError("unsupported_grant_type");
    // A public client proves nothing but its id; PKCE binds the code to the one who asked.
    if (parameters["client_id"] != m_options.clientId)
        return tokenError("invalid_client", Status::Unauthorized);

    // Spent on first sight, whatever follows (RFC 6749 4.1.2).
    const std::shared_ptr<Grant> grant = m_codes.take(parameters["code"]);
    if (!grant || grant->expires < QDateTime::currentDateTimeUtc())
        return tokenError("invalid_grant");
    // Exact string match against the stored, fully encoded URI.
    if (parameters["redirect_uri"] != grant->request.redirectUri)
        return tokenError("invalid_grant");
    const QString verifier = parameters["code_verifier"];
    // S256: base64url of SHA-256 of the verifier, 43 characters, compared with the stored
    // challenge; the pattern check also rejects short verifiers.
    const QByteArray challenge
        = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256).toBase64(base64Url);
    if (!pkceText().match(verifier).hasMatch() || QString::fromLatin1(challenge) != grant->request.challenge)
        return tokenError("invalid_grant");

    const QByteArray signedToken = idToken(*grant);
    // Empty means signing failed, answered as 500.
    if (signedToken.isEmpty())
        return tokenError("server_error", Status::InternalServerError);
    return noStore(json(QJsonObject {
        {QStringLiteral("access_token"), randomText(32)},
        {QStringLiteral("token_type"), QStringLiteral("Bearer")},
        {QStringLiteral("expires_in"), idTokenLifetimeSeconds},
        {QStringLiteral("scope"), grant->request.scopes.join(QLatin1Char(' '))},
        {QStringLiteral("id_token"), QString::fromLatin1(signedToken)},
    }));
}

QByteArray DevAccountProvider::idToken(const Grant &grant) const
{
    // Whole seconds; exp is iat plus 300.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject claims {
        {QStringLiteral("iss"), m_issuer},
        {QStringLiteral("sub"), QStringLiteral("demo-user")},
        {QStringLiteral("aud"), m_options.clientId},
        {QStringLiteral("iat"), now},
        {QStringLiteral("exp"), now + idTokenLifetimeSeconds},
    };
    // nonce is included only when the authorize request carried a non-empty one.
    if (!grant.request.nonce.isEmpty())
        claims.insert(QStringLiteral("nonce"), grant.request.nonce);
    if (grant.request.scopes.contains(QStringLiteral("profile")))
        claims.insert(QStringLiteral("name"), m_options.userName);
    if (grant.request.scopes.contains(QStringLiteral("email"))) {
        claims.insert(QStringLiteral("email"), m_options.userEmail);
        claims.insert(QStringLiteral("email_verified"), true);
    }
    const QJsonObject header {
        {QStringLiteral("alg"), QStringLiteral("RS256")},
        {QStringLiteral("typ"), QStringLiteral("JWT")},
        {QStringLiteral("kid"), m_key->id},
    };
    // JWS compact form: base64url header, '.', base64url claims; the signature covers this ASCII
    // text.
    const QByteArray input = compactJson(header).toBase64(base64Url) + '.' + compactJson(claims).toBase64(base64Url);
    const QByteArray signature = m_key->sign(input);
    if (signature.isEmpty())
        return {};
    return input + '.' + signature.toBase64(base64Url);
}

void DevAccountProvider::forgetExpired()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Strict less-than keeps an entry whose deadline is exactly now.
    m_pending.removeIf([&now](const auto &entry) { return entry.value()->expires < now; });
    m_codes.removeIf([&now](const auto &entry) { return entry.value()->expires < now; });
}
