/*
 * Builds the sales portal's fixed AttestClient configuration and keeps one process-wide client on
 * the sales host, made on the first call to shared().
 */
#include "SalesAttest.h"

#include "platform/HostConfig.h"

namespace SalesAttest {

QString serviceName()
{
    return QStringLiteral("com.qelhalden.desktop.sales.appattest");
}

QString keyIdAccount()
{
    return QStringLiteral("sales-key-id");
}

// The fields are positional, in the same order as QelAppAttest::configFor.
AttestClient::Config configFor(const QString &salesBaseUrl)
{
    return AttestClient::Config {
        salesBaseUrl,
        serviceName(),
        keyIdAccount(),
        QStringLiteral("sales-ticket"),
        QStringLiteral("sales"),
        QStringLiteral("X-Sales-Attestation"),
    };
}

AttestClient &shared()
{
    // The sales base URL is read once, so later HostConfig changes never reach this client.
    static AttestClient client(configFor(HostConfig::shared().baseUrl(HostConfig::Role::Sales)));
    return client;
}

QCoro::Task<bool> refresh()
{
    return shared().refresh();
}

QString host()
{
    return shared().config().baseUrl;
}

} // namespace SalesAttest
