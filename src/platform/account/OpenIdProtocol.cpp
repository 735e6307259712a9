#include "OpenIdProtocol.h"

#include "platform/HostConfig.h"
#include "platform/JsonRecord.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include <array>

namespace OpenIdProtocol {

namespace {

constexpr auto base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

std::optional<QJsonObject> jsonObject(const QByteArray &json)
{
    const JsonRecord document = JsonRecord::parse(json);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QJsonObject> jwtPart(const QByteArray &part)
{
    const auto decoded
        = QByteArray::fromBase64Encoding(part, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return jsonObject(*decoded);
}

// The authorization endpoint is opened in the browser and the token endpoint receives
// the code: neither may be plain http beyond this machine, nor carry a fragment.
bool isUsableEndpoint(const QUrl &url)
{
    return HostConfig::isAllowedUrl(url) && !url.hasFragment();
}

// The loopback page hands query values over partly decoded; finish the job.
QString queryValue(const QVariantMap &query, const QString &key)
{
    return QUrl::fromPercentEncoding(query.value(key).toString().toUtf8());
}

} // namespace

QUrl discoveryUrl(const QString &issuer)
{
    QString base = issuer;
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/.well-known/openid-configuration"), QUrl::StrictMode);
}

std::optional<Endpoints> readDiscovery(const QByteArray &json, const QString &issuer)
{
    const std::optional<QJsonObject> document = jsonObject(json);
    if (!document)
        return std::nullopt;
    // OpenID Connect Discovery 4.3: exactly the issuer asked about, or an impostor's document.
    if (document->value(QStringLiteral("issuer")).toString() != issuer)
        return std::nullopt;

    Endpoints endpoints;
    endpoints.authorization
        = QUrl(document->value(QStringLiteral("authorization_endpoint")).toString(), QUrl::StrictMode);
    endpoints.token = QUrl(document->value(QStringLiteral("token_endpoint")).toString(), QUrl::StrictMode);
    if (!isUsableEndpoint(endpoints.authorization) || !isUsableEndpoint(endpoints.token))
        return std::nullopt;

    // Absent means unknown (the request is sent with S256 all the same); present without S256 means no PKCE we can use.
    const QJsonValue methods = document->value(QStringLiteral("code_challenge_methods_supported"));
    if (!methods.isUndefined() && !methods.toArray().contains(QJsonValue(QStringLiteral("S256"))))
        return std::nullopt;

    endpoints.issInAuthorizationResponse
        = document->value(QStringLiteral("authorization_response_iss_parameter_supported")).toBool(false);
    return endpoints;
}

QByteArray randomToken()
{
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), qsizetype(sizeof(words)));
    return bytes.toBase64(base64Url);
}

QByteArray codeChallenge(const QByteArray &verifier)
{
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(base64Url);
}

std::optional<QString> readAuthorizationResponse(
    const QVariantMap &query, const QString &state, const QString &issuer, bool issRequired)
{
    if (state.isEmpty() || queryValue(query, QStringLiteral("state")) != state)
        return std::nullopt;
    if (query.contains(QStringLiteral("error")))
        return std::nullopt;
    // RFC 9207: a response from another provider must not be taken for this one's.
    if (query.contains(QStringLiteral("iss"))) {
        if (queryValue(query, QStringLiteral("iss")) != issuer)
            return std::nullopt;
    } else if (issRequired) {
        return std::nullopt;
    }
    const QString code = queryValue(query, QStringLiteral("code"));
    if (code.isEmpty())
        return std::nullopt;
    return code;
}

bool acceptsTokenResponse(
    const QByteArray &json, const QString &issuer, const QString &clientId, const QString &nonce, const QDateTime &now)
{
    const std::optional<QJsonObject> response = jsonObject(json);
    if (!response)
        return false;
    const QByteArray idToken = response->value(QStringLiteral("id_token")).toString().toLatin1();
    const QList<QByteArray> parts = idToken.split('.');
    // A signed token (JWS compact form); an encrypted one was never asked for.
    if (parts.size() != 3)
        return false;

    // The token comes straight from the token endpoint over TLS (or loopback), so TLS
    // already vouches for its issuer and its signature need not be checked
    // (OpenID Connect Core 3.1.3.7, item 6). An unsigned "none" token is still refused.
    const std::optional<QJsonObject> header = jwtPart(parts[0]);
    const std::optional<QJsonObject> claims = jwtPart(parts[1]);
    if (!header || !claims)
        return false;
    const QString algorithm = header->value(QStringLiteral("alg")).toString();
    if (algorithm.isEmpty() || algorithm.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return false;

    if (claims->value(QStringLiteral("iss")).toString() != issuer)
        return false;

    const QJsonValue audience = claims->value(QStringLiteral("aud"));
    const bool forUs
        = audience.isString() ? audience.toString() == clientId : audience.toArray().contains(QJsonValue(clientId));
    if (!forUs || clientId.isEmpty())
        return false;
    const QJsonValue authorizedParty = claims->value(QStringLiteral("azp"));
    if (!authorizedParty.isUndefined() && authorizedParty.toString() != clientId)
        return false;

    const QJsonValue expiry = claims->value(QStringLiteral("exp"));
    if (!expiry.isDouble() || expiry.toDouble() <= double(now.toSecsSinceEpoch()))
        return false;

    const QJsonValue tokenNonce = claims->value(QStringLiteral("nonce"));
    return !nonce.isEmpty() && tokenNonce.isString() && tokenNonce.toString() == nonce;
}

QByteArray formEncode(const QList<QPair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

} // namespace OpenIdProtocol
