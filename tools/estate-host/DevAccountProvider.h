#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHttpServerResponse>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

class QHttpServerRequest;
class QUrlQuery;

// A development OpenID Connect provider under "/account" on the estate host's
// port, for public native clients as RFC 8252 describes them: discovery, JWKS,
// an authorization page with "Continue as demo user" and "Cancel", and a token
// endpoint that insists on PKCE S256, the registered client id and the exact
// redirect URI, with codes good for one use within 60 seconds. ID tokens are
// RS256-signed with a key made at start-up. One demo user; nothing persists.
class DevAccountProvider final
{
public:
    struct Options
    {
        QString clientId = QStringLiteral("qel-desktop");
        QString userName = QStringLiteral("Demo User");
        QString userEmail = QStringLiteral("demo.user@qel-halden.com");
    };

    static constexpr auto pathPrefix = "/account";

    explicit DevAccountProvider(Options options);
    ~DevAccountProvider();
    Q_DISABLE_COPY_MOVE(DevAccountProvider)

    // The host's base URL ("http://127.0.0.1:8765"); the issuer is it + "/account".
    void setBaseUrl(const QString &baseUrl);
    QString issuer() const;
    const Options &options() const { return m_options; }
    // False when no signing key could be made; every endpoint then answers 503.
    // The key is made on the first call.
    bool isReady() const;

    // The answer for a request under "/account", or nothing for other paths.
    std::optional<QHttpServerResponse> answer(const QHttpServerRequest &request);

private:
    struct Pending; // an authorization request waiting for the user's decision
    struct Grant; // an issued code

    QHttpServerResponse discovery() const;
    QHttpServerResponse keys() const;
    QHttpServerResponse authorizePage(const QUrlQuery &query);
    QHttpServerResponse decide(const QUrlQuery &form);
    QHttpServerResponse token(const QUrlQuery &form);
    QByteArray idToken(const Grant &grant) const;
    void forgetExpired();

    Options m_options;
    QString m_issuer;
    struct Key;
    mutable std::unique_ptr<Key> m_key;
    QHash<QString, std::shared_ptr<Pending>> m_pending;
    QHash<QString, std::shared_ptr<Grant>> m_codes;
};
