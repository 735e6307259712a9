// The OpenID provider's discovery document, the loopback redirect's query and the
// token endpoint's answer.
#include "FuzzCheck.h"

#include "platform/account/OpenIdProtocol.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

// A fixed issuer, client, nonce, state and clock give every check known expected values. A fixed
// instant keeps expiry decisions independent of when the fuzzer runs.
const QString issuer = QStringLiteral("https://id.example.org");
const QString clientId = QStringLiteral("qel-desktop");
const QString nonce = QStringLiteral("n-0S6_WzA2Mj");
const QString state = QStringLiteral("af0ifjsldkj");
const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);

// Judged apart from the decoder: https anywhere, plain http only to this machine.
bool safeEndpoint(const QUrl &url)
{
    // A URL with a fragment, or with no host, is refused before its scheme is looked at.
    if (!url.isValid() || url.hasFragment() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QHostAddress address(url.host());
    return url.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
}

void checkDiscovery(const QByteArray &input)
{
    const std::optional<OpenIdProtocol::Endpoints> endpoints = OpenIdProtocol::readDiscovery(input, issuer);
    const QJsonDocument document = QJsonDocument::fromJson(input);
    // Only accepted documents are judged; a rejected input carries no claim here.
    if (!endpoints)
        return;
    FUZZ_CHECK(document.isObject());
    const QJsonObject object = document.object();
    // An accepted document must name exactly the issuer that was asked for.
    FUZZ_CHECK(object.value(QLatin1String("issuer")).toString() == issuer);
    FUZZ_CHECK(safeEndpoint(endpoints->authorization));
    FUZZ_CHECK(safeEndpoint(endpoints->token));
    const QJsonValue methods = object.value(QLatin1String("code_challenge_methods_supported"));
    // An absent method list is tolerated, but a present one must include S256. A value that is not
    // an array converts to an empty array, so accepting it fails this check.
    FUZZ_CHECK(methods.isUndefined() || methods.toArray().contains(QJsonValue(QStringLiteral("S256"))));
    // Another issuer never gets the same document accepted.
    FUZZ_CHECK(!OpenIdProtocol::readDiscovery(input, issuer + QLatin1Char('/')));
}

// Whether the claims pass iss/aud/azp/exp/nonce, decided without the decoder.
bool claimsHold(const QJsonObject &claims)
{
    // The issuer must match as a string; a missing or non-string iss converts to empty text and
    // fails.
    if (claims.value(QLatin1String("iss")).toString() != issuer)
        return false;
    const QJsonValue aud = claims.value(QLatin1String("aud"));
    bool forUs = false;
    // aud may be one string, or an array in which any one string entry equals the client id. Any
    // other type converts to an empty array and fails.
    if (aud.isString())
        forUs = aud.toString() == clientId;
    else
        for (const QJsonValue &entry : aud.toArray())
            forUs = forUs || (entry.isString() && entry.toString() == clientId);
    if (!forUs)
        return false;
    // azp is optional, but when present any value other than the client id fails, a non-string
    // included.
    if (claims.contains(QLatin1String("azp")) && claims.value(QLatin1String("azp")).toString() != clientId)
        return false;
    const QJsonValue exp = claims.value(QLatin1String("exp"));
    // exp must be a number strictly after now. With now at 1800000000, exp 1800000000 fails and
    // 1800000001 passes, and a string exp fails even when it holds digits.
    if (!exp.isDouble() || !(exp.toDouble() > double(now.toSecsSinceEpoch())))
        return false;
    const QJsonValue tokenNonce = claims.value(QLatin1String("nonce"));
    return tokenNonce.isString() && tokenNonce.toString() == nonce;
}

QByteArray tokenResponse(const QByteArray &header, const QByteArray &claims)
{
    constexpr auto form = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    // Joins base64url parts without padding and a fixed third segment with dots. This lets the
    // test choose the header's alg while the claims are the fuzz input.
    const QByteArray idToken = header.toBase64(form) + '.' + claims.toBase64(form) + ".c2ln";
    QJsonObject response {{QStringLiteral("id_token"), QString::fromLatin1(idToken)},
        {QStringLiteral("token_type"), QStringLiteral("Bearer")}};
    return QJsonDocument(response).toJson(QJsonDocument::Compact);
}

void checkToken(const QByteArray &input)
{
    // The input as the whole answer: whatever passes must carry a three-part token.
    if (OpenIdProtocol::acceptsTokenResponse(input, issuer, clientId, nonce, now)) {
        const QJsonObject response = QJsonDocument::fromJson(input).object();
        // Whatever the reader accepts must carry an id_token of exactly three dot-separated parts.
        FUZZ_CHECK(response.value(QLatin1String("id_token")).toString().split(QLatin1Char('.')).size() == 3);
        // An accepted answer must be refused again once the expected nonce or client id is empty,
        // so no check passes against an empty expectation.
        FUZZ_CHECK(!OpenIdProtocol::acceptsTokenResponse(input, issuer, clientId, QString(), now));
        FUZZ_CHECK(!OpenIdProtocol::acceptsTokenResponse(input, issuer, QString(), nonce, now));
    }

    // The input as the token's claims, signed with a real algorithm or with none.
    const QJsonDocument claims = QJsonDocument::fromJson(input);
    // The expected verdict comes from claimsHold alone, and the reader must agree with it for
    // every input wrapped under an RS256 header.
    const bool expected = claims.isObject() && claimsHold(claims.object());
    const QByteArray signedBody = tokenResponse(R"({"alg":"RS256","typ":"JWT"})", input);
    FUZZ_CHECK(OpenIdProtocol::acceptsTokenResponse(signedBody, issuer, clientId, nonce, now) == expected);
    // The same claims under alg none must be refused whatever they hold.
    FUZZ_CHECK(
        !OpenIdProtocol::acceptsTokenResponse(tokenResponse(R"({"alg":"none"})", input), issuer, clientId, nonce, now));
    if (expected) {
        // A second later than the expiry, or for a stranger, it no longer holds.
        const double exp = claims.object().value(QLatin1String("exp")).toDouble();
        // Only expiries below 4e12 seconds are turned into a later instant. For exp 1800000000.5
        // the cast gives 1800000000, and the later time is 1800000001, which is past the expiry.
        if (exp < 4e12) {
            const QDateTime later = QDateTime::fromSecsSinceEpoch(qint64(exp) + 1, Qt::UTC);
            FUZZ_CHECK(!OpenIdProtocol::acceptsTokenResponse(signedBody, issuer, clientId, nonce, later));
        }
        // Appending text to the issuer makes a different issuer, so the same token must be
        // refused.
        FUZZ_CHECK(
            !OpenIdProtocol::acceptsTokenResponse(signedBody, issuer + QLatin1String(".evil"), clientId, nonce, now));
    }
}

void checkRedirect(const QByteArray &input)
{
    QVariantMap query;
    const QUrlQuery parsed(QString::fromUtf8(input));
    // The query map is rebuilt from the input parsed as a URL query with pretty-decoded values. A
    // repeated key keeps its last value, because insert overwrites.
    for (const auto &[key, value] : parsed.queryItems(QUrl::PrettyDecoded))
        query.insert(key, value);

    // Each query is read with and without an iss requirement, since a missing iss may pass only
    // when it is not required.
    for (const bool issRequired : {false, true}) {
        const std::optional<QString> code
            = OpenIdProtocol::readAuthorizationResponse(query, state, issuer, issRequired);
        if (!code)
            continue;
        FUZZ_CHECK(!code->isEmpty());
        FUZZ_CHECK(!query.contains(QStringLiteral("error")));
        // Values are percent-decoded once more before comparing, so state, code and iss must match
        // after full decoding.
        FUZZ_CHECK(QUrl::fromPercentEncoding(query.value(QStringLiteral("state")).toString().toUtf8()) == state);
        FUZZ_CHECK(*code == QUrl::fromPercentEncoding(query.value(QStringLiteral("code")).toString().toUtf8()));
        if (query.contains(QStringLiteral("iss")))
            FUZZ_CHECK(QUrl::fromPercentEncoding(query.value(QStringLiteral("iss")).toString().toUtf8()) == issuer);
        else
            FUZZ_CHECK(!issRequired);
        // Without a state of our own nothing is ever taken.
        FUZZ_CHECK(!OpenIdProtocol::readAuthorizationResponse(query, QString(), issuer, issRequired));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = Fuzz::bytes(data, size);
    // One input is tried as a discovery document, as a token answer and as its claims, and as a
    // redirect query. Each reading is independent of the others.
    checkDiscovery(input);
    checkToken(input);
    checkRedirect(input);
    return 0;
}
