#pragma once

#include "platform/HttpClient.h"
#include "security/attest/AttestClient.h"
#include "security/keyring/SecureStore.h"
#include "support/FakeAppAttestService.h"

#include <QString>
#include <QUuid>

#include <memory>

// An attestation client for tests: a scripted device and secure-store items
// under a service name no other test shares (tests run in parallel on one
// keyring). Its items go when it does.
struct TestAttest
{
    explicit TestAttest(const QString &baseUrl, const QString &headerName, HttpClient *http = &HttpClient::shared(),
        const QString &app = QStringLiteral("qel-native"))
        : client(std::make_unique<AttestClient>(
            AttestClient::Config {baseUrl, uniqueServiceName(), QStringLiteral("qel-appattest-key-id"),
                QStringLiteral("qel-appattest-ticket"), app, headerName},
            &device, http))
    { }

    ~TestAttest()
    {
        const SecureStore items(client->config().service);
        items.write(client->config().keyIdAccount, QString());
        items.write(client->config().ticketAccount, QString());
    }

    Q_DISABLE_COPY_MOVE(TestAttest)

    static QString uniqueServiceName()
    {
        return QStringLiteral("org.qel.test.%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    FakeAppAttestService device; // supported unless the test says otherwise
    std::unique_ptr<AttestClient> client;
};
