/*
 * Serves every request through one fallback handler: the development account provider gets the
 * first chance to answer, and anything it declines is routed by method and path in answer().
 * Attestation takes two calls that share state: challenge() records a one-use token with an
 * expiry, then attest() consumes it and either hands the proof to the TPM verifier or, for the
 * other platform, only tracks key ids, issuing a ticket on success. Password sign-in stores a
 * session id that the sales data requests must later present in a cookie. listen() or listenTls()
 * must run before baseUrl() names a real port.
 */
#include "EstateHost.h"

#include "EstateData.h"

#include <QCryptographicHash>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSslServer>
#include <QTcpServer>
#include <QTextStream>

#include <array>

namespace {

using Method = QHttpServerRequest::Method;
using Status = QHttpServerResponder::StatusCode;

// Issued challenges live this long and are good for one use.
constexpr int challengeLifetimeSeconds = 300;
// Keeps a client in a loop from growing the host without bound.
constexpr qsizetype maxOutstandingChallenges = 10000;

// Sends compact JSON with the given status. An array stays an array, and any other value is sent
// as an object, so a scalar would go out as an empty object {}.
QHttpServerResponse json(const QJsonValue &value, Status status = Status::Ok)
{
    const QByteArray body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return QHttpServerResponse(QByteArrayLiteral("application/json"), body, status);
}

// Every failure body has the single shape {"error": text}.
QHttpServerResponse error(const QString &text, Status status)
{
    return json(QJsonObject {{QStringLiteral("error"), text}}, status);
}

// Header names are matched without case, and the first match wins. A missing header gives an empty
// array, which callers treat as an absent value.
QByteArray header(const QHttpServerRequest &request, const QByteArray &name)
{
    const auto headers = request.headers();
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// A JSON object body, or nothing.
std::optional<QJsonObject> objectBody(const QHttpServerRequest &request)
{
    // A parse error and valid JSON whose top level is an array or a scalar both give nullopt, so
    // handlers treat a broken body and a wrong shape the same way.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request.body(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Draws bytes from the system generator and encodes them as base64url without padding. 32 bytes
// give 43 characters and 24 bytes give 32, so tokens hold no '+', '/' or '=' and can go into URLs
// and cookies as they are.
QString randomToken(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Compares without revealing through timing how much of a secret matched.
bool sameSecret(const QString &given, const QString &expected)
{
    const QByteArray a = given.toUtf8();
    const QByteArray b = expected.toUtf8();
    const qsizetype length = qMax(a.size(), b.size());
    // The length check seeds the result because the padding alone cannot tell some strings apart:
    // "ab" against "ab" followed by a NUL byte matches byte for byte once the shorter one is
    // padded with zero, and only the seed of 1 makes them unequal.
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < length; ++i)
        difference |= uchar(i < a.size() ? a[i] : 0) ^ uchar(i < b.size() ? b[i] : 0);
    return difference == 0;
}

// Used only for the request log; methods outside the seven listed print as OTHER.
QByteArray methodName(Method method)
{
    switch (method) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Delete: return "DELETE";
    case Method::Head: return "HEAD";
    case Method::Options: return "OPTIONS";
    case Method::Patch: return "PATCH";
    default: return "OTHER";
    }
}

} // namespace

// m_account and m_tpm are built from m_options after it has been moved in. This works because
// m_options is declared before both members in the class.
EstateHost::EstateHost(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_account(m_options.account)
    , m_tpm(m_options.tpmCaFile)
{
    // No routes are registered, so this handler sees every request. The account provider answers
    // first, and answer() routes the request only when the provider returns nothing. The log line
    // holds the method, path, status and whether a known ticket came in a header.
    m_server.setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        std::optional<QHttpServerResponse> account = m_account.answer(request);
        QHttpServerResponse response = account ? std::move(*account) : answer(request);
        if (m_options.log) {
            QTextStream(stdout) << methodName(request.method()) << ' ' << request.url().path() << ' '
                                << int(response.statusCode()) << (isAttested(request) ? " (attested)" : "") << Qt::endl;
        }
        response.write(std::move(responder));
    });
}

// QHttpServer::listen returns the bound port, or 0 on failure. The provider's base URL is
// refreshed only after m_port is set, so it carries the real port even when 0 asked for a free
// one.
quint16 EstateHost::listen(quint16 port, const QHostAddress &address)
{
    m_address = address;
    m_port = m_server.listen(address, port);
    m_account.setBaseUrl(baseUrl());
    return m_port;
}

quint16 EstateHost::listenTls(
    quint16 port, const QSslCertificate &certificate, const QSslKey &key, const QHostAddress &address)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    // Clients are not asked for certificates; only the server presents one.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    // The TLS server is parented to this host, and it is bound to m_server only after listening
    // succeeds.
    auto *server = new QSslServer(this);
    server->setSslConfiguration(configuration);
    if (!server->listen(address, port))
        return 0;
    m_server.bind(server);
    m_address = address;
    m_port = server->serverPort();
    // m_tls must be set before baseUrl() runs, so that the provider is given an https URL.
    m_tls = true;
    m_account.setBaseUrl(baseUrl());
    return m_port;
}

QString EstateHost::baseUrl() const
{
    const QString host = m_address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(m_address.toString())
        : m_address.toString();
    return QStringLiteral("%1://%2:%3").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"), host).arg(m_port);
}

const QStringList &EstateHost::vaultServices()
{
    // Built once, on the first call. answer() serves a health document only for paths that name
    // one of these services.
    static const QStringList services {
        QStringLiteral("console"),
        QStringLiteral("library"),
        QStringLiteral("session"),
        QStringLiteral("authz"),
        QStringLiteral("audit"),
        QStringLiteral("hardpull"),
        QStringLiteral("share"),
        QStringLiteral("render"),
    };
    return services;
}

// Matches exact paths for each method. A known path under the wrong method, such as GET
// /api/auth/password, falls through to the JSON 404 at the end.
QHttpServerResponse EstateHost::answer(const QHttpServerRequest &request)
{
    const QString path = request.url().path();
    const Method method = request.method();

    if (method == Method::Post) {
        if (path == QLatin1String("/api/attest/challenge"))
            return challenge(request);
        if (path == QLatin1String("/api/attest/apple/attest"))
            return attest(request, true);
        if (path == QLatin1String("/api/attest/apple/assert"))
            return attest(request, false);
        if (path == QLatin1String("/api/attest/tpm/attest"))
            return attest(request, true, true);
        if (path == QLatin1String("/api/attest/tpm/assert"))
            return attest(request, false, true);
        if (path == QLatin1String("/api/auth/password"))
            return passwordSignIn(request);
        if (path == QLatin1String("/api/mcp/execute"))
            return execute(request);
    }

    if (method == Method::Get) {
        if (path == QLatin1String("/api/deals") || path == QLatin1String("/api/approvals")
            || path == QLatin1String("/api/finance/workspace")) {
            // The three sales endpoints share one session check, so none of their data is sent
            // without a sid cookie that passwordSignIn issued.
            if (!hasSession(request))
                return error(QStringLiteral("Your session has ended. Sign in again."), Status::Unauthorized);
            if (path == QLatin1String("/api/deals"))
                return json(QJsonObject {{QStringLiteral("items"), EstateData::deals()}});
            if (path == QLatin1String("/api/approvals"))
                return json(QJsonObject {{QStringLiteral("items"), EstateData::approvals()}});
            return json(EstateData::finance());
        }
        if (path == QLatin1String("/api/auth/google")) {
            return QHttpServerResponse(QByteArrayLiteral("text/html; charset=utf-8"),
                QByteArrayLiteral("<!doctype html><html lang=\"en\"><head><title>QEL Sales sign-in</title></head>"
                                  "<body><h1>QEL Sales</h1><p>Browser sign-in is not available on the local "
                                  "estate host. Use the password form in the application.</p></body></html>"));
        }
        if (path == QLatin1String("/api/docs/list"))
            return json(QJsonObject {{QStringLiteral("docs"), EstateData::docs()}});
        if (path == QLatin1String("/api/mcp/tools"))
            return json(QJsonObject {{QStringLiteral("tools"), EstateData::tools()}});

        // The vault: "/" + service + "/health".
        const QStringList parts = path.split(QLatin1Char('/'));
        if (parts.size() == 3 && parts[0].isEmpty() && parts[2] == QLatin1String("health")
            && vaultServices().contains(parts[1])) {
            return json(
                QJsonObject {{QStringLiteral("service"), parts[1]}, {QStringLiteral("status"), QStringLiteral("ok")},
                    {QStringLiteral("version"), QStringLiteral("2.4.1")}});
        }
    }
    return error(QStringLiteral("Not found"), Status::NotFound);
}

// Only checks that "platform" and "app" are present as strings; their values do not affect the
// token.
QHttpServerResponse EstateHost::challenge(const QHttpServerRequest &request)
{
    const std::optional<QJsonObject> body = objectBody(request);
    if (!body || !body->value(QStringLiteral("platform")).isString() || !body->value(QStringLiteral("app")).isString())
        return error(QStringLiteral("Expected {\"platform\", \"app\"}"), Status::BadRequest);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Expired entries are pruned on every call before the cap is checked, so the limit counts only
    // live challenges.
    for (auto it = m_challenges.begin(); it != m_challenges.end();) {
        if (it.value() < now)
            it = m_challenges.erase(it);
        else
            ++it;
    }
    if (m_challenges.size() >= maxOutstandingChallenges)
        return error(QStringLiteral("Too many outstanding challenges"), Status::ServiceUnavailable);

    const QString challenge = randomToken(32);
    // Each token expires challengeLifetimeSeconds after it is issued.
    m_challenges.insert(challenge, now.addSecs(challengeLifetimeSeconds));
    return json(QJsonObject {{QStringLiteral("challenge"), challenge}});
}

// Removes the challenge whether or not it is still fresh, so a token is used up by its first
// presentation, even a late one. An unknown token returns false and changes nothing.
bool EstateHost::takeChallenge(const QString &challenge)
{
    const auto it = m_challenges.constFind(challenge);
    if (it == m_challenges.constEnd())
        return false;
    const bool fresh = it.value() >= QDateTime::currentDateTimeUtc();
    m_challenges.erase(it);
    return fresh;
}

QString EstateHost::issueTicket()
{
    const QString ticket = QStringLiteral("tkt_") + randomToken(24);
    m_tickets.insert(ticket);
    return ticket;
}

// Handles both platforms and both steps. newKey chooses attestation over assertion and the body
// field that carries the proof; tpm chooses the verifier.
QHttpServerResponse EstateHost::attest(const QHttpServerRequest &request, bool newKey, bool tpm)
{
    const QString proofKey = newKey ? QStringLiteral("attestation") : QStringLiteral("assertion");
    const std::optional<QJsonObject> body = objectBody(request);
    if (!body)
        return error(QStringLiteral("Expected a JSON object"), Status::BadRequest);
    const QString keyId = body->value(QStringLiteral("key_id")).toString();
    const QString proof = body->value(proofKey).toString();
    const QString challenge = body->value(QStringLiteral("challenge")).toString();
    // Strict decoding makes malformed base64 come back empty, which the next check turns into a
    // 400.
    const QByteArray proofBytes = QByteArray::fromBase64(proof.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);

    // Fields are checked before the challenge is taken, so a malformed request leaves its
    // challenge usable. From takeChallenge on, any later refusal has already spent it.
    if (keyId.isEmpty() || proofBytes.isEmpty())
        return error(QStringLiteral("Missing key_id or %1").arg(proofKey), Status::BadRequest);
    if (!takeChallenge(challenge))
        return error(QStringLiteral("Unknown or expired challenge"), Status::Forbidden);
    if (tpm) {
        // The client data hash is SHA-256 over the challenge's UTF-8 bytes.
        const QByteArray clientDataHash = QCryptographicHash::hash(challenge.toUtf8(), QCryptographicHash::Sha256);
        // The verifier checks the proof against this hash, so the proof must have been made for
        // the challenge just consumed.
        const TpmVerifier::Verdict verdict = newKey ? m_tpm.verifyAttestation(keyId, proofBytes, clientDataHash)
                                                    : m_tpm.verifyAssertion(keyId, proofBytes, clientDataHash);
        if (!verdict.accepted)
            return error(verdict.reason, Status::Forbidden);
        return json(QJsonObject {{QStringLiteral("ticket"), issueTicket()}});
    }
    // For the non-TPM platform no proof bytes are verified. The code only records key ids at
    // attestation and requires one at assertion, in a set separate from the verifier's enrolled
    // keys.
    if (!newKey && !m_keys.contains(keyId))
        return error(QStringLiteral("Key not enrolled"), Status::Forbidden);
    if (newKey)
        m_keys.insert(keyId);
    return json(QJsonObject {{QStringLiteral("ticket"), issueTicket()}});
}

// A missing or non-object body reads as an empty email and password and gets a 400.
QHttpServerResponse EstateHost::passwordSignIn(const QHttpServerRequest &request)
{
    const std::optional<QJsonObject> body = objectBody(request);
    const QString email = body ? body->value(QStringLiteral("email")).toString().trimmed() : QString();
    const QString password = body ? body->value(QStringLiteral("password")).toString() : QString();
    if (email.isEmpty() || password.isEmpty())
        return error(QStringLiteral("Enter your email and password."), Status::BadRequest);

    bool known = false;
    // The given address is trimmed and then compared without case, so " AE@X " matches "ae@x". The
    // password is checked only once the address is known.
    for (const QString &address : std::as_const(m_options.salesEmails))
        known |= address.compare(email, Qt::CaseInsensitive) == 0;
    if (!known || !sameSecret(password, m_options.salesPassword))
        return error(QStringLiteral("Invalid email or password."), Status::Unauthorized);

    // The new sid maps to the email as entered, after trimming, and nothing in this host removes
    // sessions. HttpOnly keeps page scripts from reading the cookie.
    const QString sid = randomToken(24);
    m_sessions.insert(sid, email);
    QHttpServerResponse response = json(QJsonObject {{QStringLiteral("ok"), true}, {QStringLiteral("email"), email}});
    response.addHeader(QByteArrayLiteral("Set-Cookie"),
        QByteArrayLiteral("sid=") + sid.toLatin1() + QByteArrayLiteral("; Path=/; HttpOnly; SameSite=Lax"));
    return response;
}

// Splits the Cookie header on ';' and trims each piece: "theme=dark; sid=XYZ" yields "sid=XYZ",
// and "XYZ" is then looked up among issued sessions.
bool EstateHost::hasSession(const QHttpServerRequest &request) const
{
    const QList<QByteArray> pieces = header(request, "Cookie").split(';');
    for (const QByteArray &piece : pieces) {
        const QByteArray trimmed = piece.trimmed();
        if (trimmed.startsWith("sid=") && m_sessions.contains(QString::fromLatin1(trimmed.mid(4))))
            return true;
    }
    return false;
}

// Feeds only the log tag. A request counts as attested when any header whose name ends in
// "-attestation", in any case, carries a ticket from issueTicket.
bool EstateHost::isAttested(const QHttpServerRequest &request) const
{
    const auto headers = request.headers();
    for (const auto &[name, value] : headers) {
        if (name.toLower().endsWith("-attestation") && m_tickets.contains(QString::fromLatin1(value)))
            return true;
    }
    return false;
}

// Needs a non-blank string prompt, which also proves the body exists before sessionId is read from
// it. An absent sessionId prints as "-".
QHttpServerResponse EstateHost::execute(const QHttpServerRequest &request)
{
    const std::optional<QJsonObject> body = objectBody(request);
    const QJsonValue prompt = body ? body->value(QStringLiteral("prompt")) : QJsonValue();
    if (!prompt.isString() || prompt.toString().trimmed().isEmpty())
        return error(QStringLiteral("prompt is required"), Status::BadRequest);
    const QString session = body->value(QStringLiteral("sessionId")).toString();
    // An echo: the local host runs nothing it is sent.
    const QString output = QStringLiteral("Received \"%1\" for session %2. The local estate host runs no tools; "
                                          "a real tools host would answer with the tool's output here.")
                               .arg(prompt.toString().trimmed(), session.isEmpty() ? QStringLiteral("-") : session);
    return json(QJsonObject {{QStringLiteral("output"), output}, {QStringLiteral("status"), QStringLiteral("ok")}});
}
