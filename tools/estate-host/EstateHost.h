#pragma once

#include "DevAccountProvider.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QHttpServer>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

#include "TpmVerifier.h"

class QHttpServerRequest;
class QHttpServerResponse;

// A stand-in for the whole estate on one loopback port: the attestation endpoints
// of every product host, the sales, documentation and tools APIs and the vault's
// health endpoints, answering in the forms the client relies on, with demo data.
// The "tpm" platform's attestation objects and assertions are verified (TpmVerifier);
// those of the "apple" platform are accepted for any challenge it issued. It logs one line per request and never a
// header value, cookie, ticket, password or body.
class EstateHost final : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // The account-executive addresses that may sign in to sales, compared without case.
        QStringList salesEmails {QStringLiteral("ae.demo@qel-halden.com")};
        QString salesPassword = QStringLiteral("lumo");
        bool log = true;
        // The development OpenID Connect provider under "/account".
        DevAccountProvider::Options account;
        // PEM certificates a TPM's endorsement key certificate must chain to; empty trusts
        // a TPM's attestation key on first use.
        QString tpmCaFile;
    };

    explicit EstateHost(Options options, QObject *parent = nullptr);

    // Loopback only, plain HTTP. 0 picks a free port. Returns the port, 0 on failure.
    quint16 listen(quint16 port, const QHostAddress &address = QHostAddress::LocalHost);
    // The same over TLS with this certificate (for measuring a link with its handshake).
    quint16 listenTls(quint16 port, const QSslCertificate &certificate, const QSslKey &key,
        const QHostAddress &address = QHostAddress::LocalHost);
    QString baseUrl() const;
    // The development provider's issuer, once listening.
    QString accountIssuer() const { return m_account.issuer(); }
    const DevAccountProvider &accountProvider() const { return m_account; }

    static const QStringList &vaultServices();

private:
    QHttpServerResponse answer(const QHttpServerRequest &request);
    QHttpServerResponse challenge(const QHttpServerRequest &request);
    QHttpServerResponse attest(const QHttpServerRequest &request, bool newKey, bool tpm = false);
    QHttpServerResponse passwordSignIn(const QHttpServerRequest &request);
    QHttpServerResponse execute(const QHttpServerRequest &request);

    bool takeChallenge(const QString &challenge);
    QString issueTicket();
    bool hasSession(const QHttpServerRequest &request) const;
    bool isAttested(const QHttpServerRequest &request) const;

    Options m_options;
    DevAccountProvider m_account;
    QHttpServer m_server;
    QHostAddress m_address;
    quint16 m_port = 0;
    bool m_tls = false;
    QHash<QString, QDateTime> m_challenges; // issued, not yet used, with their expiry
    QSet<QString> m_keys; // attested key ids
    TpmVerifier m_tpm;
    QSet<QString> m_tickets;
    QHash<QString, QString> m_sessions; // sid -> e-mail
};
