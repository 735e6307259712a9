/*
 * Resolves each host role's base URL once per instance and checks whether URLs formed from it may
 * be used. The default constructor takes, for each role, the first non-blank of the
 * QEL_HOST_<ROLE> environment variable, the hosts/<role> setting and the compiled-in default, then
 * strips blanks and trailing slashes. shared keeps one such instance for the process. url and
 * formUrl append a path to that base as text and return the result only when isAllowedUrl accepts
 * it.
 */
#include "HostConfig.h"

#include <QSettings>

#include <arpa/inet.h>

#include <array>

namespace {

// The roles both constructors fill; a role left out here would get an empty base URL from baseUrl.
constexpr std::array allRoles {HostConfig::Role::Sales, HostConfig::Role::Documentation, HostConfig::Role::Tools,
    HostConfig::Role::Academy, HostConfig::Role::Administration, HostConfig::Role::Wallet, HostConfig::Role::Vault};

// Blanks around a configured value are a typing slip, not part of the URL.
QString withoutTrailingSlash(QString url)
{
    url = url.trimmed();
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

// A literal loopback address: 127.0.0.0/8, ::1, or 127.0.0.0/8 mapped into IPv6. QUrl has
// already written IPv4 shorthand out in full and taken the brackets off IPv6.
bool isLoopbackAddress(const QString &host)
{
    const QByteArray text = host.toLatin1();
    in_addr v4 {};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return ntohl(v4.s_addr) >> 24 == 127;
    in6_addr v6 {};
    if (inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return false;
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

} // namespace

HostConfig::HostConfig()
{
    QSettings settings;
    for (Role role : allRoles) {
        const QString key = roleKey(role);
        // The variable name is the role key in capitals, such as QEL_HOST_DOCS; a variable set
        // only to blanks counts as unset.
        QString value = qEnvironmentVariable(("QEL_HOST_" + key.toUpper()).toLatin1().constData()).trimmed();
        if (value.isEmpty())
            value = settings.value(QStringLiteral("hosts/") + key).toString().trimmed();
        if (value.isEmpty())
            value = defaultBaseUrl(role);
        m_baseUrls.insert(role, withoutTrailingSlash(value));
    }
}

HostConfig::HostConfig(const QHash<Role, QString> &baseUrls)
{
    for (Role role : allRoles)
        m_baseUrls.insert(role, withoutTrailingSlash(baseUrls.value(role, defaultBaseUrl(role))));
}

const HostConfig &HostConfig::shared()
{
    static const HostConfig config;
    return config;
}

QString HostConfig::baseUrl(Role role) const
{
    return m_baseUrls.value(role);
}

QString HostConfig::hostName(Role role) const
{
    // Empty when the base URL does not parse or has no host.
    return QUrl(baseUrl(role)).host();
}

std::optional<QUrl> HostConfig::url(Role role, const QString &path) const
{
    return formUrl(baseUrl(role), path);
}

QString HostConfig::roleKey(Role role)
{
    switch (role) {
    case Role::Sales: return QStringLiteral("sales");
    case Role::Documentation: return QStringLiteral("docs");
    case Role::Tools: return QStringLiteral("tools");
    case Role::Academy: return QStringLiteral("academy");
    case Role::Administration: return QStringLiteral("admin");
    case Role::Wallet: return QStringLiteral("wallet");
    case Role::Vault: return QStringLiteral("vault");
    }
    return {};
}

QString HostConfig::defaultBaseUrl(Role role)
{
    switch (role) {
    case Role::Sales: return QStringLiteral("https://sales.qel-halden.com");
    case Role::Documentation: return QStringLiteral("https://docs.qel-halden.com");
    case Role::Tools: return QStringLiteral("https://mcp.qel-halden.com");
    case Role::Academy: return QStringLiteral("https://academy.qel-halden.com");
    case Role::Administration: return QStringLiteral("https://internal.qel-halden.com");
    case Role::Wallet: return QStringLiteral("https://wallet.qel-halden.com");
    case Role::Vault: return QStringLiteral("https://vault.qel-halden.com");
    }
    return {};
}

bool HostConfig::isAllowedUrl(const QUrl &url)
{
    // Without a host there is nothing for the loopback check to test, so such a URL is refused
    // whatever its scheme.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    // QUrl gives host names in lower case, so any spelling of localhost matches; other names are
    // never resolved, so a name that only points to loopback is refused over http.
    if (host == QLatin1String("localhost"))
        return true;
    return isLoopbackAddress(host);
}

std::optional<QUrl> HostConfig::formUrl(const QString &base, const QString &path)
{
    const QUrl url(base + path, QUrl::StrictMode);
    if (!isAllowedUrl(url))
        return std::nullopt;
    return url;
}
