/*
 * Maps the running package's display name to a host role and attestation header through a fixed
 * table, and builds one AttestClient configuration from the package and the host settings. A
 * single process-wide client holds that configuration, and every other function here forwards to
 * it. The client is made on the first call to shared(), so AppPackage::current() and
 * HostConfig::shared() are read at that moment and never again.
 */
#include "QelAppAttest.h"

#include "platform/AppPackage.h"
#include "platform/HttpClient.h"

#include <array>

namespace QelAppAttest {

namespace {

// One product: the exact display name it matches, the host role it uses and the header that
// carries its ticket.
struct ProductRow
{
    const char *displayName;
    HostConfig::Role role;
    const char *header;
};

// rowFor returns the first row whose name matches, so a duplicated display name would never reach
// its second row.
constexpr std::array<ProductRow, 6> products {{
    {"QEL Sales", HostConfig::Role::Sales, "X-Sales-Attestation"},
    {"QEL MCP", HostConfig::Role::Tools, "X-MCP-Attestation"},
    {"QEL Docs", HostConfig::Role::Documentation, "X-Docs-Attestation"},
    {"QEL Wallet", HostConfig::Role::Wallet, "X-Wallet-Attestation"},
    {"QEL Internal", HostConfig::Role::Administration, "X-Internal-Attestation"},
    {"QEL Academy", HostConfig::Role::Academy, "X-Academy-Attestation"},
}};

// A case-sensitive linear scan. It returns null for an absent or unknown name, which both lookups
// below turn into the sales defaults.
const ProductRow *rowFor(const std::optional<QString> &displayName)
{
    if (!displayName)
        return nullptr;
    for (const ProductRow &row : products) {
        if (*displayName == QLatin1String(row.displayName))
            return &row;
    }
    return nullptr;
}

// Used when the package has no bundle identifier.
const QString fallbackService = QStringLiteral("com.qelhalden.desktop.appattest");
const QString fallbackApp = QStringLiteral("qel-native");

} // namespace

HostConfig::Role hostRoleFor(const std::optional<QString> &displayName)
{
    const ProductRow *row = rowFor(displayName);
    return row ? row->role : HostConfig::Role::Sales;
}

QString headerNameFor(const std::optional<QString> &displayName)
{
    const ProductRow *row = rowFor(displayName);
    return row ? QLatin1String(row->header) : QStringLiteral("X-Qel-Attestation");
}

QString keyIdAccount()
{
    return QStringLiteral("qel-appattest-key-id");
}

// For example, an empty bundle identifier and the name "QEL Docs" give the Documentation host,
// fallbackService as the service, fallbackApp as the app, and the header X-Docs-Attestation.
AttestClient::Config configFor(const AppPackage &package, const HostConfig &hosts)
{
    // An empty identifier is no identifier: it would name no service of its own.
    const std::optional<QString> bundle
        = package.bundleIdentifier && !package.bundleIdentifier->isEmpty() ? package.bundleIdentifier : std::nullopt;
    return AttestClient::Config {
        hosts.baseUrl(hostRoleFor(package.displayName)),
        bundle.value_or(fallbackService),
        keyIdAccount(),
        QStringLiteral("qel-appattest-ticket"),
        bundle.value_or(fallbackApp),
        headerNameFor(package.displayName),
    };
}

// A static local, so it is built once and thread-safely on first use.
AttestClient &shared()
{
    // The package is read once per process, so the bundle identifier cannot change under the client.
    static AttestClient client(configFor(AppPackage::current(), HostConfig::shared()));
    return client;
}

QCoro::Task<bool> refresh()
{
    return shared().refresh();
}

QString ticket()
{
    return shared().ticket();
}

QCoro::Task<QString> ticketAsync()
{
    return shared().ticketAsync();
}

void setTicket(const QString &ticket)
{
    shared().setTicket(ticket);
}

void clearTicket()
{
    shared().clearTicket();
}

// These read the cached configuration, so they never wait on the keyring.
QString headerName()
{
    return shared().config().headerName;
}

QString currentHost()
{
    return shared().config().baseUrl;
}

void applyAttestationHeaders(HttpRequest &request)
{
    shared().applyAttestationHeaders(request);
}

QCoro::Task<> applyAttestationHeadersAsync(HttpRequest &request)
{
    return shared().applyAttestationHeadersAsync(request);
}

} // namespace QelAppAttest
