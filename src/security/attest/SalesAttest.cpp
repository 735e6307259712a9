#include "SalesAttest.h"

#include "platform/HostConfig.h"

namespace SalesAttest {

QString serviceName()
{
    return QStringLiteral("com.qelhalden.desktop.sales.appattest");
}

AttestClient::Config configFor(const QString &salesBaseUrl)
{
    return AttestClient::Config {
        salesBaseUrl,
        serviceName(),
        QStringLiteral("sales-key-id"),
        QStringLiteral("sales-ticket"),
        QStringLiteral("sales"),
        QStringLiteral("X-Sales-Attestation"),
    };
}

AttestClient &shared()
{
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
