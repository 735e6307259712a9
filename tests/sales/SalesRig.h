#pragma once

#include "platform/HostConfig.h"
#include "platform/HttpClient.h"
#include "portals/sales/SalesStore.h"
#include "security/attest/AttestClient.h"
#include "security/attest/SalesAttest.h"
#include "security/keyring/SecureStore.h"
#include "support/FakeAppAttestService.h"
#include "support/RecordIds.h"
#include "support/TestAttest.h"
#include "support/TestHost.h"
#include "support/WaitForTask.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// A sales store wired to a fresh loopback host, a scripted attestation service
// and secure-store items of its own (a service name no other rig uses).
struct SalesRig
{
    TestHost host;
    FakeAppAttestService attestService;
    HttpClient http;
    QString baseUrl;
    QString service = TestAttest::uniqueServiceName() + QStringLiteral(".sales.appattest");
    std::unique_ptr<AttestClient> attest;
    std::unique_ptr<SalesStore> store;

    // `otherBaseUrl` empty: the rig's own host.
    bool start(const QString &otherBaseUrl = QString())
    {
        if (!host.start())
            return false;
        baseUrl = otherBaseUrl.isEmpty() ? host.baseUrl() : otherBaseUrl;
        AttestClient::Config config = SalesAttest::configFor(baseUrl);
        config.service = service;
        attest = std::make_unique<AttestClient>(config, &attestService, &http);
        store = makeStore();
        return QTest::qWaitFor([this] { return !store->isRestoring(); }, 10000);
    }

    // Another store on the same host and secure items, as after a restart.
    std::unique_ptr<SalesStore> makeStore()
    {
        return std::make_unique<SalesStore>(
            HostConfig({{HostConfig::Role::Sales, baseUrl}}), &http, attest.get(), SecureStore(service));
    }

    SecureStore secureStore() const { return SecureStore(service); }

    ~SalesRig()
    {
        if (!attest)
            return;
        const SecureStore items(service);
        for (const char *account : {"sales_session_cookie", "sales-ticket", "sales-key-id", "probe"})
            items.write(QLatin1String(account), QString());
    }
};

// Test settings only: never the user's.
inline void useTestSettings()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("QEL Halden Tests"));
    QCoreApplication::setApplicationName(QStringLiteral("qel-sales-tests"));
}

inline void clearTestSettings()
{
    QSettings().clear();
}

// A deal as the host sends it.
inline QJsonObject dealJson(
    const QString &id, const QString &name = QStringLiteral("Deal"), const QString &stage = QStringLiteral("Discovery"))
{
    return QJsonObject {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("stage"), stage}};
}
