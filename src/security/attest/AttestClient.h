#pragma once

#include "security/keyring/SecureItem.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

#include <optional>

class AppAttestService;
class HttpClient;
struct HttpRequest;
struct HttpResult;

// One device-attestation handshake (challenge, then attest a new key or assert
// the enrolled one) against one host, keeping its key id and ticket in the
// secure store. QelAppAttest and SalesAttest are this class configured twice.
// Once read or earned, the key id and the ticket are answered from this client's
// copy (SecureItem), so a portal request does not wait on the keyring.
class AttestClient final
{
public:
    struct Config
    {
        QString baseUrl; // the host the handshake talks to
        QString service; // secure-store service name
        QString keyIdAccount; // "qel-appattest-key-id"
        QString ticketAccount; // "qel-appattest-ticket"
        QString app; // "app" of the challenge body
        QString headerName; // the request header that carries the ticket
    };

    explicit AttestClient(Config config, AppAttestService *service = nullptr, HttpClient *http = nullptr);

    const Config &config() const { return m_config; }

    // Whether a handshake ends once the keyring holds what it earned, or as soon as this
    // process does (the keyring written after, in order): a request waiting for the ticket
    // need not wait for the keyring too.
    enum class Storing { Awaited, InBackground };

    // Runs the handshake; true when this call stored a new ticket. Never throws.
    // The window never waits on it: the network and the store are awaited, not blocked on.
    QCoro::Task<bool> refresh(Storing storing = Storing::Awaited);

    // The stored ticket, or empty.
    QString ticket() const;
    QCoro::Task<QString> ticketAsync() const;
    void setTicket(const QString &ticket);
    void clearTicket();

    // Reads the key id and the ticket into the copy off the window's thread, so that the
    // first request after the user acts need not wait on the keyring. Sends nothing.
    void readAhead() const;

    // Sets the ticket header when a ticket is stored; never an empty header.
    void applyAttestationHeaders(HttpRequest &request) const;
    QCoro::Task<> applyAttestationHeadersAsync(HttpRequest &request) const;

    // The two items; a write through them keeps the copy right.
    const SecureItem &keyIdItem() const { return m_keyId; }
    const SecureItem &ticketItem() const { return m_ticket; }

    // Null once this client is destroyed: a coroutine that awaited something checks
    // it before touching the client again.
    QPointer<QObject> lifetime() const { return &m_lifetime; }

    // The client data hash: SHA-256 over the challenge's UTF-8 bytes, as received (never decoded).
    static QByteArray hash(const QString &challenge);
    // A ticket goes into a request header: it must be non-empty and pass the header rule
    // (HttpRequest::isSafeHeaderValue), or a host could add header lines to every later request.
    static bool isUsableTicket(const QString &ticket);

    // A handshake answer's JSON object: nothing for a status outside 2xx, a body
    // cut short, or a body that is not a JSON object.
    static std::optional<QJsonObject> answerObject(const HttpResult &result);
    // The non-empty "challenge" or "ticket" text of an answer; nothing when it is
    // missing, not text, or empty. A ticket is used only when isUsableTicket too.
    static std::optional<QString> challengeIn(const QJsonObject &answer);
    static std::optional<QString> ticketIn(const QJsonObject &answer);

private:
    QCoro::Task<bool> attestNewKey(Storing storing);
    QCoro::Task<bool> enrol(QString keyId, Storing storing);
    QCoro::Task<bool> assertEnrolledKey(QString keyId, Storing storing);
    QCoro::Task<std::optional<QString>> fetchChallenge();
    QCoro::Task<std::optional<QJsonObject>> postJSON(QString path, QJsonObject body);

    Config m_config;
    SecureItem m_keyId;
    SecureItem m_ticket;
    AppAttestService *m_service;
    HttpClient *m_http;
    mutable QObject m_lifetime;
};
