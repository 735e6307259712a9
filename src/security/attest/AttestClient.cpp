#include "AttestClient.h"

#include "PlatformAttestService.h"
#include "platform/AppAttestService.h"
#include "platform/HostConfig.h"
#include "platform/HttpClient.h"
#include "platform/JsonRecord.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonValue>

#include <QCoro/QCoroFuture>

namespace {

// The non-empty text under `key`, or nothing when it is missing, not text, or empty.
std::optional<QString> nonEmptyText(const QJsonObject &object, const char *key)
{
    JsonRecord record(object);
    std::optional<QString> text = record.optionalText(key);
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

const QString challengePath = QStringLiteral("/api/attest/challenge");

// "/api/attest/" + platform + "/attest" or "/assert".
QString proofPath(const QString &platform, const char *step)
{
    return QStringLiteral("/api/attest/") + platform + QLatin1Char('/') + QLatin1String(step);
}

QJsonObject challengeBody(const QString &platform, const QString &app)
{
    return {{QStringLiteral("platform"), platform}, {QStringLiteral("app"), app}};
}

// Base64 of RFC 4648, standard alphabet, padded, no line breaks.
QJsonObject proofBody(const QString &keyId, const char *proofKey, const QByteArray &proof, const QString &challenge)
{
    return {{QStringLiteral("key_id"), keyId}, {QLatin1String(proofKey), QString::fromLatin1(proof.toBase64())},
        {QStringLiteral("challenge"), challenge}};
}

} // namespace

std::optional<QJsonObject> AttestClient::answerObject(const HttpResult &result)
{
    // The body of a failed answer is not read; a body cut short is no answer.
    if (!result.isSuccessStatus() || result.bodyTruncated)
        return std::nullopt;
    const JsonRecord answer = JsonRecord::parse(result.body);
    if (!answer.isObject())
        return std::nullopt;
    return answer.object();
}

std::optional<QString> AttestClient::ticketIn(const QJsonObject &answer)
{
    return nonEmptyText(answer, "ticket");
}

std::optional<QString> AttestClient::challengeIn(const QJsonObject &answer)
{
    return nonEmptyText(answer, "challenge");
}

AttestClient::AttestClient(Config config, AppAttestService *service, HttpClient *http)
    : m_config(std::move(config))
    , m_keyId(SecureStore(m_config.service), m_config.keyIdAccount)
    , m_ticket(SecureStore(m_config.service), m_config.ticketAccount)
    , m_service(service ? service : &platformAttestService())
    , m_http(http ? http : &HttpClient::shared())
{ }

QByteArray AttestClient::hash(const QString &challenge)
{
    return QCryptographicHash::hash(challenge.toUtf8(), QCryptographicHash::Sha256);
}

bool AttestClient::isUsableTicket(const QString &ticket)
{
    return !ticket.isEmpty() && HttpRequest::isSafeHeaderValue(ticket.toUtf8());
}

// Every resume checks `alive` first: a client destroyed while it waited is left
// alone, and its handshake ends with false.
QCoro::Task<bool> AttestClient::refresh(Storing storing)
{
    const QPointer<QObject> alive = lifetime();
    const bool supported = co_await m_service->isSupportedAsync();
    if (!alive || !supported)
        co_return false;
    const std::optional<QString> keyId = co_await m_keyId.readAsync();
    if (!alive)
        co_return false;
    // No fallback between the branches: a refused assertion keeps the enrolled key.
    if (!keyId) {
        // Keys of earlier handshakes that never earned a ticket go before a new one is made.
        co_await m_service->discardLeftoverKeys();
        if (!alive)
            co_return false;
        co_return co_await attestNewKey(storing);
    }
    co_return co_await assertEnrolledKey(*keyId, storing);
}

QCoro::Task<bool> AttestClient::attestNewKey(Storing storing)
{
    const QPointer<QObject> alive = lifetime();
    const std::optional<QString> keyId = co_await m_service->generateKey();
    // An empty id could not be stored (the empty value deletes).
    if (!alive || !keyId || keyId->isEmpty())
        co_return false;
    // A key that earns no ticket is dropped with what the service kept for it: a failed
    // handshake leaves the store as it was.
    const bool enrolled = co_await enrol(*keyId, storing);
    if (!enrolled && alive)
        co_await m_service->discardKey(*keyId);
    co_return enrolled &&alive;
}

QCoro::Task<bool> AttestClient::enrol(QString keyId, Storing storing)
{
    const QPointer<QObject> alive = lifetime();
    const std::optional<QString> challenge = co_await fetchChallenge();
    if (!alive || !challenge)
        co_return false;
    const std::optional<QByteArray> attestation = co_await m_service->attestKey(keyId, hash(*challenge));
    if (!alive || !attestation)
        co_return false;
    const QString path = proofPath(m_service->platformName(), "attest");
    const std::optional<QJsonObject> answer
        = co_await postJSON(path, proofBody(keyId, "attestation", *attestation, *challenge));
    if (!alive || !answer)
        co_return false;
    const std::optional<QString> ticket = ticketIn(*answer);
    if (!ticket || !isUsableTicket(*ticket))
        co_return false;
    // Key id first: a ticket is never stored without the key it belongs to (writes land
    // in the order made).
    QFuture<void> keyIdStored = m_keyId.writeInBackground(keyId);
    if (storing == Storing::Awaited) {
        co_await keyIdStored;
        // The ticket is written only while the client that asked for it lives.
        if (!alive)
            co_return false;
    }
    QFuture<void> ticketStored = m_ticket.writeInBackground(*ticket);
    if (storing == Storing::Awaited)
        co_await ticketStored;
    co_return bool(alive);
}

QCoro::Task<bool> AttestClient::assertEnrolledKey(QString keyId, Storing storing)
{
    const QPointer<QObject> alive = lifetime();
    // The device gets ready while the challenge travels.
    QCoro::Task<> prepared = m_service->prepareAssertion(keyId);
    const std::optional<QString> challenge = co_await fetchChallenge();
    co_await prepared;
    if (!alive || !challenge)
        co_return false;
    const std::optional<QByteArray> assertion = co_await m_service->generateAssertion(keyId, hash(*challenge));
    if (!alive || !assertion)
        co_return false;
    const QString path = proofPath(m_service->platformName(), "assert");
    const std::optional<QJsonObject> answer
        = co_await postJSON(path, proofBody(keyId, "assertion", *assertion, *challenge));
    if (!alive || !answer)
        co_return false;
    const std::optional<QString> ticket = ticketIn(*answer);
    if (!ticket || !isUsableTicket(*ticket))
        co_return false;
    QFuture<void> ticketStored = m_ticket.writeInBackground(*ticket);
    if (storing == Storing::Awaited)
        co_await ticketStored;
    co_return bool(alive);
}

QCoro::Task<std::optional<QString>> AttestClient::fetchChallenge()
{
    const std::optional<QJsonObject> answer
        = co_await postJSON(challengePath, challengeBody(m_service->platformName(), m_config.app));
    if (!answer)
        co_return std::nullopt;
    co_return challengeIn(*answer);
}

QCoro::Task<std::optional<QJsonObject>> AttestClient::postJSON(QString path, QJsonObject body)
{
    const std::optional<QUrl> url = HostConfig::formUrl(m_config.baseUrl, path);
    if (!url)
        co_return std::nullopt;
    HttpRequest request;
    request.url = *url;
    request.method = HttpRequest::Method::Post;
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.maxBodyBytes = AnswerLimits::attestation;

    const HttpResult result = co_await m_http->send(std::move(request));
    co_return answerObject(result);
}

QString AttestClient::ticket() const
{
    return m_ticket.read().value_or(QString());
}

QCoro::Task<QString> AttestClient::ticketAsync() const
{
    // The item's task holds what it needs: this client may go while it waits.
    QCoro::Task<std::optional<QString>> reading = m_ticket.readAsync();
    co_return (co_await reading).value_or(QString());
}

void AttestClient::setTicket(const QString &ticket)
{
    m_ticket.write(ticket);
}

void AttestClient::readAhead() const
{
    m_keyId.readAhead();
    m_ticket.readAhead();
}

void AttestClient::clearTicket()
{
    setTicket(QString());
}

void AttestClient::applyAttestationHeaders(HttpRequest &request) const
{
    const QString stored = ticket();
    if (isUsableTicket(stored))
        request.setHeader(m_config.headerName.toUtf8(), stored.toUtf8());
}

QCoro::Task<> AttestClient::applyAttestationHeadersAsync(HttpRequest &request) const
{
    const QPointer<QObject> alive = lifetime();
    const QString stored = co_await ticketAsync();
    if (alive && isUsableTicket(stored))
        request.setHeader(m_config.headerName.toUtf8(), stored.toUtf8());
}
