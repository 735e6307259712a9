#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>

// The base URL of each estate host role. Compiled-in defaults can be replaced
// without rebuilding: the environment variable QEL_HOST_<ROLE> wins over the
// user setting "hosts/<role>", which wins over the default.
class HostConfig final
{
public:
    enum class Role { Sales, Documentation, Tools, Academy, Administration, Wallet, Vault };

    // Built from the defaults, the settings and the environment.
    HostConfig();
    // Tests and tools: exactly these base URLs; roles not given keep their default.
    explicit HostConfig(const QHash<Role, QString> &baseUrls);

    static const HostConfig &shared();

    // "https://host" with no trailing slash, as configured (may be unusable).
    QString baseUrl(Role role) const;
    // The host name alone, for captions and composed texts.
    QString hostName(Role role) const;
    // base URL + path, or nothing when that text is not a URL this client may use.
    std::optional<QUrl> url(Role role, const QString &path) const;

    static QString roleKey(Role role); // "sales", "docs", ...
    static QString defaultBaseUrl(Role role);

    // Only https, or plain http to a loopback host, so secrets never cross a network in clear.
    static bool isAllowedUrl(const QUrl &url);
    // Forms base + path by concatenation; nothing when the result is not an allowed URL.
    static std::optional<QUrl> formUrl(const QString &base, const QString &path);

private:
    QHash<Role, QString> m_baseUrls;
};

inline size_t qHash(HostConfig::Role role, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(role), seed);
}
