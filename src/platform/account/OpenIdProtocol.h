#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// The checks and values of an OpenID Connect sign-in by a public native client
// (authorization code with PKCE, RFC 8252), kept apart from the network so that
// each can be tested on its own.
namespace OpenIdProtocol {

// What a provider's discovery document tells the client.
struct Endpoints
{
    QUrl authorization;
    QUrl token;
    // RFC 9207: the provider promises an "iss" parameter on every authorization response.
    bool issInAuthorizationResponse = false;
};

// "<issuer>/.well-known/openid-configuration", a trailing slash of the issuer dropped first.
QUrl discoveryUrl(const QString &issuer);

// The endpoints of a discovery document, or nothing when it is not one for `issuer`
// (another issuer, an endpoint that is neither https nor loopback http, or PKCE
// offered without S256).
std::optional<Endpoints> readDiscovery(const QByteArray &json, const QString &issuer);

// 32 bytes from the system's random source, base64url without padding: 43 characters
// of the unreserved set, fit for a PKCE verifier (RFC 7636 4.1), a state or a nonce.
QByteArray randomToken();

// RFC 7636 4.2, S256: base64url(SHA-256(verifier)) without padding.
QByteArray codeChallenge(const QByteArray &verifier);

// The authorization code of a loopback redirect, or nothing when the redirect does not
// answer this request: another state, an "error", no "code", or an "iss" other than the
// issuer (required when the provider promised one).
std::optional<QString> readAuthorizationResponse(
    const QVariantMap &query, const QString &state, const QString &issuer, bool issRequired);

// True for a token endpoint answer whose "id_token" was issued by `issuer` for
// `clientId`, has not expired at `now` and carries `nonce` (OpenID Connect Core 3.1.3.7).
bool acceptsTokenResponse(
    const QByteArray &json, const QString &issuer, const QString &clientId, const QString &nonce, const QDateTime &now);

// application/x-www-form-urlencoded, every byte outside the unreserved set escaped.
QByteArray formEncode(const QList<QPair<QString, QString>> &fields);

} // namespace OpenIdProtocol
