#pragma once

#include "HttpClient.h"

#include <QMultiMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>

// The table of libqel-network.so, which holds every QtNetwork and QtNetworkAuth
// call. Those pull in Kerberos, libproxy and brotli, which no first screen needs, so the
// library is loaded once the first screen is up (HttpClient::prepareAfterFirstFrame), or
// by the first request if that comes sooner. The checks around each request stay with
// HttpClient and OpenIdAccountSignIn.
namespace NetworkModule {

// Sends requests HttpClient has checked, through one QNetworkAccessManager on the
// thread that made it. Never resends a POST; reads at most request.maxBodyBytes.
class Transport
{
public:
    virtual ~Transport() = default;
    virtual QCoro::Task<HttpResult> send(HttpRequest request, QPointer<QObject> lifetime) = 0;
    // Opens a connection to `origin` (scheme, host, port) that the next request there
    // can use, and sends nothing on it.
    virtual void connectAhead(const QUrl &origin) = 0;
    // Every request in flight ends as cancelled; the client takes no more.
    virtual void shutDown() = 0;
};

// The loopback redirect listener of an OpenID sign-in: a one-off listener on 127.0.0.1
// that takes the provider's redirect, started by showing the authorization request in the
// user's browser.
class RedirectListener : public QObject
{
public:
    struct Request
    {
        QUrl authorization;
        QUrl token; // the flow starts only with one, though the caller exchanges the code
        QString clientId;
        QString scope;
        QString state;
        // Added to the authorization request (PKCE, nonce, the endpoint's own query).
        QMultiMap<QString, QVariant> extraParameters;
        std::function<bool(const QUrl &)> openBrowser;
        // The query of each redirect that carries a state, a code or an error; the page
        // the browser is shown comes from `pageText` (true when it carries an error).
        std::function<void(const QVariantMap &)> onRedirect;
        std::function<QString(bool)> pageText;
    };

    using QObject::QObject;
    // Listens, then shows the authorization request in the browser; false when either fails.
    virtual bool start(const Request &request) = 0;
    // The redirect URI the provider was given.
    virtual QString redirectUri() const = 0;
    // Takes no more redirects; a page being read still reaches the browser.
    virtual void close() = 0;
};

struct Functions
{
    static constexpr const char *name = "network";

    Transport *(*createTransport)();
    RedirectListener *(*createRedirectListener)(QObject *parent);
    void (*useSystemProxySettings)();
};

} // namespace NetworkModule
