#pragma once

#include "SecureStore.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

class AppAttestService;
class HttpClient;
struct HttpRequest;

// One device-attestation handshake (challenge, then attest a new key or assert
// the enrolled one) against one host, keeping its key id and ticket in the
// secure store. QelAppAttest and SalesAttest are this class configured twice.
class AttestClient final
{
public:
    struct Config
    {
        QString baseUrl;       // the host the handshake talks to
        QString service;       // secure-store service name
        QString keyIdAccount;  // "qel-appattest-key-id"
        QString ticketAccount; // "qel-appattest-ticket"
        QString app;           // "app" of the challenge body
        QString headerName;    // the request header that carries the ticket
    };

    explicit AttestClient(Config config, AppAttestService *service = nullptr, HttpClient *http = nullptr);

    const Config &config() const { return m_config; }

    // Runs the handshake; true when this call stored a new ticket. Never throws.
    QCoro::Task<bool> refresh();

    // The stored ticket, or empty.
    QString ticket() const;
    QCoro::Task<QString> ticketAsync() const;
    void setTicket(const QString &ticket);
    void clearTicket();

    // Sets the ticket header when a ticket is stored; never an empty header.
    void applyAttestationHeaders(HttpRequest &request) const;
    QCoro::Task<> applyAttestationHeadersAsync(HttpRequest &request) const;

    SecureStore &store() { return m_store; }

private:
    Config m_config;
    SecureStore m_store;
    AppAttestService *m_service;
    HttpClient *m_http;
};
