#pragma once

#include "platform/HostConfig.h"
#include "platform/HttpClient.h"
#include "portals/sales/SalesStore.h"
#include "security/attest/AttestClient.h"
#include "security/attest/SalesAttest.h"
#include "security/attest/SecureStore.h"
#include "support/FakeAppAttestService.h"
#include "support/TestHost.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// A sales store wired to a fresh loopback host, a scripted attestation service
// and secure-store items of its own (a service name no other rig uses).
struct SalesRig
{
    TestHost host;
    FakeAppAttestService attestService;
    HttpClient http;
    QString baseUrl;
    QString service = QStringLiteral("com.qelhalden.test-%1.sales.appattest")
                          .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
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

// Runs a task to its end, or gives up after ten seconds.
template <typename T> std::optional<T> finish(QCoro::Task<T> task)
{
    auto result = std::make_shared<std::optional<T>>();
    QObject context;
    QCoro::connect(std::move(task), &context, [result](T value) { *result = std::move(value); });
    (void)QTest::qWaitFor([result] { return result->has_value(); }, 10000);
    return *result;
}

inline bool finish(QCoro::Task<> task)
{
    auto done = std::make_shared<bool>(false);
    QObject context;
    QCoro::connect(std::move(task), &context, [done] { *done = true; });
    return QTest::qWaitFor([done] { return *done; }, 10000);
}

// Whether this build's secure store keeps what it is given.
inline bool secureStoreKeepsItems(const SecureStore &store)
{
    store.write(QStringLiteral("probe"), QStringLiteral("kept"));
    const bool kept = store.read(QStringLiteral("probe")) == QStringLiteral("kept");
    store.write(QStringLiteral("probe"), QString());
    return kept;
}

#define SKIP_WITHOUT_SECURE_STORE(rig)                                                                                 \
    if (!secureStoreKeepsItems((rig).secureStore()))                                                                   \
    QSKIP("The secure store of this build keeps nothing (it is still the placeholder); this check runs once the "      \
          "Secret Service store is in")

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

// The ids of a list of records.
template <typename T> QStringList idsOf(const QList<T> &items)
{
    QStringList ids;
    for (const T &item : items)
        ids.append(item.id);
    return ids;
}
