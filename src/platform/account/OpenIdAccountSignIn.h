#pragma once

#include "platform/AccountSignIn.h"
#include "platform/Timeouts.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class HttpClient;

// The platform account on Linux: the organisation's OpenID Connect provider, used
// as RFC 8252 has native applications use one. The system browser shows the
// provider's sign-in page and comes back to a one-off listener on 127.0.0.1; the
// code is exchanged with PKCE (S256) and the ID token's issuer, audience, expiry
// and nonce are checked. Only success or failure comes out of it: nothing the
// provider returns is kept, logged or sent anywhere.
class OpenIdAccountSignIn final : public QObject, public AccountSignIn
{
    Q_OBJECT
public:
    struct Settings
    {
        QString issuer; // exactly as the provider's discovery document spells it
        QString clientId; // a public client: no secret
        QString name; // shown as "Sign in with <name>"

        // QEL_ACCOUNT_ISSUER, _CLIENT_ID and _NAME in the environment win over the settings
        // "account/issuer", "account/clientId" and "account/name" of the user, then of the system.
        static Settings fromEnvironmentAndSettings();
        // An issuer that is https (or plain http on this machine) and a client id.
        bool isUsable() const;
    };

    // Shows a URL in the user's browser; false when no browser could be started.
    using OpenBrowser = std::function<bool(const QUrl &)>;

    // `openBrowser` defaults to the desktop's browser; `applicationName` ends the
    // sentence the loopback page shows.
    OpenIdAccountSignIn(
        Settings settings, OpenBrowser openBrowser = {}, HttpClient *http = nullptr, QObject *parent = nullptr);
    ~OpenIdAccountSignIn() override;
    Q_DISABLE_COPY_MOVE(OpenIdAccountSignIn)

    // The provider the environment and settings describe, or null when they name none usable.
    static OpenIdAccountSignIn *fromConfiguration();

    // How long an attempt may wait for the browser and the provider before it fails.
    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }
    void setApplicationName(const QString &name) { m_applicationName = name; }

    QCoro::Task<bool> signIn(QList<Scope> scopes) override;
    void cancel() override;
    QString accountName() const override;

    bool isRunning() const;

private:
    class Attempt;
    QCoro::Task<bool> run(Attempt &attempt, QList<Scope> scopes);

    Settings m_settings;
    OpenBrowser m_openBrowser;
    HttpClient *m_http;
    QString m_applicationName;
    std::chrono::milliseconds m_timeLimit = Timeouts::accountSignIn;
    QPointer<Attempt> m_attempt;
};
